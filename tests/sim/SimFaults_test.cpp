// Faults injected through the admin API: one-shot faults hit the next requests of one mapping,
// recurring ones every Nth request until reset or replaced.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "SimTestSupport.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class SimFaults : public TSimSuite {
 protected:
  void SetUp() override { StartWith("[gateway]\nredelivery=0.3\n[client:APP1]\nauth=none\n"); }
  // The assertion returns only from this helper: a refused fault is recorded as a failure, but the
  // calling test goes on.
  void Fault(const json& fault) { ASSERT_EQ(Admin->PostJson("/faults", fault).Status, 200); }
  // The size check does not stop the caller, so an empty list yields an empty object instead of an
  // access past its end.
  json OnlyDelivery() {
    const json deliveries = Admin->Json("/deliveries");
    EXPECT_EQ(deliveries.size(), 1u);
    return deliveries.empty() ? json::object() : deliveries[0];
  }

  // A poll that keeps what arrived of an answer whose body breaks off.
  struct TWatched {
    // Stays false when the transfer ends before the promised length has arrived.
    bool Complete = false;
    int Status = 0;
    size_t Promised = 0;  // Content-Length
    std::string Received;
  };
  // The first callback runs once the headers are in, the second for each piece of the body, so
  // status, promised length and partial body survive even when Get ends in an error. Both return
  // true to keep the transfer going.
  TWatched WatchPoll(int session = 1) {
    httplib::Client client("127.0.0.1", Simulator().GatewayPort());
    // Bounds the wait if the connection stays open without sending the promised bytes.
    client.set_read_timeout(5, 0);
    TWatched watched;
    watched.Complete =
        static_cast<bool>(client.Get(("/m2m/sender?session=" + std::to_string(session)).c_str(),
                                     [&](const httplib::Response& res) {
                                       watched.Status = res.status;
                                       if (res.has_header("Content-Length"))
                                         watched.Promised =
                                             std::stoul(res.get_header_value("Content-Length"));
                                       return true;
                                     },
                                     [&](const char* data, size_t length) {
                                       watched.Received.append(data, length);
                                       return true;
                                     }));
    return watched;
  }
};

TEST_F(SimFaults, StatusFaultForTheNextCountRequestsOfOneMapping) {
  Fault({{"mapping", "sender"}, {"count", 2}, {"status", 503}});
  // Sent while the fault is pending; it must not use up one of the two hits meant for the sender.
  EXPECT_EQ(Gateway->Get("/m2m/confirmer?session=1").Status, 200);  // other mappings unaffected
  EXPECT_EQ(Poll().Status, 503);
  EXPECT_EQ(Poll().Status, 503);
  EXPECT_EQ(Poll().Status, 200);
}

TEST_F(SimFaults, BodyFaultServesTheBodyAndKeepsTheQueue) {
  ASSERT_EQ(Admin->PostJson("/mo", {{"msisdn", "1"}, {"text", "kept"}}).Status, 200);
  // Without a count, the fault hits a single request.
  Fault({{"mapping", "sender"}, {"body", "<html>oops</html>"}});
  const TReply reply = Poll();
  EXPECT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.Body, "<html>oops</html>");
  // The fault body took the place of the whole handling, so the queued message was never put in
  // flight and this poll still finds it.
  EXPECT_NE(Poll().Body.find("kept"), std::string::npos);
}

TEST_F(SimFaults, DelayFaultDelaysThenServes) {
  Fault({{"mapping", "receiver"}, {"delay_ms", 150}});
  // Taken after the fault is posted, so only the POST itself is timed. The check is a lower bound,
  // which a slow machine cannot break.
  const auto start = std::chrono::steady_clock::now();
  const TReply reply =
      Gateway->Post("/m2m/receiver", ClientDocument("APP1", "APP1:1", "none", "", TextSubmit("x", "111")));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_EQ(reply.Status, 200);
  // A fault with only a delay does not replace the handling: the submit is accepted as usual.
  EXPECT_EQ(Admin->Json("/submits").size(), 1u);
}

TEST_F(SimFaults, CloseFaultDropsTheConnection) {
  Fault({{"mapping", "sender"}, {"close", true}});
  EXPECT_EQ(Poll().Status, 0);  // no complete answer
  EXPECT_EQ(Poll().Status, 200);
  EXPECT_NE(Simulator().Output().find("fault: connection closed"), std::string::npos);
}

