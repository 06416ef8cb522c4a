// Faults injected through the admin API hit the next requests of one mapping, then stop.
#include <gtest/gtest.h>

#include <chrono>

#include "SimTestSupport.h"

namespace {

class SimFaults : public TSimSuite {
 protected:
  void SetUp() override { StartWith(""); }
  void Fault(const nlohmann::json& fault) { ASSERT_EQ(Admin->PostJson("/faults", fault).Status, 200); }
};

TEST_F(SimFaults, StatusFaultForTheNextCountRequestsOfOneMapping) {
  Fault({{"mapping", "sender"}, {"count", 2}, {"status", 503}});
  EXPECT_EQ(Gateway->Get("/m2m/confirmer?session=1").Status, 200);  // other mappings unaffected
  EXPECT_EQ(Poll().Status, 503);
  EXPECT_EQ(Poll().Status, 503);
  EXPECT_EQ(Poll().Status, 200);
}

TEST_F(SimFaults, BodyFaultServesTheBodyAndKeepsTheQueue) {
  ASSERT_EQ(Admin->PostJson("/mo", {{"msisdn", "1"}, {"text", "kept"}}).Status, 200);
  Fault({{"mapping", "sender"}, {"body", "<html>oops</html>"}});
  const TReply reply = Poll();
  EXPECT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.Body, "<html>oops</html>");
  EXPECT_NE(Poll().Body.find("kept"), std::string::npos);
}

TEST_F(SimFaults, DelayFaultDelaysThenServes) {
  Fault({{"mapping", "receiver"}, {"delay_ms", 150}});
  const auto start = std::chrono::steady_clock::now();
  const TReply reply =
      Gateway->Post("/m2m/receiver", ClientDocument("APP1", "APP1:1", "none", "", TextSubmit("x", "111")));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_EQ(reply.Status, 200);
  EXPECT_EQ(Admin->Json("/submits").size(), 1u);
}

TEST_F(SimFaults, CloseFaultDropsTheConnection) {
  Fault({{"mapping", "sender"}, {"close", true}});
  EXPECT_EQ(Poll().Status, 0);  // no complete answer
  EXPECT_EQ(Poll().Status, 200);
  EXPECT_NE(Simulator().Output().find("fault: connection closed"), std::string::npos);
}

TEST_F(SimFaults, RawBodiesAreDeliveredVerbatimAndResetClearsFaults) {
  ASSERT_EQ(Admin->PostJson("/raw", {{"body", "<?xml version=\"1.0\"?><broken"}}).Status, 200);
  EXPECT_EQ(Poll().Body, "<?xml version=\"1.0\"?><broken");
  Fault({{"mapping", "sender"}, {"count", 5}, {"status", 500}});
  ASSERT_EQ(Admin->PostJson("/reset", nlohmann::json::object()).Status, 200);
  EXPECT_EQ(Poll().Status, 200);
  EXPECT_TRUE(Admin->Json("/deliveries").empty());
}

}  // namespace
