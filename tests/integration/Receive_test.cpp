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
