// The authentication blocks both ways: what the gateway accepts of the client and what the
// client accepts of the gateway.
#include <thread>

#include "IntegrationSupport.h"
#include "fixtures/ErrorText.h"
#include "message/SMSSubmit.h"

using namespace integration;

namespace {

class Authentication : public TClientFixture {};

struct TAuthCase {
  const char* name;
  std::string simClient;  // lines of the simulator's client section
  TStringList params;     // the client's
  bool gatewayAccepts;    // the client's submit
  bool clientAccepts;     // the gateway's MO
};

}  // namespace

TEST_F(Authentication, BothWays) {
  const TAuthCase cases[] = {
      {"none", "auth=none", {"AUTH_METHOD=0"}, true, true},
      // Escaped on the wire and compared unescaped on both sides.
      {"basic", "auth=basic\npassword=p&w<\"|key", {"AUTH_METHOD=1", "AUTH_PASSWORD=p&w<\"|key"}, true, true},
      {"hash", "auth=hash\npassword=pw|key", {"AUTH_METHOD=2", "AUTH_PASSWORD=pw|key"}, true, true},
      {"basic, wrong password",
       "auth=basic\npassword=pw",
       {"AUTH_METHOD=1", "AUTH_PASSWORD=other"},
       false,
       false},
      {"hash, wrong key",
       "auth=hash\npassword=pw|key",
       {"AUTH_METHOD=2", "AUTH_PASSWORD=pw|other"},
       false,
       false},
      // A client that authenticates by hash takes no password in clear.
      {"basic gateway, hash client",
       "auth=basic\npassword=pw",
       {"AUTH_METHOD=2", "AUTH_PASSWORD=pw"},
       false,
       false},
      {"hash gateway, client without key", "auth=hash\npassword=pw|key", {"AUTH_METHOD=0"}, false, false},
  };
  for (const TAuthCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartSimulator(SimConfig("", c.simClient));
    OpenClient(c.params);
    TQuandorM2MSMSSubmit submit;
    submit.Recipients = "111";
    submit.Data = "x";
    const std::string error = ErrorOf([&] { Client().SubmitSMS(submit); });
    EXPECT_EQ(error,
              c.gatewayAccepts ? "<no error>" : "Request not considered \"401 HTTP/1.1 401 Unauthorized\"");
    EXPECT_EQ(AdminJson("/submits").size(), c.gatewayAccepts ? 1u : 0u);

    const std::string fromId = QueueMO({{"msisdn", "1"}, {"text", "in"}});
    // Refused or not, the document is confirmed; only an accepted one is processed. It is
    // queued before its confirmation goes out and may still wait for the processing thread; a
    // refused one is never queued.
    ASSERT_TRUE(WaitFor([&] { return Delivery(fromId)["confirmed"] == true; }));
    if (c.clientAccepts) {
      EXPECT_TRUE(WaitProcessed(1));
    }
    CloseClient();
    EXPECT_EQ(Processed().size(), c.clientAccepts ? 1u : 0u);
    EXPECT_EQ(Logged(LogChannel::Sender | LogChannel::Error, "DoHTTPProcessPolling:Unauthorized"),
              !c.clientAccepts);
    FClient.reset();
    FLog.Clear();
    ClearProcessed();
  }
}

TEST_F(Authentication, CramChallengesAreFetchedByExpiryAndRenewedAfterARefusal) {
  struct Case {
    const char* name;
    double gatewayExpiration;  // seconds a challenge stays valid at the gateway
    int32_t clientExpiration;  // CRAM_CHALLENGE_EXPIRATION
    bool waitPastGatewayExpiry;
    int posts;
    int challengeRequests;  // GETs without an answer the gateway served
    int refusals;           // 401 answers the client renewed after
  };
  const Case cases[] = {
      {"expiry 0: a challenge before every request", 60, 0, false, 3, 3, 0},
      {"expiry 60: one challenge kept while in use", 60, 60, false, 3, 1, 0},
      {"stale at the gateway: one renewal after the 401", 0.3, 60, true, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartSimulator(SimConfig(
        "", "cram=1\ncram-id=APP1-ID\ncram-key=ck\ncram-expiration=" + std::to_string(c.gatewayExpiration)));
    // No polling during the test: only the posts exchange.
    OpenClient({"CRAM_ALG=1", "CRAM_ID=APP1-ID", "CRAM_KEY=ck",
                "CRAM_CHALLENGE_EXPIRATION=" + std::to_string(c.clientExpiration)},
               0);
    for (int i = 0; i < c.posts; ++i) {
      if (c.waitPastGatewayExpiry && i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
      Client().SendPing("");
    }
    const json stats = AdminJson("/stats");
    const std::string output = Simulator().Output();
    int challenges = 0, refused = 0;
    for (size_t at = output.find("challenge for APP1-ID"); at != std::string::npos;
         at = output.find("challenge for APP1-ID", at + 1))
      ++challenges;
    for (size_t at = output.find("wrong or stale CRAM answer"); at != std::string::npos;
         at = output.find("wrong or stale CRAM answer", at + 1))
      ++refused;
    EXPECT_EQ(challenges, c.challengeRequests);
    EXPECT_EQ(refused, c.refusals);
    EXPECT_EQ(AdminJson("/requests").size(), static_cast<size_t>(c.posts));
    FClient.reset();
    FLog.Clear();
  }
}

TEST_F(Authentication, CramAlgorithmOutOfTheTableSendsNothing) {
  StartSimulator(SimConfig("", "cram=1\ncram-key=ck"));
  OpenClient({"CRAM_ALG=2"}, 0);
  EXPECT_EQ(ErrorOf([&] { Client().SendPing(""); }),
            "HttpClient.DoRequest(HTTP_POST_1):Bad CRAM algorithm \"2\"");
  EXPECT_TRUE(Logged(LogChannel::Receiver | LogChannel::Error,
                     "HttpClient.DoRequest(HTTP_POST_1):Bad CRAM algorithm \"2\""));
  EXPECT_TRUE(LogTexts(LogChannel::Receiver | 9).empty());
}
