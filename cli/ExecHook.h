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
// Lives on the user-interface thread.
class TExecHook : public QObject {
 public:
  struct TJob {
    std::map<std::string, std::string> Environment;  // added to the program's own
    std::string Input;                               // standard input
    // Called with the trimmed standard output when it is not empty and the run succeeded.
    std::function<void(const std::string&)> OnOutput;
    std::string What;  // names the event in log lines
  };
  struct THooks {
    std::function<void(const std::string&)> LogLine;  // a run's failure or a note
  };

  TExecHook(std::string command, int timeoutMs, THooks hooks);
  ~TExecHook() override;

  void Add(TJob job);
  // Waits (running the event loop) until every job handed over has run, at most timeoutMs per
  // job left; what is left then is dropped and counted as failed.
  void Drain();

  int Runs() const { return FRuns; }
  int Failures() const { return FFailures; }
  bool Idle() const { return !Process && Jobs.empty(); }

 private:
  void StartNext();
  void Finished();

  std::string Command;
  int TimeoutMs;
  THooks Hooks;
  std::deque<TJob> Jobs;
  std::unique_ptr<QProcess> Process;
  TJob Current;
  QTimer Limit;
  bool TimedOut = false;
  int FRuns = 0, FFailures = 0;
};

// The output of a run limited to what a reply may take: 64 KiB are read at most.
inline constexpr qint64 kExecOutputLimit = 65536;
