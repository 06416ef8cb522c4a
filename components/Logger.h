#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "components/Connection.h"

class TLogger;

// One text of a batch and its channel.
struct TLogRecord {
  uint8_t Channel = 0;
  std::string Text;
};

using TAcceptChannelEvent =
    std::function<void(TLogger& Sender, const std::string& aLogName, uint8_t aChannel, bool& aAccept)>;
using TOnExceptionEvent = std::function<void(TLogger& Sender, const std::exception& E)>;

// The base of the loggers: decides whether a text is wanted, serializes all writing under its
// own lock, opens itself around a single write when AutoOpen is set, and reports its own
// failures through OnException instead of raising them.
class TLogger : public TConnection {
 public:
  explicit TLogger(TComponent* owner = nullptr) : TConnection(owner) {}

  // Callable from any thread, from several at once. Raises only what AcceptChannel raises.
  void Log(const std::string& aLogName, uint8_t aChannel, const std::string& aText);
  // Logs the texts in their order as Log would each (filter, format), under one hold of the lock,
  // and hands them to the output together, so that a file gets them with one write.
  void LogBatch(const std::string& aLogName, const std::vector<TLogRecord>& aRecords);

  // Opening and closing run under Lock, like the writes, so that the application may open or
  // close a logger while other threads log through it.
  void SetActive(bool value) override;

  bool AutoOpen() const { return FAutoOpen; }
  // Only while the logger is closed.
  void SetAutoOpen(bool value);

  // Texts written without a failure so far. A handler of OnException tells by it whether the
  // logger wrote anything since the failure it reported last (TFailureSpell).
  uint64_t Written() const { return FWritten; }

  // Called on the logging thread before the lock is taken, so several threads may run it at once.
  TAcceptChannelEvent AcceptChannel;
  // Called on the thread whose Log, open or close failed, under the logger's lock.
  TOnExceptionEvent OnException;

 protected:
  // True while Log closes a logger again that opened itself for the write (AutoOpen).
  bool ClosingAfterWrite() const { return FClosingAfterWrite; }
  virtual void DoWrite(const std::string& aText) = 0;
  // The formatted texts of one batch, in order; by default each through DoWrite.
  virtual void DoWriteBatch(const std::vector<std::string>& aTexts);
  virtual std::string DoFormat(const std::string& aLogName, uint8_t aChannel, const std::string& aText) = 0;
  virtual void DoException(const std::exception& E);

  // Held for every open, format, write and close done on behalf of Log. Recursive so that an
  // event handler that logs to the same logger does not dead-lock.
  std::recursive_mutex Lock;

 private:
  void ReportCurrentException();
  // Runs the write under the lock, opening a closed AutoOpen logger around it.
  template <typename TWrite>
  void WriteLocked(const TWrite& write);

  std::atomic<bool> FAutoOpen{false};
  std::atomic<uint64_t> FWritten{0};
  bool FClosingAfterWrite = false;  // guarded by Lock
};
