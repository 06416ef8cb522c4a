#pragma once

#include <cstdio>
#include <string>

#include "components/LogTerm.h"

// A log's view on a console stream: the texts as they come, line breaks in the console's form.
// Safe for any thread; the two consoles of the program take turns, and a progress line shown on
// the terminal (ShowProgress) is taken away before a log line is written and drawn again after
// it, so that the two never run into each other. A text from one writer that ends in the
// middle of a line (the client log breaks its lines before its next text, not after) is ended
// before another writer's text, so that the program's own lines always start a line.
//
// The logs hand over text in the code page; the console gets UTF-8.
class TConsoleSink : public TTerminalSink {
 public:
  explicit TConsoleSink(std::FILE* stream) : Stream(stream) {}
  void AddLine(const std::string& aText) override;
  void AddChars(const std::string& aText) override;

  // Writes UTF-8 text to a stream as a log view does; any thread.
  static void Print(std::FILE* stream, const std::string& text);
  // The progress line at the bottom of the terminal on standard error; empty takes it away.
  // Nothing is shown when standard error is not a terminal.
  static void ShowProgress(const std::string& text);

 private:
  // Writes for a writer (a sink, or the stream itself for Print).
  static void Write(const void* writer, std::FILE* stream, const std::string& text);

  std::FILE* Stream;
};
