#include "components/Format.h"

#include <gtest/gtest.h>

TEST(Format, DirectivesOfTheFixedTexts) {
  struct Case {
    std::string pattern;
    std::initializer_list<TFormatArg> args;
    std::string expected;
  };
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
