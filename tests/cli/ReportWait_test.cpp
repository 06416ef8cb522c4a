#include "cli/ReportWait.h"

#include <gtest/gtest.h>

using ReportWait::TOutcome;

TEST(ReportWait, WhatAStatusMeansForEachReportRequest) {
  enum { failures = 1, init = 2, boundary = 3, all = 4 };
  const std::string sent = TM2MReportTracker::kSent;
  struct Case {
    int request;
    std::string status;
    TOutcome running, over;  // while the wait runs, and once its time is up
  };
  const Case cases[] = {
      // Only failures come: silence is success once the time is up, never before.
      {failures, sent, TOutcome::Pending, TOutcome::Accepted},
      {failures, "undeliverable", TOutcome::Failed, TOutcome::Failed},
      {failures, "accepted", TOutcome::Pending, TOutcome::Accepted},
      // The first report ends the wait.
      {init, sent, TOutcome::Pending, TOutcome::Pending},
      {init, "accepted", TOutcome::Accepted, TOutcome::Accepted},
      {init, "rejected", TOutcome::Failed, TOutcome::Failed},
      // "accepted" and "postponed" are on the way to a final report.
      {boundary, "accepted", TOutcome::Pending, TOutcome::Pending},
      {all, "postponed", TOutcome::Pending, TOutcome::Pending},
      {all, "accepted-final", TOutcome::Accepted, TOutcome::Accepted},
      {all, "delivered", TOutcome::Delivered, TOutcome::Delivered},
      {all, "denied", TOutcome::Failed, TOutcome::Failed},
      {boundary, sent, TOutcome::Pending, TOutcome::Pending},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportWait::OutcomeOf(c.request, c.status, false), c.running) << c.request << " " << c.status;
    EXPECT_EQ(ReportWait::OutcomeOf(c.request, c.status, true), c.over) << c.request << " " << c.status;
  }
}

TEST(ReportWait, TheSummaryCountsEveryCopyAndRecipientAndGivesTheExitStatus) {
  const std::vector<TM2MReportTracker::TRow> rows = {{"A", 0, "111", "delivered", ""},
                                                     {"A", 0, "222", "undeliverable", ""},
                                                     {"B", 0, "111", "accepted", ""}};
  const auto running = ReportWait::Summarize(4, rows, false);
  EXPECT_EQ(running.Line(), "Summary: sent 3, delivered 1, accepted 0, failed 1, pending 1");
  EXPECT_FALSE(running.Complete());
  EXPECT_EQ(running.ExitStatus(), 1);
  const auto done = ReportWait::Summarize(4, {rows[0]}, true);
  EXPECT_TRUE(done.Complete());
  EXPECT_EQ(done.ExitStatus(), 0);
  EXPECT_EQ(ReportWait::Summarize(4, {rows[0], rows[1]}, true).ExitStatus(), 1);
  // A pending copy of an earlier run neither counts nor keeps the wait open.
  TM2MReportTracker::TRow earlier{"OLD", 0, "111", "accepted", "", true};
  const auto withEarlier = ReportWait::Summarize(4, {rows[0], earlier}, false);
  EXPECT_EQ(withEarlier.Line(), "Summary: sent 1, delivered 1, accepted 0, failed 0, pending 0");
  EXPECT_TRUE(withEarlier.Complete());
}
