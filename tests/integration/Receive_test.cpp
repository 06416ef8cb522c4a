// Gateway requests travel to the application: polled, read, offered, queued, processed and
// confirmed.
#include "IntegrationSupport.h"

using namespace integration;

namespace {

class Receive : public TClientFixture {};

struct TIncoming {
  const char* name;
  json mo;  // what the simulator is told
  TProcessed expected;
};

}  // namespace

TEST_F(Receive, IncomingMessagesReachTheApplicationAndAreConfirmed) {
  StartSimulator();
  OpenClient();
  TProcessed text;
  text.Kind = "deliver";
  text.MSISDN = "4711";
  text.Dest = "1234";
  text.Data = "Hello & <you>";
  TProcessed binary = text;
  binary.Data = std::string("\x05\x00\x03\xA7\x02\x01", 6) + "AB";
  binary.DCS = 245;
  binary.UDHI = true;
  binary.PID = 65;
  const TIncoming cases[] = {
      {"text", {{"msisdn", "4711"}, {"text", "Hello & <you>"}}, text},
      {"binary with header",
       {{"msisdn", "4711"}, {"hex", "4142"}, {"udh", "050003A70201"}, {"dcs", 245}, {"pid", 65}},
       binary},
  };
  size_t done = 0;
  for (const TIncoming& c : cases) {
    const std::string fromId = QueueMO(c.mo);
    ASSERT_TRUE(WaitProcessed(++done)) << c.name;
    const TProcessed got = Processed().back();
    EXPECT_EQ(got.Kind, c.expected.Kind) << c.name;
    EXPECT_EQ(got.FromId, fromId) << c.name;
    EXPECT_EQ(got.FromClient, "GATEWAY") << c.name;
    EXPECT_EQ(got.MSISDN, c.expected.MSISDN) << c.name;
    EXPECT_EQ(got.Dest, c.expected.Dest) << c.name;
    EXPECT_EQ(got.Data, c.expected.Data) << c.name;
    EXPECT_EQ(got.DCS, c.expected.DCS) << c.name;
    EXPECT_EQ(got.UDHI, c.expected.UDHI) << c.name;
    EXPECT_EQ(got.PID, c.expected.PID) << c.name;
    ASSERT_TRUE(WaitFor([&] { return Delivery(fromId)["confirmed"] == true; })) << c.name;
  }
  // The exchange logged the poll that carried it and its confirmation.
  EXPECT_TRUE(Logged(LogChannel::Sender | 9, "GET 127.0.0.1:"));
  EXPECT_TRUE(Logged(LogChannel::Sender | 2, "<sms:text-in>Hello &amp; &lt;you&gt;</sms:text-in>"));
  EXPECT_TRUE(Logged(LogChannel::Confirmer | 9, "/m2m/confirmer?session=1 HTTP/1.1  [HTTP_GET_1 @ "));
  CloseClient();
  EXPECT_EQ(SessionCounter("RequestCount"), 2u);
  EXPECT_EQ(SessionCounter("ConfirmCount"), 2u);
  EXPECT_EQ(SessionCounter("ErrorCount"), 0u);
}

TEST_F(Receive, StatusReportsAndPingResultsAreQueuedPingActionsAnswered) {
  StartSimulator();
  OpenClient();
  // A status report about a submit of ours.
  AdminPost("/report", {{"msisdn", "4711"}, {"status", "delivered"}, {"to_ref", "APP1:x"}, {"text", "ok"}});
  ASSERT_TRUE(WaitProcessed(1));
  const TProcessed report = Processed()[0];
  EXPECT_EQ(report.Kind, "report");
  EXPECT_EQ(report.Status, 3);  // delivered
  EXPECT_EQ(report.ToRef, "APP1:x");
  EXPECT_EQ(report.MSISDN, "4711");
  EXPECT_EQ(report.Text, "ok");

  // A ping from the gateway: answered by the client itself with an echo, never queued.
  const std::string pingId = json::parse(AdminPost("/ping", {{"to_client", "APP1"}}))["from_id"];
  ASSERT_TRUE(WaitFor([&] { return AdminJson("/pings")[0]["answered"] == true; }));
  const json ping = AdminJson("/pings")[0];
  EXPECT_EQ(ping["from_id"], pingId);
  ASSERT_EQ(ping["hops"].size(), 2u);
  EXPECT_EQ(ping["hops"][1]["name"], "APP1");
  EXPECT_EQ(ping["hops"][1]["echo"], true);
  ASSERT_TRUE(WaitFor([&] { return Delivery(pingId)["confirmed"] == true; }));
  EXPECT_EQ(Processed().size(), 1u);

  // A ping of the client's own: the gateway's answer is a result, which is queued.
  Client().SendPing("");
  ASSERT_TRUE(WaitProcessed(2));
  const TProcessed result = Processed()[1];
  EXPECT_EQ(result.Kind, "ping");
  EXPECT_FALSE(result.Action);
  EXPECT_EQ(result.FromClient, "GATEWAY");
  EXPECT_EQ(result.Hops, 2u);
  EXPECT_EQ(result.ToRef.rfind("APP1:", 0), 0u);
}

