#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "components/DateTime.h"
#include "components/Params.h"

// The CRAM-SHA1 challenge-response state of one HTTP client and the steps of the handshake. Each
// HTTP client holder keeps one state, which only the exchange holding the holder's lock touches.
struct TCRAMState {
  // The challenge last received, as the header value was read; empty at first.
  std::string Challenge;
  // When it was obtained or last used successfully; 0, long expired, at first.
  TDateTime ChallengeTime = 0;
};

// "CRAM-SHA1" for algorithm 1; any other number raises "Bad CRAM algorithm \"%d\"".
std::string CRAMAlgorithmHeader(int32_t algorithm);
// True when the challenge is at least expirationSeconds old (always with 0): the lifetime counts
// from the last successful use, so it is an idle lifetime.
bool CRAMChallengeExpired(const TCRAMState& state, int32_t expirationSeconds, TDateTime now);
// The answer to the stored challenge: KeyedDigestBase64(Challenge, key). An algorithm other
// than 1 raises "Bad CRAM algorithm \"%d\"".
std::string CRAMAnswer(int32_t algorithm, const TCRAMState& state, const std::string& key);
// Stores the response's "X-Auth-Challenge" after checking that its "X-Auth-Alg" echoes the
// request's; a difference raises "CRAM algorithm mismatch (%s <> %s)" and keeps the state.
// Headers are raw header lines ("Name: value"); names match without regard to case.
void CRAMTakeChallenge(TCRAMState& state, const TStringList& responseHeaders,
                       const TStringList& requestHeaders, TDateTime now);
void CRAMForget(TCRAMState& state);
void CRAMTouch(TCRAMState& state, TDateTime now);

// The trimmed value of the first header line with that name, empty when there is none.
std::string HeaderValue(const TStringList& headers, std::string_view name);
