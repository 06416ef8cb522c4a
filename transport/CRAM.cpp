#include "transport/CRAM.h"

#include <strings.h>

#include "components/Format.h"
#include "engine/HttpClientData.h"
#include "engine/M2MError.h"
#include "transport/uSHA1.h"

namespace {

std::string_view TrimBytes(std::string_view text) {
  while (!text.empty() && static_cast<uint8_t>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<uint8_t>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

[[noreturn]] void BadAlgorithm(int32_t algorithm) {
  throw EQuandorM2MError(Format("Bad CRAM algorithm \"%d\"", {algorithm}));
}

}  // namespace

int32_t CRAMAlgorithm(const TStringList& params) {
  return ParamInteger(params, "CRAM_ALG", 0);
}

std::string CRAMAlgorithmHeader(int32_t algorithm) {
  if (algorithm != 1) BadAlgorithm(algorithm);
  return "CRAM-SHA1";
}

bool CRAMChallengeExpired(const TQuandorM2MHttpClientData& data, const TStringList& params, TDateTime now) {
  const double expiration = ParamInteger(params, "CRAM_CHALLENGE_EXPIRATION", 0) / 24.0 / 60.0 / 60.0;
  return !(expiration > now - data.ChallengeTime);
}

std::string CRAMAnswer(int32_t algorithm, const TQuandorM2MHttpClientData& data, const TStringList& params) {
  if (algorithm != 1) BadAlgorithm(algorithm);
  return KeyedDigestBase64(data.Challenge, ParamValue(params, "CRAM_KEY"));
}

void CRAMTakeChallenge(TQuandorM2MHttpClientData& data, const TStringList& responseHeaders,
                       const TStringList& requestHeaders, TDateTime now) {
  const std::string responseAlg = HeaderValue(responseHeaders, "X-Auth-Alg");
  const std::string requestAlg = HeaderValue(requestHeaders, "X-Auth-Alg");
  if (responseAlg != requestAlg)
    throw EQuandorM2MError(Format("CRAM algorithm mismatch (%s <> %s)", {responseAlg, requestAlg}));
  data.Challenge = HeaderValue(responseHeaders, "X-Auth-Challenge");
  data.ChallengeTime = now;
}

void CRAMForget(TQuandorM2MHttpClientData& data) {
  data.Challenge.clear();
  data.ChallengeTime = 0;
}

void CRAMTouch(TQuandorM2MHttpClientData& data, TDateTime now) {
  data.ChallengeTime = now;
}

std::string HeaderValue(const TStringList& headers, std::string_view name) {
  for (const std::string& line : headers) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view lineName = TrimBytes(std::string_view(line).substr(0, colon));
    if (lineName.size() == name.size() && strncasecmp(lineName.data(), name.data(), name.size()) == 0)
      return std::string(TrimBytes(std::string_view(line).substr(colon + 1)));
  }
  return {};
}
