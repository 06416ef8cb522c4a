#pragma once

#include <QObject>
#include <QProcess>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

// Runs an operator's command for each event handed to it (an incoming message, a status report),
// one at a time in the order handed over: the command line goes to /bin/sh as given, the event's
// fields reach it only through environment variables and its text through standard input, so no
// field is ever read as shell syntax. A run that lasts longer than the time limit is killed.
//
// A run that fails (a status other than 0, killed by a signal or the time limit, not started) is
// tried again after a back-off, 1 s doubling up to 60 s, until it succeeds; the events behind it
// wait, so that the command sees them in their order also when it was down for a while. Only a
// run that succeeded tells its event handled. Lives on the user-interface thread.
class TExecHook : public QObject {
 public:
  struct TJob {
    std::map<std::string, std::string> Environment;  // added to the program's own
    std::string Input;                               // standard input
    // Called with the trimmed standard output when it is not empty and the run succeeded.
    std::function<void(const std::string&)> OnOutput;
    std::string What;  // names the event in log lines
    // Called once the command has run for it with success (the event's mark "processed" in the
    // message store); empty when nothing keeps the event beyond this program's memory.
    std::function<void()> Handled;
  };
  struct THooks {
    std::function<void(const std::string&)> LogLine;  // a run's failure or a note
  };

  TExecHook(std::string command, int timeoutMs, THooks hooks);
  ~TExecHook() override;

  void Add(TJob job);
  // At the end of the program: waits (running the event loop) while the jobs handed over run
  // and succeed, at most timeoutMs per job left. A run that fails is not tried again then, nor
  // one waiting for its next try: it and the jobs behind it are left, never told handled (the
  // message store offers them at the next start), and counted in Left.
  void Drain();

  // The back-off after a failed run: the first wait, doubled after each failure up to the most.
  static constexpr int kFirstRetryMs = 1000;
  static constexpr int kMaxRetryMs = 60000;

  int Runs() const { return FRuns; }
  int Failures() const { return FFailures; }  // runs that failed
  int Left() const { return FLeft; }          // jobs left undone by Drain
  bool Idle() const { return !Process && Jobs.empty(); }

 private:
  void StartNext();
  void Finished();
  // Logs the jobs left at the end and counts them.
  void LeaveRest();

  std::string Command;
  int TimeoutMs;
  THooks Hooks;
  std::deque<TJob> Jobs;
  std::unique_ptr<QProcess> Process;
  TJob Current;
  QTimer Limit;
  QTimer Retry;  // runs while the failed job at the front waits for its next try
  int RetryMs = kFirstRetryMs;
  bool Draining = false, Halted = false;
  bool TimedOut = false;
  int FRuns = 0, FFailures = 0, FLeft = 0;
};

// The output of a run limited to what a reply may take: 64 KiB are read at most.
inline constexpr qint64 kExecOutputLimit = 65536;
