#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "components/StreamLogger.h"

// Raised when a log file cannot be opened, written or measured; the text names the file and
// carries the system's message.
class ELogFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stream logger that appends to a file and rotates it by size. A logger that opens itself
// for each write (AutoOpen) takes up the file it opened for up to a second, so that a burst of
// texts does not open and close it for every one; readers can read it all the while.
//
// LogFile is a name pattern formatted with the rotation number (0 for the current file); a
// pattern without placeholder gets ".n" appended for the older files. "NUL" writes nothing and
// creates no file.
class TFileLogger : public TStreamLogger {
 public:
  explicit TFileLogger(TComponent* owner = nullptr) : TStreamLogger(owner) {}
  ~TFileLogger() override;

  std::string LogFile();
  // Closes an open logger and opens it again under the new name; an empty name leaves it closed.
  void SetLogFile(const std::string& value);
  // The name of rotation file n; 0 is the current file. Raises EFormatError for a pattern
  // that does not take an integer.
  std::string LogFileName(int n);

  // Size in bytes at which the file is rotated; 0 or less never rotates.
  std::atomic<int32_t> MaxFileSize{0};
  // Older files kept; 0 deletes the full file instead.
  std::atomic<uint16_t> RotateCount{0};

 protected:
  void DoOpen() override;
  void DoClose() override;
  void DoWrite(const std::string& aText) override;
  // The texts joined: one write to the file, one look at its size.
  void DoWriteBatch(const std::vector<std::string>& aTexts) override;

 private:
  void Rotate();
  // Drops the file kept open after the last write of a logger that opens for each write.
  void ForgetKeptFile() { KeptStream.reset(); }

  std::string FLogFile;
  // A logger that opens for each write keeps its file open after closing, so that a burst of
  // texts costs one opening, not one per text: the file is taken up again by the next write
  // under the same name within KeepOpenMs of its opening, and opened anew after that, so that a
  // file renamed or removed by another program is followed within a second. Any other close, a
  // new name and rotation release it.
  static constexpr uint32_t KeepOpenMs = 1000;
  std::unique_ptr<TLogStream> KeptStream;
  std::string KeptName;
  uint32_t OpenedTick = 0;
};
