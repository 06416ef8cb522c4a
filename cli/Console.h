#pragma once

#include <cstdio>
#include <string>

#include "components/LogTerm.h"

// A log's view on a console stream: the texts as they come, line breaks in the console's form.
// Safe for any thread; the two consoles of the program take turns.
class TConsoleSink : public TTerminalSink {
 public:
  explicit TConsoleSink(std::FILE* stream) : Stream(stream) {}
  void AddLine(const std::string& aText) override;
  void AddChars(const std::string& aText) override;

 private:
  void Write(const std::string& text);
  std::FILE* Stream;
};