TEST_F(SimFaults, RawBodiesAreDeliveredVerbatimAndResetClearsFaults) {
  // The body is deliberately not well-formed, so it can only arrive unchanged if nobody parses or
  // rebuilds it.
  ASSERT_EQ(Admin->PostJson("/raw", {{"body", "<?xml version=\"1.0\"?><broken"}}).Status, 200);
  EXPECT_EQ(Poll().Body, "<?xml version=\"1.0\"?><broken");
  // One-shot and recurring faults are pending together, so the reset has to clear both sorts.
  Fault({{"mapping", "sender"}, {"count", 5}, {"status", 500}});
  Fault({{"mapping", "sender"}, {"every", 2}, {"status", 503}});
  Fault({{"mapping", "sender"}, {"every", 3}, {"close", true}});
  ASSERT_EQ(Admin->PostJson("/reset", json::object()).Status, 200);
  // Any fault left behind would show within six polls: the one-shot fault would hit the first
  // five, the recurring ones requests 2, 4 and 6 or 3 and 6.
  for (int request = 1; request <= 6; ++request) EXPECT_EQ(Poll().Status, 200) << "request " << request;
  EXPECT_TRUE(Admin->Json("/deliveries").empty());
}

// A cut sender answer has put the document in flight on that session: the client saw only part
// of it, and gets it again once the redelivery time has run out.
TEST_F(SimFaults, CutAfterHandlingOnTheSenderDeliversThenRedelivers) {
  ASSERT_EQ(Admin->PostJson("/mo", {{"msisdn", "1"}, {"text", "cut short"}}).Status, 200);
  Fault({{"mapping", "sender"}, {"cut", true}});
  // Taken before the poll, so the document goes in flight later than this and the lower bound of
  // 300 ms further down holds.
  const auto cutAt = std::chrono::steady_clock::now();
  const TWatched cut = WatchPoll();
  EXPECT_FALSE(cut.Complete);
  EXPECT_EQ(cut.Status, 200);
  EXPECT_FALSE(cut.Received.empty());
  // Promised is the full length of the document, so this proves that a real part of it is missing.
  EXPECT_LT(cut.Received.size(), cut.Promised);
  EXPECT_NE(Simulator().Output().find("fault: cut after handling"), std::string::npos);

  json delivery = OnlyDelivery();
  // The cut does not undo the delivery: the document counts as delivered once and belongs to
  // session 1 although the client never got all of it.
  EXPECT_EQ(delivery["delivered"], 1);
  EXPECT_EQ(delivery["session"], 1);
  EXPECT_EQ(delivery["in_flight"], true);
  EXPECT_EQ(delivery["confirmed"], false);

  TReply again;
  // An empty 200 means the document is still in flight, so polling goes on every 20 ms, for 3 s at
  // most.
  while (again.Body.empty() && std::chrono::steady_clock::now() - cutAt < 3s) {
    again = Poll();
    ASSERT_EQ(again.Status, 200);
    if (again.Body.empty()) std::this_thread::sleep_for(20ms);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - cutAt, 300ms);
  // The same length and the same leading bytes show that the document is sent again as it was, not
  // built anew.
  EXPECT_EQ(again.Body.size(), cut.Promised);
  EXPECT_EQ(again.Body.compare(0, cut.Received.size(), cut.Received), 0);
  EXPECT_NE(again.Body.find("cut short"), std::string::npos);
  EXPECT_EQ(OnlyDelivery()["delivered"], 2);

  EXPECT_EQ(Confirm().Status, 200);
  delivery = OnlyDelivery();
  EXPECT_EQ(delivery["confirmed"], true);
  EXPECT_EQ(delivery["in_flight"], false);
}

TEST_F(SimFaults, CutAfterHandlingOnTheConfirmerStillConfirms) {
  ASSERT_EQ(Admin->PostJson("/mo", {{"msisdn", "1"}, {"text", "done"}}).Status, 200);
  ASSERT_NE(Poll().Body.find("done"), std::string::npos);
  Fault({{"mapping", "confirmer"}, {"cut", true}});
  // The client sees a failure, yet the confirmation has taken effect, as the delivery list shows.
  EXPECT_EQ(Confirm().Status, 0);
  const json delivery = OnlyDelivery();
  EXPECT_EQ(delivery["delivered"], 1);
  EXPECT_EQ(delivery["confirmed"], true);
  EXPECT_EQ(delivery["in_flight"], false);
}

TEST_F(SimFaults, CutAfterHandlingOnTheReceiverStillAccepts) {
  Fault({{"mapping", "receiver"}, {"cut", true}});
  const TReply reply =
      Gateway->Post("/m2m/receiver", ClientDocument("APP1", "APP1:7", "none", "", TextSubmit("x", "111")));
  EXPECT_EQ(reply.Status, 0);
  // The submit is on record although its sender got no complete answer, so a client that repeats
  // the POST would be sending something already accepted.
  const json submits = Admin->Json("/submits");
  ASSERT_EQ(submits.size(), 1u);
  EXPECT_EQ(submits[0]["from_id"], "APP1:7");
  EXPECT_EQ(Admin->Json("/requests").size(), 1u);
}

