/*
 * Runs a shell command for queued jobs, one at a time, on the Qt event loop. Add queues a job,
 * StartNext launches it, and Finished judges the run: success passes the output on and starts the
 * next job, failure puts the job back in front and sets a timer for another try. A non-null
 * Process means a run is under way; together with Retry and Halted it decides whether StartNext
 * may act. Drain is for the end of the program and gives the remaining jobs a bounded time.
 */
#include "cli/ExecHook.h"

#include <QEventLoop>
#include <QProcessEnvironment>
#include <algorithm>
#include <chrono>

#include "components/Convert.h"

TExecHook::TExecHook(std::string command, int timeoutMs, THooks hooks)
    : Command(std::move(command)), TimeoutMs(timeoutMs), Hooks(std::move(hooks)) {
  Limit.setSingleShot(true);
  connect(&Limit, &QTimer::timeout, this, [this] {
    if (!Process) return;
    // Set before the kill, so that Finished reports the time limit and not a death by signal.
    TimedOut = true;
    Process->kill();
  });
  Retry.setSingleShot(true);
  connect(&Retry, &QTimer::timeout, this, [this] { StartNext(); });
}

TExecHook::~TExecHook() {
  if (Process) {
    // Disconnected first, so that the kill cannot call Finished on an object being destroyed.
    Process->disconnect(this);
    Process->kill();
    Process->waitForFinished(1000);
  }
}

void TExecHook::Add(TJob job) {
  Jobs.push_back(std::move(job));
  if (!Process) StartNext();
}

void TExecHook::StartNext() {
  if (Process || Jobs.empty() || Retry.isActive() || Halted) return;
  // The running job lives in Current, outside the queue, until it is done or put back.
  Current = std::move(Jobs.front());
  Jobs.pop_front();
  // Counts tries, not jobs: one failure followed by a success makes 2.
  ++FRuns;
  TimedOut = false;
  Process = std::make_unique<QProcess>();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Only this event's fields: none inherited from an outer run.
  for (const QString& name : environment.keys())
    if (name.startsWith("M2M_")) environment.remove(name);
  for (const auto& [name, value] : Current.Environment)
    environment.insert(QString::fromStdString(name),
                       QString::fromUtf8(value.data(), qsizetype(value.size())));
  Process->setProcessEnvironment(environment);
  // Its standard error is the program's, so that the operator sees what the command says.
  Process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  connect(Process.get(), &QProcess::finished, this, [this] { Finished(); });
  // A process that fails to start does not emit finished, so that case is passed on here; a crash
  // emits both signals and is left to the other one.
  connect(Process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) Finished();
  });
  Process->start("/bin/sh", {"-c", QString::fromStdString(Command)});
  if (!Process) return;  // could not start, and already counted
  Process->write(Current.Input.data(), qint64(Current.Input.size()));
  // Gives the command its end of input; one that reads to the end would otherwise wait until the
  // time limit.
  Process->closeWriteChannel();
  Limit.start(TimeoutMs);
}

void TExecHook::Finished() {
  if (!Process) return;
  Limit.stop();
  std::unique_ptr<QProcess> process = std::move(Process);
  process->disconnect(this);
  const QByteArray output = process->read(kExecOutputLimit);
  std::string failure;
  if (TimedOut)
    failure = "took longer than " + std::to_string(TimeoutMs) + " ms and was ended";
  else if (process->error() == QProcess::FailedToStart)
    failure = "could not be started: " + process->errorString().toStdString();
  else if (process->exitStatus() != QProcess::NormalExit)
    failure = "ended by a signal";
  else if (process->exitCode() != 0)
    failure = "ended with status " + std::to_string(process->exitCode());
  // Deleted later because this may run inside one of the process's own signals.
  process.release()->deleteLater();
  if (!failure.empty()) {
    ++FFailures;
    std::string line = "--exec for " + Current.What + " failed: the command " + failure;
    if (Draining) {
      // Not tried again at the end: left for the next start, with everything behind it.
      Halted = true;
    } else {
      line += "; trying again in " + std::to_string(RetryMs / 1000) + " s";
      Retry.start(RetryMs);
      // The wait doubles after each failure up to kMaxRetryMs; a success sets it back.
      RetryMs = std::min(RetryMs * 2, kMaxRetryMs);
    }
    // Back in front, so the order is kept and the jobs behind wait for this one.
    Jobs.push_front(std::move(Current));
    Hooks.LogLine(line);
    return;
  }
  RetryMs = kFirstRetryMs;
  const std::string text(TrimControls(std::string_view(output.constData(), size_t(output.size()))));
  if (!text.empty() && Current.OnOutput) Current.OnOutput(text);
  // Comes after the output was handed on, and only for a run that ended with status 0.
  if (Current.Handled) Current.Handled();
  Current = {};
  StartNext();
}

void TExecHook::Drain() {
  Draining = true;
  // A job waiting for its next try stays as it is: the command failed lately.
  if (Retry.isActive()) {
    Retry.stop();
    Halted = true;
  }
  const auto busy = [this] { return Process || (!Jobs.empty() && !Halted); };
  if (busy()) {
    // One time limit per waiting job plus one for the running job: with 30000 ms and two waiting,
    // 90 s. The 64-bit product avoids overflow.
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<int64_t>(TimeoutMs) * (int64_t(Jobs.size()) + 1));
    QEventLoop loop;
    QTimer check;
    connect(&check, &QTimer::timeout, &loop, [&] {
      if (!busy() || std::chrono::steady_clock::now() >= deadline) loop.quit();
    });
    check.start(50);
    // The process signals and the Limit timer need a running event loop to arrive.
    loop.exec();
  }
  if (Process) {
    // Still running at the deadline: ended, and left like the jobs behind it.
    Process->disconnect(this);
    Process->kill();
    Process->waitForFinished(1000);
    Process.reset();
    Limit.stop();
    Jobs.push_front(std::move(Current));
  }
  LeaveRest();
}

void TExecHook::LeaveRest() {
  if (Jobs.empty()) return;
  // Jobs with a Handled callback count as kept, the others as dropped; of five jobs with three
  // callbacks, FLeft is 5, kept 3 and dropped 2.
  const auto kept =
      std::count_if(Jobs.begin(), Jobs.end(), [](const TJob& job) { return static_cast<bool>(job.Handled); });
  const auto dropped = static_cast<int64_t>(Jobs.size()) - kept;
  FLeft = static_cast<int>(Jobs.size());
  if (kept > 0)
    Hooks.LogLine("--exec: " + std::to_string(kept) +
                  " runs left undone at the end; the message store offers them again at the next start");
  if (dropped > 0) Hooks.LogLine("--exec: " + std::to_string(dropped) + " runs dropped at the end");
  Jobs.clear();
}
