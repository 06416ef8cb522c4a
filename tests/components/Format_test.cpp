/*
 * Pins down what Format returns for the directives used here, which calls make it throw
 * EFormatError, and how it differs from LogTimeStamp under another locale. Numbers must not change
 * with the C locale, while the log date does. The last test switches that process-wide locale, so
 * it has to put the earlier one back.
 */
#include "components/Format.h"

#include <gtest/gtest.h>

#include <clocale>

#include "components/DateTime.h"

TEST(Format, DirectivesOfTheFixedTexts) {
  struct Case {
    std::string pattern;
    std::initializer_list<TFormatArg> args;
    std::string expected;
  };
  // For %x the precision is a minimum of digits: 10 becomes 0A, but 0x1234 keeps all four. For %s
  // it is a maximum, so 24 characters are cut to 20. 2.005 gives 2.00 because the nearest double
  // lies slightly below it.
  const Case cases[] = {
      {"HTTP_%s_%d", {"GET", 3}, "HTTP_GET_3"},
      {"%d", {-42}, "-42"},
      {"%d", {uint32_t{4294967295u}}, "4294967295"},
      {"%d", {static_cast<int32_t>(uint32_t{4294967295u})}, "-1"},
      {"%.2x", {10}, "0A"},
      {"%.2x", {0x1234}, "1234"},
      {"%x", {255}, "FF"},
      {"%.2x", {-1}, "FFFFFFFF"},
      {"%f", {0.0}, "0.00"},
      {"%f", {100.0 / 3}, "33.33"},
      {"%f", {2.005}, "2.00"},
      {"Running %f%%", {12.5}, "Running 12.50%"},
      {"near \"%.20s\"", {"0123456789abcdefghijKLMN"}, "near \"0123456789abcdefghij\""},
      {"m2m%d.log", {2}, "m2m2.log"},
      {"no placeholder", {}, "no placeholder"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.pattern, c.args), c.expected) << c.pattern;
}

TEST(Format, MismatchedOrMissingArgumentsRaise) {
  EXPECT_THROW(Format("%s", {1}), EFormatError);
  EXPECT_THROW(Format("%d", {"x"}), EFormatError);
  EXPECT_THROW(Format("%d %d", {1}), EFormatError);
  EXPECT_THROW(Format("50%", {}), EFormatError);
  EXPECT_THROW(Format("%q", {1}), EFormatError);
  EXPECT_THROW(Format("%.s", {"a"}), EFormatError);
}

TEST(Format, NumbersIgnoreTheLocaleWhileTheLogDateFollowsIt) {
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string previous = setlocale(LC_ALL, nullptr);
  // install-deps generates this locale: a decimal comma and a day.month.year short date.
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  const std::string numbers = Format("%f %d %.2x", {1234.5, 1234567, 255});
  const TDateTime moment = EncodeDateTime({2004, 12, 14, 9, 5, 7, 123});
  const std::string stamp = LogTimeStamp(moment);
  setlocale(LC_ALL, previous.c_str());
  EXPECT_EQ(numbers, "1234.50 1234567 FF");
  EXPECT_EQ(stamp, "14.12.2004 09:05:07.123");
  // The stamp of one millisecond is kept, but not across another millisecond or locale.
  EXPECT_NE(LogTimeStamp(moment), stamp);
  // One millisecond later, so a stamp kept for .123 must not be returned.
  const std::string next = LogTimeStamp(EncodeDateTime({2004, 12, 14, 9, 5, 7, 124}));
  EXPECT_EQ(next.substr(next.size() - 4), ".124");
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  EXPECT_EQ(LogTimeStamp(moment), stamp);
  setlocale(LC_ALL, previous.c_str());
}
