#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The text of a terminal view as plain data, apart from any widget: the lines it shows, the
// cursor's column in the last line, the character processing and the edit that brings a text
// control showing the old lines up to date. The view (gui/Terminal.h) runs it on the
// user-interface thread.
//
// A text control here counts one character for every line break, so the lines a, bc read as
// the text "a\nbc" and the cursor after c sits at offset 4.

// What turns the text of the old lines into that of the new ones: first DropChars characters
// go from the front (whole lines with their breaks), then everything from TailFrom to the end of
// what remains is replaced by TailText. Lines that stay as they were are left alone, so a
// control that applies the edit lays out only the lines that changed.
struct TTerminalEdit {
  size_t DropChars = 0;
  size_t TailFrom = 0;
  size_t TailLength = 0;  // characters from TailFrom to the end that TailText replaces
  std::string TailText;

  bool Changed() const { return DropChars > 0 || TailLength > 0 || !TailText.empty(); }
};

// The edit from oldLines to newLines, where newLines continue oldLines without their first
// `dropped` lines: the lines both have in common from there on are kept.
TTerminalEdit TerminalEdit(const std::vector<std::string>& oldLines, size_t dropped,
                           const std::vector<std::string>& newLines);

// The lines with one-character breaks between them, as a text control holds them.
std::string JoinTerminalLines(const std::vector<std::string>& lines);

// One character applied to the lines at the cursor column:
//   backspace (8)         the cursor moves one column left, if it can; nothing is erased
//   line feed (10)        a new line of Column spaces: the cursor keeps its column
//   carriage return (13)  the cursor goes to column 0
//   anything else         overwrites the character at the cursor (the line is padded with spaces
//                         up to it first), and the cursor moves one column right
// Lines that are empty get an empty line first.
void TerminalPutChar(char aChar, std::vector<std::string>& aLines, int& aColumn);
// TerminalPutChar for each character in turn; runs of ordinary characters are written at once.
void TerminalPutChars(std::string_view aChars, std::vector<std::string>& aLines, int& aColumn);

// Appends a whole line. A text that carries line breaks (CR LF, LF or CR) is several lines, as
// a text control would show it.
void AppendTerminalLine(std::vector<std::string>& aLines, std::string_view aText);

class TTerminalScreen {
 public:
  std::vector<std::string> Lines;
  // The cursor's column in the last line, from 0.
  int Column = 0;
  // True when the last thing shown was a whole line: the next characters start a line of their own.
  bool LineAdded = false;

  // One update: the whole lines are appended (the cursor goes to column 0 of the last one), the
  // lines beyond maxLines are dropped from the front, then the characters are applied, after a
  // new empty line when the last thing shown was a whole line. Lines the characters add stay
  // until the next update trims them. Returns how many lines were dropped from the front of the
  // lines before the update followed by the whole lines (TerminalEdit takes that count; summed
  // over several updates it still counts from the front of the lines before the first).
  size_t Update(const std::vector<std::string>& aLines, std::string_view aChars, int maxLines);

  // The cursor as an offset in the joined text: Column plus the lengths of the lines before the
  // last, each with its break.
  size_t CursorOffset() const;
};
