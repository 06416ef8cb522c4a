// One HTTP exchange against the simulator: statuses, renewals, logging that fails.
#include <thread>

#include "IntegrationSupport.h"
#include "fixtures/ErrorText.h"

using namespace integration;

namespace {

class Exchange : public TClientFixture {};

}  // namespace

TEST_F(Exchange, StatusesOtherThan200) {
  struct Case {
    int status;
    std::string error;
    bool loggedAsFailure;  // on the error channel by the exchange itself
  };
  const Case cases[] = {
      // Another success status completes the request but is not considered.
      {204, "Request not considered \"204 HTTP/1.1 204 No Content\"", false},
      // A 401 without a challenge (and CRAM off) is not renewed.
      {401, "Request not considered \"401 HTTP/1.1 401 Unauthorized\"", false},
      {503, "HttpClient.DoRequest(HTTP_POST_1):HTTP/1.1 503 Service Unavailable", true},
      {302, "HttpClient.DoRequest(HTTP_POST_1):HTTP/1.1 302 Found", true},
  };
  StartSimulator();
  OpenClient({}, 0);
  for (const Case& c : cases) {
    AdminPost("/faults", {{"mapping", "receiver"}, {"status", c.status}});
    FLog.Clear();
    EXPECT_EQ(ErrorOf([&] { Client().SendPing(""); }), c.error);
    // The answer is logged in every case.
    EXPECT_TRUE(Logged(LogChannel::Receiver | 10, "HTTP/1.1 " + std::to_string(c.status)));
    EXPECT_EQ(Logged(LogChannel::Receiver | LogChannel::Error, c.error), c.loggedAsFailure) << c.status;
  }
}

TEST_F(Exchange, AFailingLogHookDoesNotStopTheRequest) {
  StartSimulator();
  OpenClient({}, 0);
  CloseClient();
  Client().OnFormatLog = [](TLogConnection&, uint8_t, std::string&) { throw std::runtime_error("hook"); };
  Client().Open();
  Client().SendPing("");
  EXPECT_EQ(AdminJson("/requests").size(), 1u);
}

TEST_F(Exchange, TheRenewedAttemptResendsTheWholeBody) {
  StartSimulator(SimConfig("", "cram=1\ncram-id=C\ncram-key=k\ncram-expiration=0.2"));
  OpenClient({"CRAM_ALG=1", "CRAM_ID=C", "CRAM_KEY=k", "CRAM_CHALLENGE_EXPIRATION=60"}, 0);
  Client().SendPing("");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Client().SendPing("");
  // The second post was refused once as stale and sent again in full, then accepted.
  const auto bodies = LogTexts(LogChannel::Receiver | 1);
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[1], bodies[2]);
  EXPECT_EQ(AdminJson("/requests").size(), 2u);
  EXPECT_TRUE(Logged(LogChannel::Receiver | 10, "HTTP/1.1 401"));
}

TEST_F(Exchange, TheConnectionInterceptSeesEveryByteBothWays) {
  StartSimulator();
  std::string sent, received;
  TConnectionIntercept intercept;
  intercept.OnData = [&](bool aSent, const char* data, size_t size) {
    (aSent ? sent : received).append(data, size);
  };
  FClient = std::make_unique<TQuandorM2MClient>();
  FClient->SetClientIntercepts(&intercept);
  FClient->SetParams(GatewayParams());
  FClient->Open();
  FClient->SendPing("");
  FClient->Close();
  EXPECT_EQ(sent.rfind("POST /m2m/receiver HTTP/1.1\r\n", 0), 0u) << sent;
  EXPECT_NE(sent.find("</m2m:request>\r\n"), std::string::npos);
  EXPECT_EQ(received.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << received;
}
