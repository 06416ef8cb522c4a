#include "components/FailureSpell.h"

#include <gtest/gtest.h>

TEST(FailureSpell, AFailureIsReportedWhenItStartsAndWhenItComesBackAfterASuccess) {
  struct Step {
    const char* what;
    uint64_t successes;  // of the step so far
    bool reported;
  };
  const Step steps[] = {
      {"disk full", 0, true},                           // a spell starts
      {"disk full", 0, false},                          // the same spell
      {"no access", 0, true},                           // another failure within it
      {"no access", 0, false}, {"disk full", 0, true},  // changed back: still news
      {"disk full", 1, true},                           // a success came in between: a new spell
      {"disk full", 1, false}, {"disk full", 5, true},
  };
  TFailureSpell spell;
  for (const Step& s : steps)
    EXPECT_EQ(spell.Failed(s.what, s.successes), s.reported) << s.what << " " << s.successes;
}
