// Faults injected through the admin API: one-shot faults hit the next requests of one mapping,
// recurring ones every Nth request until reset or replaced.
#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

#include "SimTestSupport.h"

namespace {

using nlohmann::json;

class SimFaults : public TSimSuite {
 protected:
  void SetUp() override { StartWith(""); }
  void Fault(const json& fault) { ASSERT_EQ(Admin->PostJson("/faults", fault).Status, 200); }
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
  Fault({{"mapping", "sender"}, {"every", 2}, {"status", 503}});
  Fault({{"mapping", "sender"}, {"every", 3}, {"close", true}});
  ASSERT_EQ(Admin->PostJson("/reset", json::object()).Status, 200);
  for (int request = 1; request <= 6; ++request) EXPECT_EQ(Poll().Status, 200) << "request " << request;
  EXPECT_TRUE(Admin->Json("/deliveries").empty());
}

TEST_F(SimFaults, RefusesBadFaultForms) {
  const std::vector<json> refused = {
      {{"mapping", "sender"}, {"every", 3}, {"count", 1}, {"status", 503}},
      {{"mapping", "sender"}, {"every", 1}, {"status", 503}},
      {{"mapping", "sender"}, {"every", 100001}, {"status", 503}},
      {{"mapping", "sender"}, {"every", "3"}, {"status", 503}},
      {{"mapping", "sender"}, {"every", 2.5}, {"status", 503}},
      {{"mapping", "sender"}, {"every", 2}, {"close", true}, {"status", 503}},
  };
  for (const auto& body : refused) EXPECT_EQ(Admin->PostJson("/faults", body).Status, 400) << body.dump();
  for (int request = 1; request <= 3; ++request) EXPECT_EQ(Poll().Status, 200) << "request " << request;
  EXPECT_EQ(Admin->PostJson("/faults", {{"mapping", "sender"}, {"every", 100000}, {"close", true}}).Status,
            200);
}

// Which requests of a run of sender polls the posted faults hit.
struct TScheduleCase {
  const char* Name;
  std::vector<std::pair<int, json>> Posts;  // each posted just before the request of that number
  std::string Expected;  // per request: '.' plain, S 503, T 502, O 418, B the fault body, C no answer
};

void PrintTo(const TScheduleCase& schedule, std::ostream* out) {
  *out << schedule.Name;
}

class SimFaultSchedule : public SimFaults, public ::testing::WithParamInterface<TScheduleCase> {};

char Outcome(const TReply& reply) {
  switch (reply.Status) {
    case 0:
      return 'C';
    case 200:
      return reply.Body.empty() ? '.' : reply.Body == "<b/>" ? 'B' : '?';
    case 418:
      return 'O';
    case 502:
      return 'T';
    case 503:
      return 'S';
  }
  return '?';
}

TEST_P(SimFaultSchedule, HitsTheExpectedRequests) {
  const TScheduleCase& schedule = GetParam();
  std::string outcomes;
  for (int request = 1; request <= static_cast<int>(schedule.Expected.size()); ++request) {
    for (const auto& [before, fault] : schedule.Posts)
      if (before == request) Fault(fault);
    outcomes += Outcome(Poll());
    EXPECT_EQ(Confirm().Status, 200) << "the confirmer is neither hit nor counted";
  }
  EXPECT_EQ(outcomes, schedule.Expected);
}

const json kEvery3Status503 = {{"mapping", "sender"}, {"every", 3}, {"status", 503}};
const json kEvery4Body = {{"mapping", "sender"}, {"every", 4}, {"body", "<b/>"}};

INSTANTIATE_TEST_SUITE_P(
    Recurring, SimFaultSchedule,
    ::testing::Values(
        TScheduleCase{"KindsKeepTheirOwnPeriods", {{1, kEvery3Status503}, {1, kEvery4Body}}, "..SB.S.BS..S"},
        TScheduleCase{
            "FirstPostedWinsWhenTurnsMeet", {{1, kEvery4Body}, {1, kEvery3Status503}}, "..SB.S.BS..B"},
        TScheduleCase{"OneShotFaultsGoFirstAndTurnsAreNotPostponed",
                      {{1, kEvery3Status503},
                       {1, kEvery4Body},
                       {6, {{"mapping", "sender"}, {"status", 418}}},
                       {8, {{"mapping", "sender"}, {"count", 2}, {"close", true}}}},
                      "..SB.O.CC..S"},
        TScheduleCase{"SameKindReplacesAndCountsFromItsPost",
                      {{1, kEvery3Status503}, {5, {{"mapping", "sender"}, {"every", 3}, {"status", 502}}}},
                      "..S...T..T.."}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
