// The CRAM steps of an exchange against a scripted HTTP client: no socket, no clock to wait for.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "components/DateTime.h"
#include "fixtures/ErrorText.h"
#include "transport/HttpExchange.h"

namespace {

constexpr double kSecond = 1.0 / 86400.0;

class TOwner : public TM2MExchangeOwner {
 public:
  void CheckExchangeAllowed() const override {}
  void IncBusy() override {}
  void DecBusy() override {}
  void LogExchangeText(uint8_t, const std::string&) override {}
  void ExchangeCompleted() override {}
};

// Answers every request by the script; a runaway exchange fails instead of looping.
class TScriptedHttpClient : public TQuandorM2MHttpClientData {
 public:
  explicit TScriptedHttpClient(std::function<void(THttpResponse&)> answer)
      : TQuandorM2MHttpClientData(
            1, RolePost,
            TM2MTransportSettings::FromParams(
                {"HOST=gateway.invalid:80", "CRAM_ALG=1", "CRAM_KEY=ck", "CRAM_CHALLENGE_EXPIRATION=60"})),
        Answer(std::move(answer)) {}

  void Perform(const THttpRequest& aRequest, THttpResponse& aResponse) override {
    Requests.push_back(aRequest.Headers);
    if (Requests.size() > 10) throw EHttpError("runaway exchange");
    aResponse.HasStatus = true;
    Answer(aResponse);
    // As the real client: the header lines only for a request that asks for them.
    if (!aRequest.KeepResponseHeaders) aResponse.Headers.clear();
  }

  std::vector<TStringList> Requests;

 private:
  std::function<void(THttpResponse&)> Answer;
};

void Ok(THttpResponse& response) {
  response.Status = 200;
  response.StatusLine = "HTTP/1.1 200 OK";
}

}  // namespace

TEST(CramExchange, TheChallengeLivesFromItsLastUseNotFromItsArrival) {
  TOwner owner;
  TScriptedHttpClient client(Ok);
  // A challenge fetched 50 s ago, with a lifetime of 60 s.
  client.Cram.Challenge = "c0ffee";
  client.Cram.ChallengeTime = Now() - 50 * kSecond;
  std::string response;
  const std::string body = "<doc/>";
  DoRequest(owner, RECEIVER, client, response, &body, VERB_POST);
  ASSERT_EQ(client.Requests.size(), 1u);  // still valid: no new challenge asked for
  // Used just now: valid for another minute, not for ten seconds only.
  EXPECT_FALSE(CRAMChallengeExpired(client.Cram, 60, Now() + 30 * kSecond));
}

TEST(CramExchange, ASecondRefusalEndsTheRequest) {
  TOwner owner;
  int challenge = 0;
  TScriptedHttpClient client([&](THttpResponse& response) {
    response.Status = 401;
    response.StatusLine = "HTTP/1.1 401 Unauthorized";
    response.Headers = {"X-Auth-Alg: CRAM-SHA1", "X-Auth-Challenge: fresh" + std::to_string(++challenge)};
  });
  client.Cram.Challenge = "stale";
  client.Cram.ChallengeTime = Now();
  std::string response;
  const std::string body = "<doc/>";
  EXPECT_EQ(ErrorOf([&] { DoRequest(owner, RECEIVER, client, response, &body, VERB_POST); }),
            "Request not considered \"401 HTTP/1.1 401 Unauthorized\"");
  // The request and one renewal with the challenge of the first refusal.
  ASSERT_EQ(client.Requests.size(), 2u);
  TCRAMState renewed;
  renewed.Challenge = "fresh1";
  EXPECT_EQ(HeaderValue(client.Requests[1], "X-Auth-Challenge"), CRAMAnswer(1, renewed, "ck"));
}
