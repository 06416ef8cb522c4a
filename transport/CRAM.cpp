/*
 * Answers a server's challenge with a keyed digest and tracks how long that challenge stays
 * usable. CRAMTakeChallenge fills the caller's state, CRAMAnswer digests it, and CRAMTouch or
 * CRAMForget renews or drops it. No state is held here, so locking is up to the caller.
 */
#include "transport/CRAM.h"

#include "components/Convert.h"
#include "components/Errors.h"
#include "components/Format.h"
#include "components/uSHA1.h"

namespace {

[[noreturn]] void BadAlgorithm(int32_t algorithm) {
  throw EQuandorM2MError(Format("Bad CRAM algorithm \"%d\"", {algorithm}));
}

}  // namespace

std::string CRAMAlgorithmHeader(int32_t algorithm) {
  if (algorithm != 1) BadAlgorithm(algorithm);
  return "CRAM-SHA1";
}

bool CRAMChallengeExpired(const TCRAMState& state, int32_t expirationSeconds, TDateTime now) {
  // Times count in days, so 60 seconds becomes about 0.000694.
  const double expiration = expirationSeconds / 24.0 / 60.0 / 60.0;
  // An age exactly equal to the lifetime already counts as expired.
  return !(expiration > now - state.ChallengeTime);
}

std::string CRAMAnswer(int32_t algorithm, const TCRAMState& state, const std::string& key) {
  if (algorithm != 1) BadAlgorithm(algorithm);
  return KeyedDigestBase64(state.Challenge, key);
}

void CRAMTakeChallenge(TCRAMState& data, const TStringList& responseHeaders,
                       const TStringList& requestHeaders, TDateTime now) {
  const std::string responseAlg = HeaderValue(responseHeaders, "X-Auth-Alg");
  const std::string requestAlg = HeaderValue(requestHeaders, "X-Auth-Alg");
  // Compared before either field is written, so a throw leaves the old challenge intact. The match
  // is case-sensitive, and two absent headers are equal.
  if (responseAlg != requestAlg)
    throw EQuandorM2MError(Format("CRAM algorithm mismatch (%s <> %s)", {responseAlg, requestAlg}));
  data.Challenge = HeaderValue(responseHeaders, "X-Auth-Challenge");
  data.ChallengeTime = now;
}

void CRAMForget(TCRAMState& data) {
  data.Challenge.clear();
  data.ChallengeTime = 0;
}

void CRAMTouch(TCRAMState& data, TDateTime now) {
  data.ChallengeTime = now;
}

std::string HeaderValue(const TStringList& headers, std::string_view name) {
  for (const std::string& line : headers) {
    // Splitting at the first colon keeps later ones in the value: "A: b:c" gives "b:c".
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (SameText(TrimControls(std::string_view(line).substr(0, colon)), name))
      return std::string(TrimControls(std::string_view(line).substr(colon + 1)));
  }
  return {};
}
