#include "cli/Console.h"

#include <unistd.h>

#include <mutex>

#include "components/CodePage.h"

namespace {

std::mutex gConsoleLock;
std::string gProgress;  // the progress line shown now; empty none

const bool gProgressShown = ::isatty(STDERR_FILENO) != 0;

// "\r" and erase to the end of the line: the progress line goes.
void EraseProgress() {
  if (!gProgress.empty()) std::fputs("\r\033[K", stderr);
}

void DrawProgress() {
  if (!gProgress.empty()) std::fputs(gProgress.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

void TConsoleSink::AddLine(const std::string& aText) {
  Print(Stream, ValidUtf8(aText) + "\n");
}

void TConsoleSink::AddChars(const std::string& aText) {
  Print(Stream, ValidUtf8(aText));
}

void TConsoleSink::Print(std::FILE* stream, const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  std::lock_guard<std::mutex> guard(gConsoleLock);
  EraseProgress();
  std::fwrite(out.data(), 1, out.size(), stream);
  std::fflush(stream);
  DrawProgress();
}

void TConsoleSink::ShowProgress(const std::string& text) {
  if (!gProgressShown) return;
  std::lock_guard<std::mutex> guard(gConsoleLock);
  EraseProgress();
  gProgress = text;
  DrawProgress();
}
