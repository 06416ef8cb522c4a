/*
 * Checks the lookup of values in a list of KEY=value lines: as text, as integers with a default,
 * and as per-session settings.
 */
#include "components/Params.h"

#include <gtest/gtest.h>

TEST(Params, LookupIgnoresCaseAndTheFirstLineWins) {
  // The key is the whole part before the first equals sign, so HOSTX does not match HOST and A
  // yields b=c. A line without an equals sign gives an empty value, like a missing key.
  const TStringList params = {"host=gw:80", "HOST=other:81", "EMPTY=", "noequals", "A=b=c", "HOSTX=no"};
  EXPECT_EQ(ParamValue(params, "HOST"), "gw:80");
  EXPECT_EQ(ParamValue(params, "Host"), "gw:80");
  EXPECT_EQ(ParamValue(params, "EMPTY"), "");
  EXPECT_EQ(ParamValue(params, "A"), "b=c");
  EXPECT_EQ(ParamValue(params, "MISSING"), "");
  EXPECT_EQ(ParamValue(params, "noequals"), "");
}

TEST(Params, IntegersFallBackToTheDefault) {
  // Blanks around the number and one sign are accepted, but 12abc, +-5 and a lone + are not.
  // 99999999999 does not fit in 32 bits and gives the default too.
  const TStringList params = {"A=12",          "B=-3",  "C=abc", "D=",    "E=12abc",
                              "F=99999999999", "G= 7 ", "H=+4",  "I=+-5", "J=+"};
  const std::pair<const char*, int32_t> cases[] = {{"A", 12}, {"B", -3}, {"C", 5}, {"D", 5},
                                                   {"E", 5},  {"F", 5},  {"G", 7}, {"H", 4},
                                                   {"I", 5},  {"J", 5},  {"Z", 5}};
  for (const auto& [key, expected] : cases) EXPECT_EQ(ParamInteger(params, key, 5), expected) << key;
}

TEST(Params, PerSessionValuesCascadeToLaterSessions) {
  // Session 3 has no TIMESLOT entry of its own, so it takes 2000 from _2, while session 1 stays at
  // the unnumbered 500.
  const TStringList params = {"SENDER_SESSION_TIMESLOT=500", "SENDER_SESSION_TIMESLOT_2=2000",
                              "SENDER_SESSION_START_LIMIT_2=5", "SENDER_SESSION_START_LIMIT_4=x"};
  EXPECT_EQ(ParamCascade(params, "SENDER_SESSION_TIMESLOT", 1, 1000), 500);
  EXPECT_EQ(ParamCascade(params, "SENDER_SESSION_TIMESLOT", 2, 1000), 2000);
  EXPECT_EQ(ParamCascade(params, "SENDER_SESSION_TIMESLOT", 3, 1000), 2000);
  EXPECT_EQ(ParamCascade(params, "SENDER_SESSION_START_LIMIT", 1, 0), 0);
  EXPECT_EQ(ParamCascade(params, "SENDER_SESSION_START_LIMIT", 3, 0), 5);
  // A per-session entry that is not a number keeps the value so far.
  EXPECT_EQ(ParamCascade(params, "SENDER_SESSION_START_LIMIT", 4, 0), 5);
}
