#include "cli/Console.h"

#include <mutex>

namespace {
std::mutex gConsoleLock;
}  // namespace

void TConsoleSink::AddLine(const std::string& aText) {
  Write(aText + "\n");
}

void TConsoleSink::AddChars(const std::string& aText) {
  Write(aText);
}

void TConsoleSink::Write(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  std::lock_guard<std::mutex> guard(gConsoleLock);
  std::fwrite(out.data(), 1, out.size(), Stream);
  std::fflush(Stream);
}
