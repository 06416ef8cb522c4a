#include "components/VisibleText.h"

#include <gtest/gtest.h>

#include "components/CodePage.h"

TEST(VisibleText, ControlCharactersAreWrittenVisibly) {
  struct Case {
    std::string text, line, block;
  };
  const Case cases[] = {
      {"plain text, caf\xE9 \x80 \\x1B", "plain text, caf\xE9 \x80 \\x1B", "plain text, caf\xE9 \x80 \\x1B"},
      {"a\x1B]0;title\x07z", "a\\x1B]0;title\\x07z", "a\\x1B]0;title\\x07z"},
      {"one\r\ntwo\nthree\tfour", "one\\x0D\\x0Atwo\\x0Athree\\x09four", "one\r\ntwo\nthree\tfour"},
      // A lone carriage return would overwrite the line it is on.
      {"ok\rFAKE", "ok\\x0DFAKE", "ok\\x0DFAKE"},
      {std::string("a\0b\x7F", 4), "a\\x00b\\x7F", "a\\x00b\\x7F"},
      // The code page's bytes without a character (windows-1252: 0x81) are C1 controls; in a
      // block of UTF-8, U+009B is the one-character form of the terminal's command introducer.
      {"\x81x", "\\x81x", "\x81x"},
      {"\xC2\x9B"
       "2J \xC2\xA0",
       "\xC2\x9B"
       "2J \xC2\xA0",
       "\\u009B2J \xC2\xA0"},
      {"", "", ""},
  };
  ASSERT_EQ(CodePageName(), "WINDOWS-1252");
  for (const Case& c : cases) {
    EXPECT_EQ(VisibleLine(c.text), c.line) << c.text;
    EXPECT_EQ(VisibleBlock(c.text), c.block) << c.text;
  }
}
