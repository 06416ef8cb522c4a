/*
 * Keeps terminal output as lines plus a cursor column, and works out the edit that takes a text
 * control from one set of lines to the next. TTerminalScreen::Update changes the lines: whole
 * lines go through AppendTerminalLine, loose characters through TerminalPutChars, which hands runs
 * of ordinary ones to WriteRun. TerminalEdit only compares, so its caller needs the lines from
 * before the update and the count Update returned. JoinedLength must count exactly the characters
 * JoinFrom writes, or the offsets go wrong.
 */
#include "components/TerminalText.h"

#include <algorithm>

namespace {

// Characters of the lines from..to joined with one-character breaks.
size_t JoinedLength(const std::vector<std::string>& lines, size_t from, size_t to) {
  // Without this exit an empty range would make to - from - 1 wrap around to a huge size_t.
  if (from >= to) return 0;
  size_t length = to - from - 1;
  for (size_t i = from; i < to; ++i) length += lines[i].size();
  return length;
}

std::string JoinFrom(const std::vector<std::string>& lines, size_t from) {
  std::string text;
  text.reserve(JoinedLength(lines, from, lines.size()));
  for (size_t i = from; i < lines.size(); ++i) {
    if (i > from) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace

std::string JoinTerminalLines(const std::vector<std::string>& lines) {
  return JoinFrom(lines, 0);
}

// From a, bc, d with dropped 1 to bc, e: DropChars is 2 for a and its break, bc is kept, TailFrom
// is 3, TailLength 1 and TailText "e". TailFrom counts from after the front cut.
TTerminalEdit TerminalEdit(const std::vector<std::string>& oldLines, size_t dropped,
                           const std::vector<std::string>& newLines) {
  TTerminalEdit edit;
  dropped = std::min(dropped, oldLines.size());
  // Every dropped line goes with the break after it; when all go there is none after the last.
  if (dropped > 0) edit.DropChars = JoinedLength(oldLines, 0, dropped) + (dropped < oldLines.size() ? 1 : 0);

  const size_t restCount = oldLines.size() - dropped;
  const size_t restLength = JoinedLength(oldLines, dropped, oldLines.size());
  size_t kept = 0;
  size_t keptLength = 0;  // start of line `kept` in what remains
  while (kept < restCount && kept < newLines.size() && oldLines[dropped + kept] == newLines[kept]) {
    keptLength += oldLines[dropped + kept].size() + 1;
    ++kept;
  }

  if (kept < restCount) {
    if (kept < newLines.size()) {
      edit.TailFrom = keptLength;
      edit.TailText = JoinFrom(newLines, kept);
    } else {
      // The new text ends with the kept lines: the break before the first old line goes too.
      edit.TailFrom = kept > 0 ? keptLength - 1 : 0;
    }
    edit.TailLength = restLength - edit.TailFrom;
  } else {
    edit.TailFrom = restLength;
    // The added lines need a break in front only when a kept line precedes them.
    if (kept < newLines.size()) edit.TailText = (kept > 0 ? "\n" : "") + JoinFrom(newLines, kept);
  }
  return edit;
}

namespace {

bool IsTerminalControl(char c) {
  return c == '\b' || c == '\n' || c == '\r';
}

// Ordinary characters written at the cursor: they overwrite what they cover and extend the line
// where they go past its end (padded with spaces up to the cursor first).
void WriteRun(std::string_view aRun, std::vector<std::string>& aLines, int& aColumn) {
  if (aLines.empty()) aLines.emplace_back();
  std::string& line = aLines.back();
  const size_t at = static_cast<size_t>(aColumn);
  if (line.size() < at) line.resize(at, ' ');
  // The count is limited to what is left of the line: XYZ at column 2 of abcd replaces cd and
  // gives abXYZ.
  line.replace(at, std::min(aRun.size(), line.size() - at), aRun);
  aColumn += static_cast<int>(aRun.size());
}

}  // namespace

void TerminalPutChar(char aChar, std::vector<std::string>& aLines, int& aColumn) {
  if (aLines.empty()) aLines.emplace_back();
  switch (aChar) {
    case '\b':
      if (aColumn > 0) --aColumn;
      break;
    case '\n':
      aLines.emplace_back(static_cast<size_t>(aColumn), ' ');
      break;
    case '\r':
      aColumn = 0;
      break;
    default:
      WriteRun(std::string_view(&aChar, 1), aLines, aColumn);
      break;
  }
}

void TerminalPutChars(std::string_view aChars, std::vector<std::string>& aLines, int& aColumn) {
  size_t i = 0;
  while (i < aChars.size()) {
    if (IsTerminalControl(aChars[i])) {
      TerminalPutChar(aChars[i++], aLines, aColumn);
      continue;
    }
    size_t end = i + 1;
    while (end < aChars.size() && !IsTerminalControl(aChars[end])) ++end;
    WriteRun(aChars.substr(i, end - i), aLines, aColumn);
    i = end;
  }
}

void AppendTerminalLine(std::vector<std::string>& aLines, std::string_view aText) {
  size_t start = 0;
  for (size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] != '\r' && aText[i] != '\n') continue;
    aLines.emplace_back(aText.substr(start, i - start));
    // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
    if (aText[i] == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Runs even when nothing is left: "a\n" gives a and an empty line, an empty text one empty line.
  aLines.emplace_back(aText.substr(start));
}

size_t TTerminalScreen::Update(const std::vector<std::string>& aLines, std::string_view aChars,
                               int maxLines) {
  for (const std::string& line : aLines) {
    AppendTerminalLine(Lines, line);
    Column = 0;
    LineAdded = true;
  }

  const size_t limit = static_cast<size_t>(std::max(maxLines, 0));
  size_t trimmed = 0;
  if (Lines.size() > limit) {
    trimmed = Lines.size() - limit;
    Lines.erase(Lines.begin(), Lines.begin() + static_cast<std::ptrdiff_t>(trimmed));
  }

  if (!aChars.empty()) {
    // The flag may come from an earlier update; adding the whole line also set Column to 0, so the
    // new line starts unpadded.
    if (LineAdded) Lines.emplace_back();
    LineAdded = false;
    TerminalPutChars(aChars, Lines, Column);
  }
  return trimmed;
}

size_t TTerminalScreen::CursorOffset() const {
  const size_t column = static_cast<size_t>(Column);
  // Also covers an empty vector, where size() - 1 would wrap.
  if (Lines.size() <= 1) return column;
  return JoinedLength(Lines, 0, Lines.size() - 1) + 1 + column;
}