// An empty poll has no body to cut: a short one is promised and never sent.
TEST_F(SimFaults, RecurringCutOfAnEmptyPollStillFails) {
  Fault({{"mapping", "sender"}, {"every", 2}, {"cut", true}});
  // Requests 1 and 3 complete and promise no body; 2 and 4 promise one and break off. The status
  // is 200 each time because the headers arrive before the break.
  for (int request = 1; request <= 4; ++request) {
    SCOPED_TRACE("request " + std::to_string(request));
    const TWatched watched = WatchPoll();
    EXPECT_EQ(watched.Complete, request % 2 == 1);
    EXPECT_EQ(watched.Status, 200);
    EXPECT_EQ(watched.Promised > 0, request % 2 == 0);
    EXPECT_TRUE(watched.Received.empty());
  }
  EXPECT_TRUE(Admin->Json("/deliveries").empty());
}

TEST_F(SimFaults, RefusesBadFaultForms) {
  // In order: a period together with a count, a period below 2, one above 100000, a period given
  // as text, a fractional one, a cut that is false, a cut given as text, and two actions in one
  // fault.
  const std::vector<json> refused = {
      {{"mapping", "sender"}, {"every", 3}, {"count", 1}, {"status", 503}},
      {{"mapping", "sender"}, {"every", 1}, {"status", 503}},
      {{"mapping", "sender"}, {"every", 100001}, {"status", 503}},
      {{"mapping", "sender"}, {"every", "3"}, {"status", 503}},
      {{"mapping", "sender"}, {"every", 2.5}, {"status", 503}},
      {{"mapping", "sender"}, {"cut", false}},
      {{"mapping", "sender"}, {"cut", "true"}},
      {{"mapping", "sender"}, {"every", 2}, {"cut", true}, {"status", 503}},
  };
  for (const auto& body : refused) EXPECT_EQ(Admin->PostJson("/faults", body).Status, 400) << body.dump();
  // A refused form must leave nothing behind: a period of 2 or 3 that had been stored would hit
  // one of these three polls.
  for (int request = 1; request <= 3; ++request) EXPECT_EQ(Poll().Status, 200) << "request " << request;
  // The upper limit itself is still accepted.
  EXPECT_EQ(Admin->PostJson("/faults", {{"mapping", "sender"}, {"every", 100000}, {"cut", true}}).Status,
            200);
}

// Which requests of a run of sender polls the posted faults hit.
struct TScheduleCase {
  // Also becomes the suffix of the test's name, so it must be unique and made of letters and
  // digits, as GoogleTest requires.
  const char* Name;
  std::vector<std::pair<int, json>> Posts;  // each posted just before the request of that number
  std::string Expected;  // per request: '.' plain, S 503, T 502, O 418, B the fault body, C no answer
};

// GoogleTest finds this overload through argument-dependent lookup; without it, a failure would
// print the raw bytes of the struct.
void PrintTo(const TScheduleCase& schedule, std::ostream* out) {
  *out << schedule.Name;
}

// Takes over the configuration and helpers of SimFaults; TEST_P needs the parameter interface on
// top of them.
class SimFaultSchedule : public SimFaults, public ::testing::WithParamInterface<TScheduleCase> {};

// Turns a reply into one letter of the schedule. Status 0 stands for no complete answer. No
// expected schedule contains '?', so an unforeseen reply fails the comparison and shows its
// position.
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
  // The length of the expected string sets the number of polls, counted from 1.
  for (int request = 1; request <= static_cast<int>(schedule.Expected.size()); ++request) {
    // Faults due before the same request are posted in list order, which decides who wins when
    // their turns meet.
    for (const auto& [before, fault] : schedule.Posts)
      if (before == request) Fault(fault);
    outcomes += Outcome(Poll());
    EXPECT_EQ(Confirm().Status, 200) << "the confirmer is neither hit nor counted";
  }
  EXPECT_EQ(outcomes, schedule.Expected);
}

const json kEvery3Status503 = {{"mapping", "sender"}, {"every", 3}, {"status", 503}};
const json kEvery4Body = {{"mapping", "sender"}, {"every", 4}, {"body", "<b/>"}};

// Periods 3 and 4 hit requests 3, 6, 9, 12 and 4, 8, 12; at 12 the one posted first wins, S in the
// first case and B in the second. In the third, one-shot faults take requests 6, 8 and 9, yet the
// turns stay where they were and S returns at 12, not earlier. In the fourth, the 502 posted
// before request 5 replaces the 503 and counts from there: 5, 6, 7, so T falls on 7 and 10, where
// the old period would have hit 6 and 9.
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
