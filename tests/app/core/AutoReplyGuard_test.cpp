/*
 * Runs one guard through a timed list of calls and checks each verdict, since an answer depends on
 * the calls before it.
 */
#include "app/core/AutoReplyGuard.h"

#include <gtest/gtest.h>

TEST(AutoReplyGuard, AnswersANumberAtMostMaxTimesPerWindowAndReportsASkipOnce) {
  TM2MAutoReplyGuard guard;
  guard.Configure(2, 1);  // two replies per minute
  using V = TM2MAutoReplyGuard;
  const std::pair<const char*, uint32_t> calls[] = {{"A", 0},  {"A", 10},    {"B", 20},    {"A", 30},
                                                    {"A", 40}, {"A", 60000}, {"A", 60010}, {"A", 60020}};
  // The reply at 0 no longer counts at 60000, so A is answered again and its next skip is reported
  // afresh.
  const V::TVerdict expected[] = {V::arAnswer,      V::arAnswer, V::arAnswer, V::arSkipReport,
                                  V::arSkipQuietly, V::arAnswer, V::arAnswer, V::arSkipReport};
  for (size_t i = 0; i < std::size(calls); ++i)
    EXPECT_EQ(guard.Check(calls[i].first, calls[i].second), expected[i]) << i;
}
