#pragma once

#include <atomic>
#include <string>

#include "components/FileLogger.h"

// Where a terminal logger shows its texts: a bounded live view that any thread may feed. The
// desktop program's terminal widget is one, the console of the command-line program another.
class TTerminalSink {
 public:
  // Both take the text and return at once; the view shows it later on its own thread. Called
  // on the logging thread under the logger's lock.
  virtual void AddLine(const std::string& aText) = 0;
  virtual void AddChars(const std::string& aText) = 0;

 protected:
  ~TTerminalSink() = default;
};

// A file logger that also hands every formatted text to its terminal, before writing it to the
// file. A file that cannot be opened is reported through OnException and the logger opens
// anyway, so that the terminal is still fed.
class TFileTermLogger : public TFileLogger {
 public:
  explicit TFileTermLogger(TComponent* owner = nullptr) : TFileLogger(owner) {}
  ~TFileTermLogger() override;

  // The view; not owned, may be empty. It must outlive the logger or be detached first.
  std::atomic<TTerminalSink*> Terminal{nullptr};
  // Replaces the view under the logger's lock: once it returns, no write of another thread is
  // still handing text to the previous one, so that view may go.
  void SetTerminal(TTerminalSink* sink);
  // True: texts go to the view character by character (AddChars); false: each text is one
  // whole line (AddLine), unless lfAutoCR is set, which selects AddChars too.
  std::atomic<bool> TermChar{false};

 protected:
  void DoOpen() override;
  void DoWrite(const std::string& aText) override;
  // The view gets each text as with DoWrite, the file all of them in one write.
  void DoWriteBatch(const std::vector<std::string>& aTexts) override;

 private:
  void Show(const std::string& aText);
};
