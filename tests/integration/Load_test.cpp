// Nothing is lost under load while the gateway fails: 2,000 incoming messages through four
// sessions while the gateway cuts answers, fails polls and loses confirmations.
#include <map>

#include "IntegrationSupport.h"

using namespace integration;

namespace {

class Load : public TClientFixture {};

constexpr int kMessages = 2000;

}  // namespace

TEST_F(Load, EveryRequestIsOfferedOnceAndEveryRedeliveryIsAccountedFor) {
  StartSimulator(SimConfig("redelivery=0.5", "auth=none"));
  for (int i = 0; i < kMessages; ++i)
    QueueMO({{"msisdn", std::to_string(4000 + i)}, {"text", "m" + std::to_string(i)}});
  // Every 50th answer of the sender is cut after the document went out, every 40th poll fails
  // with 500, and every 50th confirmation is lost before the gateway sees it.
  AdminPost("/faults", {{"mapping", "sender"}, {"every", 50}, {"cut", true}});
  AdminPost("/faults", {{"mapping", "sender"}, {"every", 40}, {"status", 500}});
  AdminPost("/faults", {{"mapping", "confirmer"}, {"every", 50}, {"close", true}});
  OpenClient({"SENDER_SESSION_MAX=4", "SENDER_SESSION_START_LIMIT=0"});

  ASSERT_TRUE(WaitFor(
      [&] {
        if (Processed().size() < kMessages) return false;
        for (const json& d : AdminJson("/deliveries"))
          if (d["confirmed"] != true) return false;
        return true;
      },
      std::chrono::seconds(120)))
      << Processed().size() << " processed";
  CloseClient();

  // Each message was offered to the application exactly once.
  std::map<std::string, int> offered;
  for (const TProcessed& p : Processed()) ++offered[p.FromId];
  EXPECT_EQ(offered.size(), static_cast<size_t>(kMessages));
  for (const auto& [id, count] : offered) EXPECT_EQ(count, 1) << id;

  // Every delivery of the gateway shows in the client's log of the sender's answers, cut ones
  // included, and every extra one is a repeat or a retry of the client.
  std::map<std::string, int> seen;
  for (const std::string& body : LogTexts(LogChannel::Sender | 2)) {
    const size_t at = body.find("from-id=\"");
    if (at == std::string::npos) continue;
    const size_t end = body.find('"', at + 9);
    if (end != std::string::npos) ++seen[body.substr(at + 9, end - at - 9)];
  }
  int redeliveries = 0;
  for (const json& d : AdminJson("/deliveries")) {
    const std::string id = d["from_id"];
    const int delivered = d["delivered"];
    EXPECT_EQ(seen[id], delivered) << id;
    redeliveries += delivered - 1;
  }
  size_t repeatLines = 0;
  for (const std::string& text : LogTexts(LogChannel::Sender | LogChannel::Error))
    if (text.find("received again; confirmed again") != std::string::npos) ++repeatLines;
  const uint32_t repeats = Client().RepeatedRequests();
  EXPECT_EQ(repeatLines, repeats);
  EXPECT_GT(repeats, 0u);
  // Retries: deliveries the client never read because the answer was cut.
  size_t cutDeliveries = 0;
  for (const std::string& body : LogTexts(LogChannel::Sender | 2))
    if (body.find("from-id=\"") != std::string::npos && body.find("</m2m:request>") == std::string::npos)
      ++cutDeliveries;
  EXPECT_GT(cutDeliveries, 0u);
  EXPECT_EQ(static_cast<size_t>(redeliveries), repeats + cutDeliveries);
  EXPECT_GT(SessionCounter("ErrorCount"), 0u);
}
