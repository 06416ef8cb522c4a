#include "cli/Console.h"

#include <unistd.h>

#include <mutex>

#include "components/CodePage.h"

namespace {

std::mutex gConsoleLock;
std::string gProgress;  // the progress line shown now; empty none
// The writer whose last text ended in the middle of a line, and its stream; null when every
// line is ended.
const void* gOpenLineWriter = nullptr;
std::FILE* gOpenLineStream = nullptr;

const bool gProgressShown = ::isatty(STDERR_FILENO) != 0;

// Ends the line a writer left open.
void EndOpenLine() {
  std::fputc('\n', gOpenLineStream);
  std::fflush(gOpenLineStream);
  gOpenLineWriter = nullptr;
  gOpenLineStream = nullptr;
}

// "\r" and erase to the end of the line: the progress line goes.
void EraseProgress() {
  if (!gProgress.empty()) std::fputs("\r\033[K", stderr);
}

void DrawProgress() {
  if (!gProgress.empty()) {
    // The progress line takes a line of its own: erasing it would take a line left open too.
    if (gOpenLineWriter != nullptr && gOpenLineStream == stderr) EndOpenLine();
    std::fputs(gProgress.c_str(), stderr);
  }
  std::fflush(stderr);
}

}  // namespace

void TConsoleSink::AddLine(const std::string& aText) {
  Write(this, Stream, ValidUtf8(aText) + "\n");
}

void TConsoleSink::AddChars(const std::string& aText) {
  Write(this, Stream, ValidUtf8(aText));
}

void TConsoleSink::Print(std::FILE* stream, const std::string& text) {
  Write(stream, stream, text);
}

void TConsoleSink::Write(const void* writer, std::FILE* stream, const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  std::lock_guard<std::mutex> guard(gConsoleLock);
  EraseProgress();
  if (gOpenLineWriter != nullptr && gOpenLineWriter != writer && !out.empty()) EndOpenLine();
  std::fwrite(out.data(), 1, out.size(), stream);
  std::fflush(stream);
  if (!out.empty()) {
    const bool open = out.back() != '\n';
    gOpenLineWriter = open ? writer : nullptr;
    gOpenLineStream = open ? stream : nullptr;
  }
  DrawProgress();
}

void TConsoleSink::ShowProgress(const std::string& text) {
  if (!gProgressShown) return;
  std::lock_guard<std::mutex> guard(gConsoleLock);
  EraseProgress();
  gProgress = text;
  DrawProgress();
}
