#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "components/DateTime.h"
#include "components/Params.h"

class TQuandorM2MHttpClientData;

// The CRAM-SHA1 challenge-response state of one HTTP client and the steps of the handshake.
// The state lives in TQuandorM2MHttpClientData (Challenge, ChallengeTime); every operation
// that takes the holder expects the caller to hold its Lock.

// "CRAM_ALG" as an integer, 0 when missing or not a number; 0 or below means no CRAM.
int32_t CRAMAlgorithm(const TStringList& params);
// "CRAM-SHA1" for algorithm 1; any other number raises "Bad CRAM algorithm \"%d\"".
std::string CRAMAlgorithmHeader(int32_t algorithm);
// True when the challenge is at least "CRAM_CHALLENGE_EXPIRATION" seconds old (always with 0).
bool CRAMChallengeExpired(const TQuandorM2MHttpClientData& data, const TStringList& params, TDateTime now);
// The answer to the stored challenge: KeyedDigestBase64(Challenge, "CRAM_KEY"). An algorithm
// other than 1 raises "Bad CRAM algorithm \"%d\"".
std::string CRAMAnswer(int32_t algorithm, const TQuandorM2MHttpClientData& data, const TStringList& params);
// Stores the response's "X-Auth-Challenge" after checking that its "X-Auth-Alg" echoes the
// request's; a difference raises "CRAM algorithm mismatch (%s <> %s)" and keeps the state.
// Headers are raw header lines ("Name: value"); names match without regard to case.
void CRAMTakeChallenge(TQuandorM2MHttpClientData& data, const TStringList& responseHeaders,
                       const TStringList& requestHeaders, TDateTime now);
void CRAMForget(TQuandorM2MHttpClientData& data);
void CRAMTouch(TQuandorM2MHttpClientData& data, TDateTime now);

// The trimmed value of the first header line with that name, empty when there is none.
std::string HeaderValue(const TStringList& headers, std::string_view name);
