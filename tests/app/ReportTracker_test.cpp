#include "app/ReportTracker.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Statuses(const TM2MReportTracker& tracker) {
  std::vector<std::string> statuses;
  for (const auto& row : tracker.Rows()) statuses.push_back(row.Id + "/" + row.Recipient + "=" + row.Status);
  return statuses;
}

}  // namespace

TEST(ReportTracker, CopiesPerRecipientFollowTheirReports) {
  TM2MReportTracker tracker;
  tracker.AddCopy("A", " 111; 222;;", 1.0);
  tracker.AddCopy("B", "111", 2.0);
  EXPECT_EQ(Statuses(tracker), (std::vector<std::string>{"A/111=sent", "A/222=sent", "B/111=sent"}));
  EXPECT_TRUE(tracker.AddReport("A", "111", "accepted"));
  EXPECT_TRUE(tracker.AddReport("A", "111", "delivered"));
  // Overtaken: the "accepted" that arrives after the "delivered" changes nothing.
  EXPECT_TRUE(tracker.AddReport("A", "222", "undeliverable"));
  EXPECT_TRUE(tracker.AddReport("A", "222", "accepted"));
  EXPECT_FALSE(tracker.AddReport("C", "111", "delivered"));  // not one of ours
  EXPECT_TRUE(tracker.AddReport("B", "333", "accepted"));    // a recipient the copy did not name
  EXPECT_EQ(Statuses(tracker), (std::vector<std::string>{"A/111=delivered", "A/222=undeliverable",
                                                         "B/111=sent", "B/333=accepted"}));
  EXPECT_TRUE(tracker.IsFinal("A"));
  EXPECT_FALSE(tracker.IsFinal("B"));
  EXPECT_FALSE(tracker.IsFinal("C"));
  EXPECT_FALSE(tracker.AllFinal());
  tracker.AddReport("B", "111", "delivered");
  tracker.AddReport("B", "333", "rejected");
  EXPECT_TRUE(tracker.AllFinal());
}

// A late report of a copy from an earlier run (found in the message store) is shown, but this
// run's own copies decide whether everything is final, and an own copy is never replaced by it.
TEST(ReportTracker, CopiesOfEarlierRunsAreShownButDoNotHoldTheRunOpen) {
  TM2MReportTracker tracker;
  tracker.AddCopy("A", "111", 1.0);
  tracker.AddEarlierCopy("OLD", "222", 0.5);
  EXPECT_TRUE(tracker.AddReport("OLD", "222", "accepted"));
  tracker.AddEarlierCopy("A", "999", 1.5);
  EXPECT_EQ(Statuses(tracker), (std::vector<std::string>{"A/111=sent", "OLD/222=accepted"}));
  EXPECT_FALSE(tracker.Rows()[0].Earlier);
  EXPECT_TRUE(tracker.Rows()[1].Earlier);
  EXPECT_FALSE(tracker.AllFinal());
  tracker.AddReport("A", "111", "delivered");
  EXPECT_TRUE(tracker.AllFinal());
}

TEST(ReportTracker, TheOldestCopiesGoWhenFull) {
  TM2MReportTracker tracker(2);
  const uint64_t before = tracker.Version();
  for (const char* id : {"A", "B", "C"}) tracker.AddCopy(id, "1", 0);
  EXPECT_EQ(Statuses(tracker), (std::vector<std::string>{"B/1=sent", "C/1=sent"}));
  EXPECT_FALSE(tracker.AddReport("A", "1", "delivered"));
  EXPECT_GT(tracker.Version(), before);
}

// The parts of a long message are one message to the user: delivered when every part is; a failed
// part fails it and is named; until then it stands where its least advanced part stands.
TEST(ReportTracker, TheRowsOfALongMessageFollowAllOfItsParts) {
  TM2MReportTracker tracker;
  tracker.AddCopy("P1", "111;222", 1.0, {"P1", 1, 3});
  tracker.AddCopy("P2", "111;222", 1.0, {"P1", 2, 3});
  tracker.AddCopy("S", "111", 1.5);
  tracker.AddCopy("P3", "111;222", 1.0, {"P1", 3, 3});
  const auto rows = [&] {
    std::vector<std::string> found;
    for (const auto& row : tracker.Rows())
      found.push_back(row.Id + "/" + row.Recipient + "=" + row.Status + " " + row.Parts);
    return found;
  };
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"P1/111=sent part 1 of 3", "P1/222=sent part 1 of 3", "S/111=sent "}));
  for (const char* id : {"P1", "P2", "P3"}) tracker.AddReport(id, "111", "delivered");
  tracker.AddReport("P1", "222", "delivered");
  tracker.AddReport("P3", "222", "accepted");
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"P1/111=delivered 3 parts", "P1/222=sent part 2 of 3", "S/111=sent "}));
  tracker.AddReport("P2", "222", "undeliverable");
  EXPECT_EQ(rows()[1], "P1/222=undeliverable part 2 of 3");
  EXPECT_TRUE(tracker.IsFinal("P2"));
  EXPECT_FALSE(tracker.IsFinal("P3"));  // each part is tracked as sent
}
