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
      // Not a document of ours: logged as the answer's body only, neither read nor confirmed.
      {"body that is not XML", {{"body", "<!DOCTYPE html><html>busy</html>"}}, "", 0, 1},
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
    if (c.logged.empty()) {
      EXPECT_TRUE(LogTexts(kPollingErrors).empty());
      EXPECT_TRUE(Logged(LogChannel::Sender | 2, "<html>busy</html>"));
    } else {
      EXPECT_TRUE(Logged(kPollingErrors, c.logged)) << testing::PrintToString(LogTexts(kPollingErrors));
    }
    EXPECT_EQ(SessionCounter("ErrorCount"), c.errors);
    EXPECT_EQ(SessionCounter("RequestCount"), c.requests);
    EXPECT_EQ(SessionCounter("ConfirmCount"), 0u);
    FClient.reset();
    FLog.Clear();
  }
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
