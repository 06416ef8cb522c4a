#include "components/VisibleText.h"

#include <gtest/gtest.h>

TEST(VisibleText, ControlCharactersAreWrittenVisibly) {
  struct Case {
    std::string text, line, block;
  };
  const Case cases[] = {
      {"plain text, caf\xC3\xA9 \xE2\x82\xAC \\x1B", "plain text, caf\xC3\xA9 \xE2\x82\xAC \\x1B",
       "plain text, caf\xC3\xA9 \xE2\x82\xAC \\x1B"},
      // Cyrillic has continuation bytes of the C1 range (\xD1\x81): they are not controls.
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"a\x1B]0;title\x07z", "a\\x1B]0;title\\x07z", "a\\x1B]0;title\\x07z"},
      {"one\r\ntwo\nthree\tfour", "one\\x0D\\x0Atwo\\x0Athree\\x09four", "one\r\ntwo\nthree\tfour"},
      // A lone carriage return would overwrite the line it is on.
      {"ok\rFAKE", "ok\\x0DFAKE", "ok\\x0DFAKE"},
      {std::string("a\0b\x7F", 4), "a\\x00b\\x7F", "a\\x00b\\x7F"},
      // U+009B is the one-character form of the terminal's command introducer; U+00A0 is a space.
      {"\xC2\x9B"
       "2J \xC2\xA0",
       "\\u009B2J \xC2\xA0", "\\u009B2J \xC2\xA0"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VisibleLine(c.text), c.line) << c.text;
    EXPECT_EQ(VisibleBlock(c.text), c.block) << c.text;
  }
}
