#include "cli/ExecHook.h"

#include <QEventLoop>
#include <QProcessEnvironment>
#include <chrono>

#include "components/Convert.h"

TExecHook::TExecHook(std::string command, int timeoutMs, THooks hooks)
    : Command(std::move(command)), TimeoutMs(timeoutMs), Hooks(std::move(hooks)) {
  Limit.setSingleShot(true);
  connect(&Limit, &QTimer::timeout, this, [this] {
    if (!Process) return;
    TimedOut = true;
    Process->kill();
  });
}

TExecHook::~TExecHook() {
  if (Process) {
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
  if (Process || Jobs.empty()) return;
  Current = std::move(Jobs.front());
  Jobs.pop_front();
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
  connect(Process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) Finished();
  });
  Process->start("/bin/sh", {"-c", QString::fromStdString(Command)});
  if (!Process) return;  // could not start, and already counted
  Process->write(Current.Input.data(), qint64(Current.Input.size()));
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
  if (!failure.empty()) {
    ++FFailures;
    Hooks.LogLine("--exec for " + Current.What + " failed: the command " + failure);
  } else {
    const std::string text(TrimControls(std::string_view(output.constData(), size_t(output.size()))));
    if (!text.empty() && Current.OnOutput) Current.OnOutput(text);
  }
  process.release()->deleteLater();
  StartNext();
}

void TExecHook::Drain() {
  if (!Idle()) {
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<int64_t>(TimeoutMs) * (int64_t(Jobs.size()) + 1));
    QEventLoop loop;
    QTimer check;
    connect(&check, &QTimer::timeout, &loop, [&] {
      if (Idle() || std::chrono::steady_clock::now() >= deadline) loop.quit();
    });
    check.start(50);
    loop.exec();
  }
  if (!Jobs.empty()) {
    FFailures += static_cast<int>(Jobs.size());
    Hooks.LogLine("--exec: " + std::to_string(Jobs.size()) + " runs dropped at the end");
    Jobs.clear();
  }
}