TEST_F(Receive, ARequestTheApplicationHandlesOnReceiptIsNotQueuedButConfirmed) {
  StartSimulator();
  OpenClient();
  std::atomic<int> offered{0};
  // Assigned while open, before any traffic: the sessions read it only when a request arrives.
  Client().OnReceivedM2MRequest = [&](TQuandorM2MClient&, TQuandorM2MClientThread&, TQuandorM2MPlugin&,
                                      bool& handled) {
    ++offered;
    handled = true;
  };
  const std::string fromId = QueueMO({{"msisdn", "1"}, {"text", "mine"}});
  ASSERT_TRUE(WaitFor([&] { return Delivery(fromId)["confirmed"] == true; }));
  EXPECT_EQ(offered, 1);
  EXPECT_TRUE(Processed().empty());
}

namespace {

// A document as a gateway may send it through the raw endpoint: its identifier ("" none at all,
// "=" an empty one) and payload.
std::string RawDocument(const std::string& fromId, const std::string& payload) {
  const std::string id = fromId.empty() ? "" : " from-id=\"" + (fromId == "=" ? "" : fromId) + "\"";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<m2m:request from-client=\"GATEWAY\"" + id +
         " timestamp=\"2026-01-02T03:04:05\" to-client=\"APP1\" "
         "xmlns:m2m=\"http://m2m.example.com/public/m2m-framework.xs\">\r\n<m2m:auth type=\"none\"/>\r\n"
         "<sms:action xmlns:sms=\"http://m2m.example.com/public/sms.xs\">" +
         payload + "</sms:action>\r\n</m2m:request>\r\n";
}

std::string In(const std::string& text) {
  return "<sms:in msisdn=\"4711\" dest=\"1234\"><sms:text-in>" + text + "</sms:text-in></sms:in>";
}

}  // namespace

// Different messages are never taken for repeats of each other, whatever identifiers the
// gateway gives them.
TEST_F(Receive, MessagesWithoutOrWithReusedIdentifiersAllReachTheApplication) {
  StartSimulator();
  const std::vector<std::pair<std::string, std::string>> documents = {
      {"", In("no id one")},
      {"", In("no id two")},
      {"=", In("empty id")},
      {"7", In("seven one")},
      {"7", In("seven two")},
      {"9", "<sms:report msisdn=\"4711\" status=\"accepted\"/>"},
      {"9", "<sms:report msisdn=\"4711\" status=\"delivered\"/>"},
  };
  for (const auto& [id, payload] : documents) AdminPost("/raw", {{"body", RawDocument(id, payload)}});
  OpenClient();
  ASSERT_TRUE(WaitProcessed(documents.size())) << Processed().size() << " of " << documents.size();
  std::vector<std::string> seen;
  for (const TProcessed& p : Processed())
    seen.push_back(p.Kind == "report" ? std::to_string(p.Status) : p.Data);
  EXPECT_EQ(seen, (std::vector<std::string>{"no id one", "no id two", "empty id", "seven one", "seven two",
                                            "1", "3"}));
  EXPECT_EQ(Client().RepeatedRequests(), 0u);
}

// A close right after a message was taken lets its confirmation finish, so that the next run is
// not handed the same message again.
TEST_F(Receive, AMessageTakenJustBeforeACloseIsConfirmedAndNotDeliveredAgain) {
  StartSimulator(SimConfig("redelivery=0.2", "auth=none"));
  // The confirmation is on its way when the close comes.
  AdminPost("/faults", {{"mapping", "confirmer"}, {"delay_ms", 500}});
  const std::string fromId = QueueMO({{"msisdn", "1"}, {"text", "just before the close"}});
  OpenClient();
  ASSERT_TRUE(WaitProcessed(1));
  CloseClient();
  EXPECT_EQ(Delivery(fromId)["confirmed"], true);
  // The next run polls and gets nothing again.
  OpenClient();
  const size_t polls = LogTexts(LogChannel::Sender | 10).size();
  ASSERT_TRUE(WaitFor([&] { return LogTexts(LogChannel::Sender | 10).size() >= polls + 3; }));
  CloseClient();
  EXPECT_EQ(Processed().size(), 1u);
}
