#include "components/TerminalText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using TLines = std::vector<std::string>;

// The edit applied as a text control applies it.
std::string Apply(std::string text, const TTerminalEdit& edit) {
  EXPECT_LE(edit.DropChars, text.size());
  text.erase(0, edit.DropChars);
  EXPECT_EQ(edit.TailFrom + edit.TailLength, text.size()) << "the tail reaches the end";
  text.replace(edit.TailFrom, edit.TailLength, edit.TailText);
  return text;
}

}  // namespace

TEST(TerminalEdit, TurnsTheOldTextIntoTheNewTouchingOnlyWhatChanged) {
  struct Case {
    const char* name;
    TLines before;
    size_t dropped;
    TLines after;
    size_t untouched;  // characters of the old text after the drop that the tail edit leaves alone
  };
  const Case cases[] = {
      {"nothing changed", {"a", "b"}, 0, {"a", "b"}, 3},
      {"lines appended", {"a", "b"}, 0, {"a", "b", "c", "d"}, 3},
      {"last line extended", {"a", "bc"}, 0, {"a", "bcd"}, 2},
      {"front dropped, lines appended", {"a", "b", "c"}, 2, {"c", "d"}, 1},
      {"front dropped, last line changed", {"a", "b", "c"}, 1, {"b", "cX"}, 2},
      {"every old line dropped", {"a", "b"}, 2, {"x"}, 0},
      {"more dropped than there were", {"a"}, 3, {"y", "z"}, 0},
      {"from no lines", {}, 0, {"x", "y"}, 0},
      {"one empty line kept", {""}, 0, {"", "x"}, 0},
      {"a line in the middle changed", {"a", "b", "c"}, 0, {"a", "X", "c"}, 2},
      {"new text ends earlier", {"a", "b", "c"}, 0, {"a"}, 1},
      {"new text empty", {"a", "b"}, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TTerminalEdit edit = TerminalEdit(c.before, c.dropped, c.after);
    EXPECT_EQ(Apply(JoinTerminalLines(c.before), edit), JoinTerminalLines(c.after));
    EXPECT_EQ(edit.TailFrom, c.untouched);
    EXPECT_EQ(edit.Changed(), JoinTerminalLines(c.before) != JoinTerminalLines(c.after));
  }
}

TEST(TerminalPutChars, WritesLikeOneCharacterAfterAnother) {
  std::mt19937 random(777);
  const char alphabet[] = {'a', 'b', 'c', 'd', '\n', '\r', '\b', '\t'};
  for (int round = 0; round < 2000; ++round) {
    TLines start(random() % 3);
    for (std::string& line : start) line.assign(random() % 6, 'x');
    int startColumn = static_cast<int>(random() % 8);
    std::string chars(random() % 16, ' ');
    for (char& c : chars) c = alphabet[random() % sizeof alphabet];

    TLines oneByOne = start, atOnce = start;
    int oneByOneColumn = startColumn, atOnceColumn = startColumn;
    for (const char c : chars) TerminalPutChar(c, oneByOne, oneByOneColumn);
    TerminalPutChars(chars, atOnce, atOnceColumn);
    ASSERT_EQ(atOnce, oneByOne) << "round " << round;
    ASSERT_EQ(atOnceColumn, oneByOneColumn) << "round " << round;
  }
}

// Random updates of whole lines and characters (breaks, backspaces, carriage returns among
// them) with a small bound, one to three of them between two edits of a text that follows the
// screen: the edit made from the lines dropped in all of them brings the text up to date, and the
// cursor offset points into it.
TEST(TerminalScreen, UpdatesThenOneEditBringTheShownTextUpToDate) {
  std::mt19937 random(12345);
  const char alphabet[] = {'a', 'b', 'c', ' ', '\n', '\r', '\b', '\t'};
  for (int maxLines : {0, 1, 3, 8}) {
    SCOPED_TRACE(maxLines);
    TTerminalScreen screen;
    std::string shown;
    for (int round = 0; round < 300; ++round) {
      const TLines before = screen.Lines;
      size_t dropped = 0;
      std::string chars;
      for (int n = 1 + random() % 3; n > 0; --n) {
        TLines lines(random() % 3);
        for (std::string& line : lines) {
          line.assign(random() % 4, 'L');
          if (random() % 4 == 0) line += "\r\nM";
        }
        chars.assign(random() % 12, ' ');
        for (char& c : chars) c = alphabet[random() % sizeof alphabet];
        dropped += screen.Update(lines, chars, maxLines);
      }

      shown = Apply(shown, TerminalEdit(before, dropped, screen.Lines));
      ASSERT_EQ(shown, JoinTerminalLines(screen.Lines)) << "round " << round;
      if (chars.empty()) {
        ASSERT_LE(screen.Lines.size(), static_cast<size_t>(maxLines));
      }
      if (!screen.Lines.empty()) {
        ASSERT_LE(static_cast<size_t>(screen.Column), screen.Lines.back().size());
        ASSERT_LE(screen.CursorOffset(), shown.size());
      }
    }
  }
}
