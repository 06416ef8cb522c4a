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

TEST(ReportTracker, TheOldestCopiesGoWhenFull) {
  TM2MReportTracker tracker(2);
  const uint64_t before = tracker.Version();
  for (const char* id : {"A", "B", "C"}) tracker.AddCopy(id, "1", 0);
  EXPECT_EQ(Statuses(tracker), (std::vector<std::string>{"B/1=sent", "C/1=sent"}));
  EXPECT_FALSE(tracker.AddReport("A", "1", "delivered"));
  EXPECT_GT(tracker.Version(), before);
}
