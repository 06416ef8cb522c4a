// m2m-cli: the session controller without a window, for scripts, machines without a display and
// tests of a gateway from a shell.
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/SessionController.h"
#include "app/TerminationSignals.h"
#include "app/core/CmdLine.h"
#include "app/core/SettingsFile.h"
#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "components/Threading.h"
#include "components/VisibleText.h"

namespace {

// Runs one command on the controller as its front end and ends the event loop with the exit status.
class TCliRun : public QObject, public TM2MFrontEnd {
 public:
  TCliRun(const TCliOptions& options, TM2MController& dm)
      : O(options), Dm(dm), Tty(::isatty(STDERR_FILENO) != 0) {}

  void Start() {
    if (!Dm.Connect()) return Finish(1, "cannot connect (see the log above)");
    switch (O.Command) {
      case TCliCommand::Listen:
        if (O.Seconds > 0)
          QTimer::singleShot(std::chrono::milliseconds(static_cast<int64_t>(O.Seconds * 1000)), this,
                             [this] { Finish(0); });
        break;
      case TCliCommand::Send:
        try {
          Dm.Transmit(O.Input, O.Rate);
        } catch (const std::exception& e) {
          Finish(1, e.what());
        }
        break;
      case TCliCommand::Ping:
        PingStart = std::chrono::steady_clock::now();
        Dm.Ping(O.PingTo);
        break;
      case TCliCommand::None:
        break;
    }
  }

  // A signal: listening ends normally, any other job as failed.
  void Interrupted() {
    Finish(O.Command == TCliCommand::Listen ? 0 : 1, O.Command == TCliCommand::Listen ? "" : "interrupted");
  }

  // TM2MFrontEnd
  void UpdateButtons() override {}
  void SetStatusText(int, const std::string&) override {}
  TAutoReplySettings AutoReplySnapshot() const override { return {O.AutoReply, O.KeyWord, O.ReplyText}; }
  void TransmitProgress(int aSent, int aTotal) override {
    if (Tty) std::fprintf(stderr, "\rcopy %d of %d", aSent, aTotal);
  }
  void TransmitFinished(int aSent, int aTotal, bool aFailed, const std::string& aError) override {
    if (Tty && aSent > 0) std::fprintf(stderr, "\n");
    if (aFailed)
      return Finish(1, "sending failed after " + std::to_string(aSent) + " of " + std::to_string(aTotal) +
                           " copies: " + aError);
    if (O.WaitReports <= 0) return Finish(0);
    // Stay connected for the reports (and incoming messages), asking the sessions to poll often.
    Deadline = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(static_cast<int64_t>(O.WaitReports * 1000));
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this] { WaitStep(); });
    poll->start(250);
    WaitStep();
  }
  void PingSent(const std::string& aId, bool aFailed, const std::string& aError) override {
    if (aFailed) return Finish(1, "the ping failed: " + aError);
    PingId = aId;
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this] {
      if (std::chrono::steady_clock::now() - PingStart >
          std::chrono::milliseconds(static_cast<int64_t>(O.Timeout * 1000)))
        return Finish(1,
                      "no answer to the ping within " + std::to_string(static_cast<int>(O.Timeout)) + " s");
      WakeSessions();
    });
    poll->start(200);
    WakeSessions();
  }
  void PingAnswered(const std::string& aToRef, const std::string& aFrom, int aHops) override {
    if (aToRef != PingId || PingId.empty()) return;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - PingStart);
    std::printf("Ping answered by %s in %lld ms, %d hop records\n", VisibleLine(aFrom).c_str(),
                static_cast<long long>(ms.count()), aHops);
    std::fflush(stdout);
    Finish(0);
  }
  void ReportsChanged() override {
    if (Deadline) WaitStep();
  }
  void MessageReceived(const TM2MIncomingMessage&) override {
    ++Incoming;
    if (Deadline) WaitStep();
  }

 private:
  void WakeSessions() {
    try {
      Dm.Receive();
    } catch (...) {
      // Closed meanwhile: the link supervision reconnects.
    }
  }

  void WaitStep() {
    if (Finished) return;
    const bool complete = Incoming >= O.WaitIncoming && Dm.Reports().AllFinal();
    if (complete || std::chrono::steady_clock::now() >= *Deadline) {
      for (const auto& row : Dm.Reports().Rows())
        // The recipient may be one a report named: printed like the log prints it.
        std::printf("%s %s %s\n", row.Id.c_str(), VisibleLine(row.Recipient).c_str(), row.Status.c_str());
      std::fflush(stdout);
      if (complete) return Finish(0);
      return Finish(1, Incoming < O.WaitIncoming ? "incoming messages missing when the wait ended"
                                                 : "reports missing when the wait ended");
    }
    WakeSessions();
  }

  void Finish(int code, const std::string& message = "") {
    if (Finished) return;
    Finished = true;
    if (!message.empty()) std::fprintf(stderr, "m2m-cli: %s\n", message.c_str());
    try {
      Dm.Disconnect();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "m2m-cli: %s\n", e.what());
    }
    if (O.Command == TCliCommand::Listen) {
      try {
        ProjectSettings->Save();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "m2m-cli: %s\n", e.what());
        code = 1;
      }
    }
    QCoreApplication::exit(code);
  }

  const TCliOptions& O;
  TM2MController& Dm;
  bool Tty;
  bool Finished = false;
  std::chrono::steady_clock::time_point PingStart;
  std::string PingId;
  std::optional<std::chrono::steady_clock::time_point> Deadline;
  int Incoming = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = CmdLineArgs(argc, argv);
  TCliOptions options;
  try {
    options = ParseCliOptions(args);
  } catch (const EUsageError& e) {
    // The usage of the command that was named, else the general one.
    TCliCommand named = TCliCommand::None;
    for (const auto& arg : args)
      if ((named = CliCommandNamed(arg)) != TCliCommand::None) break;
    std::fprintf(stderr, "m2m-cli: %s\n%s", e.what(), CliUsage(named).c_str());
    return 2;
  }
  if (options.Help) {
    std::printf("%s", CliUsage(options.Command).c_str());
    return 0;
  }

  QCoreApplication application(argc, argv);
  try {
    ProjectSettings = std::make_unique<TProjectSettings>(SettingsFileName(args, "m2m-client.ini"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "m2m-cli: %s\n", e.what());
    return 1;
  }
  int status = 0;
  {
    TConsoleSink applicationLog(stdout), clientLog(stderr);
    TM2MDM dm(*ProjectSettings);
    dm.AttachLogViews(&applicationLog, options.Verbose ? &clientLog : nullptr);
    TCliRun run(options, dm);
    dm.SetFrontEnd(&run);
    if (!WatchTerminationSignals(run, [&run] { run.Interrupted(); })) {
      std::perror("m2m-cli: pipe");
      return 1;
    }
    QTimer::singleShot(0, &run, [&] { run.Start(); });
    status = application.exec();
    dm.SetFrontEnd(nullptr);
    // Closed before the views go.
    dm.Disconnect();
    dm.AttachLogViews(nullptr, nullptr);
  }
  ProjectSettings.reset();
  return status;
}
