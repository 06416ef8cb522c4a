#include "components/FileLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

#include "components/Convert.h"
#include "components/Format.h"
#include "components/Threading.h"

namespace {

[[noreturn]] void RaiseFileError(const char* what, const std::string& name, int error) {
  throw ELogFileError(std::string(what) + " \"" + name + "\". " + std::strerror(error));
}

// An append-only file, closed with the object. Other programs may open it for reading at any time.
// A new file is readable by its owner only: the logs hold what the gateway and the client
// exchange.
class TLogFileStream : public TLogStream {
 public:
  explicit TLogFileStream(std::string name) : Name(std::move(name)) {
    Handle = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (Handle < 0) RaiseFileError("Cannot open file", Name, errno);
  }
  ~TLogFileStream() override { ::close(Handle); }

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(Handle, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        RaiseFileError("Cannot write file", Name, errno);
      }
      bytes.remove_prefix(static_cast<size_t>(written));
    }
  }
  // Every write appends; nothing to move.
  void SeekToEnd() override {}
  uint64_t Size() const override {
    struct stat info;
    if (::fstat(Handle, &info) != 0) RaiseFileError("Cannot read the size of file", Name, errno);
    return static_cast<uint64_t>(info.st_size);
  }

 private:
  std::string Name;
  int Handle = -1;
};

// The null device: takes every byte and keeps none.
class TNullLogStream : public TLogStream {
 public:
  void Write(std::string_view) override {}
  void SeekToEnd() override {}
  uint64_t Size() const override { return 0; }
};

bool IsNullDevice(const std::string& name) {
  return SameText(name, "NUL");
}

// A log file pattern takes the rotation number as its only argument, so every placeholder in it
// must be an integer one ("%d", "%.3d", "%x", ...); "%%" is a percent sign. Format alone would
// print a number through "%f" as well, and every rotation file would then share one name.
void CheckIntegerPattern(const std::string& pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (++i < pattern.size() && pattern[i] == '%') continue;
    if (i < pattern.size() && pattern[i] == '.')
      while (++i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
      }
    if (i >= pattern.size() ||
        (pattern[i] != 'd' && pattern[i] != 'u' && pattern[i] != 'x' && pattern[i] != 'X'))
      throw EFormatError("Format '" + pattern + "' invalid or incompatible with argument");
  }
}

}  // namespace

TFileLogger::~TFileLogger() {
  CloseForDestruction();
}

std::string TFileLogger::LogFile() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  return FLogFile;
}

void TFileLogger::SetLogFile(const std::string& value) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  if (IsLoading()) {
    FLogFile = value;
    return;
  }
  if (value == FLogFile) return;
  ForgetKeptFile();
  const bool wasActive = Active();
  if (wasActive) {
    DoClose();
    SetActiveFlag(false);
  }
  FLogFile = value;
  if (!value.empty()) SetActive(wasActive);
}

std::string TFileLogger::LogFileName(int n) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  CheckIntegerPattern(FLogFile);
  std::string name = Format(FLogFile, {n});
  // A pattern that names the same file for every number (no placeholder, or only "%%") numbers
  // its older files by suffix, so that rotation never renames the current file onto itself.
  if (n > 0 && name == Format(FLogFile, {0})) name += "." + std::to_string(n);
  return name;
}

void TFileLogger::DoOpen() {
  if (IsDesigning()) return;
  const std::string name = LogFileName(0);
  if (KeptStream && KeptName == name && GetTickCount32() - OpenedTick < KeepOpenMs) {
    Stream = std::move(KeptStream);
    TStreamLogger::DoOpen();
    return;
  }
  ForgetKeptFile();
  OpenedTick = GetTickCount32();
  if (IsNullDevice(name))
    Stream = std::make_unique<TNullLogStream>();
  else
    Stream = std::make_unique<TLogFileStream>(name);
  TStreamLogger::DoOpen();
}

void TFileLogger::DoClose() {
  if (ClosingAfterWrite() && Stream && !IsDestroying()) {
    KeptStream = std::move(Stream);
    KeptName = LogFileName(0);
  } else {
    Stream.reset();
    ForgetKeptFile();
  }
}

void TFileLogger::DoWrite(const std::string& aText) {
  // An open logger whose file could not be reopened after a rotation tries again here, so
  // that the failure is reported and the text is not dropped silently.
  if (!Stream && !IsDesigning()) DoOpen();
  TStreamLogger::DoWrite(aText);
  const int32_t maxFileSize = MaxFileSize;
  if (maxFileSize > 0 && Stream && Stream->Size() >= static_cast<uint64_t>(maxFileSize)) Rotate();
}

void TFileLogger::DoWriteBatch(const std::vector<std::string>& aTexts) {
  size_t size = 0;
  for (const std::string& text : aTexts) size += text.size();
  std::string joined;
  joined.reserve(size);
  for (const std::string& text : aTexts) joined += text;
  TFileLogger::DoWrite(joined);
}

void TFileLogger::Rotate() {
  Stream.reset();
  ForgetKeptFile();
  // A missing file is no failure. A failed step is skipped, so that rotation goes on and the
  // current file reopens; the first failure is raised once the file is open again, so that the
  // text written is not lost and a log that can no longer be kept to its size is reported.
  std::exception_ptr failure;
  // Called right after the step failed, while errno is still its own.
  const auto failed = [&](const std::string& name) {
    const int error = errno;
    if (error != ENOENT && !failure)
      failure = std::make_exception_ptr(
          ELogFileError("Cannot rotate file \"" + name + "\". " + std::strerror(error)));
  };
  try {
    const int count = RotateCount;
    if (count == 0) {
      const std::string current = LogFileName(0);
      if (::unlink(current.c_str()) != 0) failed(current);
    } else {
      for (int n = count; n >= 1; --n) {
        const std::string older = LogFileName(n), newer = LogFileName(n - 1);
        if (::unlink(older.c_str()) != 0) failed(older);
        if (::rename(newer.c_str(), older.c_str()) != 0) failed(newer);
      }
    }
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  DoOpen();
  if (failure) std::rethrow_exception(failure);
}
