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

// A stream logger that appends to a file and rotates it by size.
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

 private:
  void Rotate();

  std::string FLogFile;
};
