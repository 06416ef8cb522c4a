// What the gateway does wrong: each fault logged with its prefix and counted, and no fault stops
// the link or loses a request.
#include <chrono>
#include <thread>

#include "IntegrationSupport.h"

using namespace integration;

namespace {

class Faults : public TClientFixture {};

constexpr uint8_t kPollingErrors = LogChannel::Sender | LogChannel::Error;

// An envelope from the gateway whose payload cannot be read: "sms:in" without a message.
std::string PoisonedDocument(const std::string& fromId) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<m2m:request from-client=\"GATEWAY\" from-id=\"" +
         fromId +
         "\" timestamp=\"2026-01-02T03:04:05\" to-client=\"APP1\" "
         "xmlns:m2m=\"http://m2m.example.com/public/m2m-framework.xs\">\r\n"
         "<m2m:auth type=\"none\"/>\r\n"
         "<sms:action xmlns:sms=\"http://m2m.example.com/public/sms.xs\"><sms:in msisdn=\"1\"></sms:in>"
         "</sms:action>\r\n</m2m:request>\r\n";
}

}  // namespace

TEST_F(Faults, EachFaultOfAPollIsLoggedWithItsPrefixAndCounted) {
  struct Case {
    const char* name;
    json fault;
    std::string logged;  // on channel 67; empty: nothing there
    uint32_t errors, requests;
  };
  const Case cases[] = {
      {"status 500",
       {{"status", 500}},
       "ActivePolling[1]:HttpClient.DoRequest(HTTP_GET_1):HTTP/1.1 500 Internal Server Error",
       1,
       0},
      {"delay beyond the read time-out",
       {{"delay_ms", 1500}},
       "ActivePolling[1]:HttpClient.DoRequest(HTTP_GET_1):Read timed out.",
       1,
       0},
      {"connection closed mid-answer",
       {{"close", true}},
       "ActivePolling[1]:HttpClient.DoRequest(HTTP_GET_1):",
       1,
       0},
      // Not a document of ours: neither read nor confirmed, and a failure.
      {"body that is not XML",
       {{"body", "<!DOCTYPE html><html>busy</html>"}},
       "DoHTTPActivePolling[1]:The answer is not an M2M document (32 bytes): \"<!DOCTYPE "
       "html><html>busy</html>\"",
       1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartSimulator();
    json fault = c.fault;
    fault["mapping"] = "sender";
    AdminPost("/faults", fault);
    OpenClient({"GET_REQUEST_TIMEOUT=1"});
    // The fault is spent once a later poll has come back empty.
    ASSERT_TRUE(WaitFor([&] { return LogTexts(LogChannel::Sender | 10).size() >= 2; }));
    CloseClient();
    EXPECT_TRUE(Logged(kPollingErrors, c.logged)) << testing::PrintToString(LogTexts(kPollingErrors));
    EXPECT_EQ(SessionCounter("ErrorCount"), c.errors);
    EXPECT_EQ(SessionCounter("RequestCount"), c.requests);
    EXPECT_EQ(SessionCounter("ConfirmCount"), 0u);
    FClient.reset();
    FLog.Clear();
  }
}

// Answers that are not documents end the cycle like an empty poll (no polling without pause),
// and a run of them is logged once when it starts and once, with its length, when it ends.
TEST_F(Faults, ARunOfAnswersThatAreNotDocumentsIsLoggedOnceAndPollsNoFaster) {
  StartSimulator();
  AdminPost("/faults", {{"mapping", "sender"}, {"body", "<"}, {"count", 5}});
  OpenClient({"SENDER_SESSION_MAX=2"}, 200);
  ASSERT_TRUE(WaitFor([&] { return Logged(kPollingErrors, "5 answers in a row were not M2M documents"); }));
  CloseClient();
  size_t starts = 0;
  for (const std::string& text : LogTexts(kPollingErrors))
    if (text.find("The answer is not an M2M document (1 bytes): \"<\"") != std::string::npos) ++starts;
  EXPECT_EQ(starts, 1u);
  EXPECT_EQ(SessionCounter("ErrorCount"), 5u);
  EXPECT_EQ(SessionCounter("RequestCount"), 0u);
}

// A poll that fails while traffic flows is retried after a short back-off, not after the full
// receiver time-out: one 500 in ten polls does not stall receiving.
TEST_F(Faults, FailedPollsAreRetriedSoonWhileTrafficFlows) {
  StartSimulator();
  AdminPost("/faults", {{"mapping", "sender"}, {"status", 500}, {"every", 10}});
  for (int i = 0; i < 60; ++i) QueueMO({{"msisdn", "1"}, {"text", std::to_string(i)}});
  // A receiver time-out of a minute: waiting it out after each failure would take many.
  OpenClient({}, 60000);
  ASSERT_TRUE(WaitFor([&] { return Client().WakeSession(false); }));
  EXPECT_TRUE(WaitProcessed(60, std::chrono::seconds(30)))
      << Processed().size() << " received; " << testing::PrintToString(LogTexts(kPollingErrors));
  CloseClient();
  EXPECT_GE(SessionCounter("ErrorCount"), 5u);
}

// A poll the gateway holds (a trickle, a half-open connection) ends at the exchange's deadline,
// and receiving goes on.
TEST_F(Faults, APollTheGatewayHoldsEndsAtTheDeadlineAndReceivingGoesOn) {
  StartSimulator();
  AdminPost("/faults", {{"mapping", "sender"}, {"delay_ms", 30000}});
  OpenClient({"SENDER_SESSION_MAX=2", "GET_REQUEST_TIMEOUT=0", "REQUEST_DEADLINE=1"});
  ASSERT_TRUE(WaitFor([&] { return !LogTexts(LogChannel::Sender | 9).empty(); }));
  const std::string fromId = QueueMO({{"msisdn", "1"}, {"text", "behind the held poll"}});
  EXPECT_TRUE(WaitProcessed(1, std::chrono::seconds(10)));
  // Another session may take the message before the held poll reaches its deadline.
  EXPECT_TRUE(
      WaitFor([&] { return Logged(kPollingErrors, "The exchange did not end within its deadline of 1 s"); }));
  EXPECT_TRUE(WaitFor([&] { return Delivery(fromId)["confirmed"] == true; }));
}

// A gateway that refuses every poll is told in the application's log once per run of refusals.
TEST_F(Faults, RefusedPollsAreToldTheApplicationOncePerRun) {
  StartSimulator();
  AdminPost("/faults", {{"mapping", "sender"}, {"status", 401}, {"count", 4}});
  OpenClient({}, 30);
  ASSERT_TRUE(WaitFor([&] { return Notices().size() >= 2; }));
  CloseClient();
  EXPECT_EQ(Notices(),
            (std::vector<std::string>{
                "The gateway refuses the polls: Request not considered \"401 HTTP/1.1 401 Unauthorized\"",
                "The gateway accepts the polls again after 4 refusals"}));
}

TEST_F(Faults, APoisonedDocumentIsDroppedAtItsThirdReadingAndHoldsNothingUp) {
  StartSimulator(SimConfig("redelivery=0.2", "auth=none"));
  const std::string poison =
      json::parse(AdminPost("/raw", {{"body", PoisonedDocument("GATEWAY:poison")}}))["from_id"];
  for (int i = 0; i < 3; ++i) QueueMO({{"msisdn", "1"}, {"text", "good " + std::to_string(i)}});
  OpenClient();
  ASSERT_TRUE(WaitProcessed(3));
  ASSERT_TRUE(WaitFor([&] { return Delivery(poison)["confirmed"] == true; }));
  EXPECT_EQ(Delivery(poison)["delivered"], 3);
  EXPECT_EQ(Client().DroppedRequests(), 1u);
  size_t failures = 0;
  for (const std::string& text : LogTexts(kPollingErrors))
    if (text.rfind("DoHTTPActivePolling[1]:Bad XML format near", 0) == 0) ++failures;
  EXPECT_EQ(failures, 2u);
  EXPECT_TRUE(Logged(
      kPollingErrors,
      "DoHTTPActivePolling[1]:Request \"GATEWAY:poison\" of \"GATEWAY\" dropped after 3 failed readings: "
      "Bad XML format near"));
  EXPECT_EQ(Processed().size(), 3u);
}

TEST_F(Faults, ARequestDeliveredAgainAfterALostConfirmationIsOfferedOnce) {
  StartSimulator(SimConfig("redelivery=0.2", "auth=none"));
  AdminPost("/faults", {{"mapping", "confirmer"}, {"close", true}});
  const std::string fromId = QueueMO({{"msisdn", "1"}, {"text", "once"}});
  OpenClient();
  ASSERT_TRUE(WaitFor([&] { return Delivery(fromId)["confirmed"] == true; }));
  EXPECT_EQ(Delivery(fromId)["delivered"], 2);
  EXPECT_EQ(Client().RepeatedRequests(), 1u);
  EXPECT_TRUE(Logged(kPollingErrors, "DoHTTPProcessPolling:Request \"" + fromId +
                                         "\" of \"GATEWAY\" received again; confirmed again"));
  // The lost confirmation itself was a failure of the cycle.
  EXPECT_TRUE(Logged(kPollingErrors, "DoHTTPActivePolling[1]:HttpClient.DoRequest(HTTP_GET_1):"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Processed().size(), 1u);
}

TEST_F(Faults, ClosingEndsAPollBlockedOnTheGatewayAtOnce) {
  StartSimulator();
  AdminPost("/faults", {{"mapping", "sender"}, {"delay_ms", 5000}});
  OpenClient({"GET_REQUEST_TIMEOUT=0"});
  // The first poll is on its way and the gateway holds it.
  ASSERT_TRUE(WaitFor([&] { return !LogTexts(LogChannel::Sender | 9).empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  CloseClient();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(LogTexts(LogChannel::Statistics).size(), 2u);
  EXPECT_TRUE(LogTexts(LogChannel::Sender | 10).empty());  // no answer ever came
  // Cut short by our own close, not failed by the gateway.
  EXPECT_EQ(SessionCounter("ErrorCount"), 0u);
}

TEST_F(Faults, ClosingEndsAPostOfTheProcessingThreadInsteadOfWaitingForIt) {
  StartSimulator();
  AdminPost("/faults", {{"mapping", "receiver"}, {"delay_ms", 5000}});
  OpenClient({"POST_REQUEST_TIMEOUT=0"});
  std::string postError;
  TEvent posted;
  // An auto-reply of the processing thread that the gateway holds.
  Client().OnProcessM2MRequest = [&](TQuandorM2MClient& client, TQuandorM2MPlugin&) {
    try {
      client.SendPing("");
    } catch (const std::exception& e) {
      postError = e.what();
    }
    posted.Set();
  };
  QueueMO({{"msisdn", "1"}, {"text", "reply to me"}});
  ASSERT_TRUE(WaitFor([&] { return !LogTexts(LogChannel::Receiver | 9).empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  CloseClient();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  ASSERT_TRUE(posted.WaitFor(1000));
  EXPECT_EQ(postError, "HttpClient.DoRequest(HTTP_POST_1):Connection closed");
}
