/*
 * Checks two text helpers: one cuts a list at a separator into trimmed, non-empty views, the other
 * strips blanks from both ends and leaves other white space alone.
 */
#include "components/Convert.h"

#include <gtest/gtest.h>

TEST(ListItems, SplitsTrimsAndLeavesOutEmptyItems) {
  struct Case {
    const char* text;
    std::vector<std::string_view> items;
  };
  const Case cases[] = {
      {"", {}},
      {" ;\t; ", {}},
      {"111", {"111"}},
      {"111; 222;;", {"111", "222"}},
      {";\r\n+4711 \n;1 2", {"+4711", "1 2"}},  // controls trimmed at both ends, inner spaces kept
      {"\xA0x\xA0", {"\xA0x\xA0"}},             // an 8-bit character is not a control
  };
  for (const Case& c : cases) EXPECT_EQ(ListItems(c.text, ';'), c.items) << '"' << c.text << '"';
}

TEST(Convert, TrimSpacesRemovesOnlySpaces) {
  EXPECT_EQ(TrimSpaces("  +49 170 1234  "), "+49 170 1234");
  EXPECT_EQ(TrimSpaces("    "), "");
  EXPECT_EQ(TrimSpaces(""), "");
  // The tab stops the trimming on the left; the blank on the right still goes.
  EXPECT_EQ(TrimSpaces("\tx "), "\tx");
  EXPECT_EQ(TrimSpaces(" x\r\n"), "x\r\n");
}
