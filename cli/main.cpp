// m2m-cli: the session controller without a window, for scripts, services, machines without a
// display and tests of a gateway from a shell.
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/SessionController.h"
#include "app/TerminationSignals.h"
#include "app/core/ClientSettings.h"
#include "app/core/CmdLine.h"
#include "app/core/SettingsFile.h"
#include "cli/CliEvents.h"
#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "cli/ExecHook.h"
#include "cli/History.h"
#include "cli/ReportWait.h"
#include "cli/SettingsCheck.h"
#include "components/CodePage.h"
#include "components/Convert.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration SecondsOf(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::chrono::milliseconds MillisecondsOf(double seconds) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SecondsOf(seconds));
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// Runs one command on the controller as its front end and ends the event loop with the exit status.
class TCliRun : public QObject, public TM2MFrontEnd {
 public:
  TCliRun(const TCliOptions& options, TM2MController& dm) : O(options), Dm(dm) {
    if (!O.Exec.empty())
      Hook = std::make_unique<TExecHook>(O.Exec, static_cast<int>(MillisecondsOf(O.ExecTimeout).count()),
                                         TExecHook::THooks{[this](const std::string& text) {
                                           Dm.LogLine(text);
                                           if (O.Json) Emit({{"event", "exec-failed"}, {"what", text}});
                                         }});
  }

  void Start() {
    if (!Dm.Connect()) return Finish(1, "cannot connect (see the log above)");
    switch (O.Command) {
      case TCliCommand::Listen:
        if (O.Seconds > 0) QTimer::singleShot(MillisecondsOf(O.Seconds), this, [this] { EndListening(); });
        ProbeGateway();
        break;
      case TCliCommand::Send:
        try {
          Dm.Transmit(O.Input, O.Rate);
        } catch (const std::exception& e) {
          Finish(1, e.what());
        }
        break;
      case TCliCommand::Ping:
        PingStart = Clock::now();
        // The time-out bounds the whole wait, also a post that the gateway holds.
        QTimer::singleShot(MillisecondsOf(O.Timeout), this, [this] {
          Finish(1, "no answer to the ping within " + SecondsText(O.Timeout) + " s");
        });
        Dm.Ping(O.PingTo);
        break;
      case TCliCommand::History:
      case TCliCommand::None:
        break;
    }
  }

  // A signal: listening ends normally; a transmission stops after the copy in progress and says
  // how many went out; any other job ends as failed.
  void Interrupted() {
    if (O.Command == TCliCommand::Listen) return EndListening();
    if (O.Command == TCliCommand::Send && Dm.Transmitting()) {
      StopRequested = true;
      Dm.StopTransmit();
      return;
    }
    if (Deadline) return EndWait("interrupted");
    Finish(1, "interrupted");
  }

  // TM2MFrontEnd
  void UpdateButtons() override {
    const bool active = Dm.Active();
    if (active == LinkOpen) return;
    LinkOpen = active;
    AnsweredSinceOpen = false;
    if (O.Json) Emit({{"event", "link"}, {"state", active ? "open" : "closed"}});
    // Reopened by the link supervision: whether the gateway answers is to be seen again.
    if (active && O.Command == TCliCommand::Listen && Started) ProbeGateway();
  }
  void SetStatusText(int, const std::string&) override {}
  TAutoReplySettings AutoReplySnapshot() const override { return {O.AutoReply, O.KeyWord, O.ReplyText}; }
  void TransmitProgress(int aSent, int aTotal) override {
    TConsoleSink::ShowProgress("copy " + std::to_string(aSent) + " of " + std::to_string(aTotal));
  }
  void CopySent(int aIndex, int aTotal, const std::string& aId, const std::string& aRecipients,
                const std::vector<std::string>& aPartIds) override {
    if (!O.Json) return;
    nlohmann::json recipients = nlohmann::json::array();
    for (const std::string_view item : ListItems(aRecipients, ';'))
      recipients.push_back(CliEvents::Utf8(std::string(item)));
    nlohmann::json partIds = nlohmann::json::array();
    for (const std::string& partId : aPartIds) partIds.push_back(CliEvents::Utf8(partId));
    Emit({{"event", "submitted"},
          {"copy", aIndex},
          {"of", aTotal},
          {"id", CliEvents::Utf8(aId)},
          {"recipients", recipients},
          {"parts", aPartIds.size()},
          {"part_ids", partIds}});
  }
  void TransmitFinished(int aSent, int aTotal, bool aFailed, const std::string& aError) override {
    TConsoleSink::ShowProgress("");
    const std::string count = std::to_string(aSent) + " of " + std::to_string(aTotal) + " copies";
    if (aFailed) return Finish(1, "sending failed after " + count + ": " + aError);
    if (StopRequested) return Finish(1, "interrupted: " + count + " went out");
    if (O.WaitReports <= 0) {
      if (O.Json) Emit({{"event", "summary"}, {"sent", aSent}});
      return Finish(0);
    }
    // Stay connected for the reports (and incoming messages), asking the sessions to poll often.
    Deadline = Clock::now() + SecondsOf(O.WaitReports);
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this] { WaitStep(); });
    poll->start(250);
    WaitStep();
  }
  void PingSent(const std::string& aId, bool aFailed, const std::string& aError) override {
    if (O.Command == TCliCommand::Listen) return ProbeDone(aFailed, aError);
    if (aFailed) return Finish(1, "the ping failed: " + aError);
    PingId = aId;
    if (O.Json) Emit({{"event", "ping"}, {"id", CliEvents::Utf8(aId)}, {"to", O.PingTo}});
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this] { WakeSessions(); });
    poll->start(200);
    WakeSessions();
  }
  void PingAnswered(const std::string& aToRef, const std::string& aFrom, int aHops) override {
    if (aToRef != PingId || PingId.empty()) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - PingStart).count();
    if (O.Json)
      Emit({{"event", "ping-answer"},
            {"id", CliEvents::Utf8(aToRef)},
            {"from", CliEvents::Utf8(aFrom)},
            {"ms", ms},
            {"hops", aHops}});
    Say("Ping answered by " + CliEvents::Shown(aFrom) + " in " + std::to_string(ms) + " ms, " +
        std::to_string(aHops) + " hop records");
    Finish(0);
  }
  void ReportsChanged() override {
    if (Deadline) WaitStep();
  }
  void ReportReceived(const TM2MStatusReport& aReport) override {
    ++Reports;
    if (O.Json) Emit(CliEvents::ReportJson(aReport));
    // Handled (marked processed in the store) once the command has run for it with success.
    if (Hook)
      Hook->Add({CliEvents::ReportEnvironment(aReport), aReport.Text, nullptr,
                 "the report \"" + aReport.Id + "\"", Dm.DeferHandled()});
  }
  void MessageReceived(const TM2MIncomingMessage& aMessage) override {
    ++Incoming;
    if (O.Json) Emit(CliEvents::MessageJson(aMessage));
    if (Hook) {
      const std::string originator = aMessage.Originator, dest = aMessage.Recipient;
      Hook->Add({CliEvents::MessageEnvironment(aMessage), aMessage.Binary ? aMessage.Data : aMessage.Text,
                 [this, originator, dest](const std::string& reply) {
                   Dm.Reply(originator, dest, ValidUtf8(reply));
                 },
                 "the message \"" + aMessage.Id + "\"", Dm.DeferHandled()});
    }
    if (Deadline) WaitStep();
  }

  bool Started = false;

 private:
  // A human line: standard output, or standard error when standard output carries JSON.
  void Say(const std::string& text) { TConsoleSink::Print(O.Json ? stderr : stdout, text + "\n"); }
  // A problem that does not end the run: standard error.
  void Warn(const std::string& text) { TConsoleSink::Print(stderr, "m2m-cli: " + text + "\n"); }
  void Emit(const nlohmann::json& event) { TConsoleSink::Print(stdout, CliEvents::Line(event)); }

  void WakeSessions() {
    try {
      Dm.Receive();
    } catch (...) {
      // Closed meanwhile: the link supervision reconnects.
    }
  }

  // Whether the gateway answers: a ping to it. The client's opening contacts nobody.
  void ProbeGateway() {
    Started = true;
    if (Probing || Finished) return;
    Probing = true;
    Dm.Ping("");
  }
  void ProbeDone(bool failed, const std::string& error) {
    Probing = false;
    if (!failed) {
      if (!AnsweredSinceOpen) {
        Dm.LogLine("Connected");
        if (O.Json) Emit({{"event", "link"}, {"state", "up"}});
      }
      AnsweredSinceOpen = true;
      Answered = true;
      Unreachable = false;
      return;
    }
    // Reported once per spell; tried again until the gateway answers.
    if (!Unreachable) {
      Warn("the gateway does not answer: " + error + " (trying again every " +
           std::to_string(kProbeRetrySeconds) + " s)");
      if (O.Json) Emit({{"event", "link"}, {"state", "down"}, {"error", error}});
    }
    Unreachable = true;
    QTimer::singleShot(std::chrono::seconds(kProbeRetrySeconds), this, [this] {
      if (Dm.Active()) ProbeGateway();
    });
  }

  void EndListening() {
    // A second signal while the hooks drain changes nothing.
    if (Finished || Ending) return;
    Ending = true;
    // A message handed over before the stop is this run's: the signal and the hand-over can be
    // ready at the same turn of the event loop, in either order.
    Dm.DeliverHandedOver();
    if (Hook) Hook->Drain();
    std::string summary =
        "Summary: messages " + std::to_string(Incoming) + ", reports " + std::to_string(Reports);
    if (Hook)
      summary += ", exec runs " + std::to_string(Hook->Runs()) + ", exec failures " +
                 std::to_string(Hook->Failures()) + ", exec left " + std::to_string(Hook->Left());
    Say(summary);
    if (O.Json) {
      nlohmann::json event = {{"event", "summary"}, {"messages", Incoming}, {"reports", Reports}};
      if (Hook) {
        event["exec_runs"] = Hook->Runs();
        event["exec_failures"] = Hook->Failures();
        event["exec_left"] = Hook->Left();
      }
      Emit(event);
    }
    if (!Answered) return Finish(1, "the gateway never answered");
    Finish(0);
  }

  void WaitStep() {
    if (Finished) return;
    const bool over = Clock::now() >= *Deadline;
    const auto summary = ReportWait::Summarize(O.Input.ReportRequest, Dm.Reports().Rows(), false);
    if (over || (summary.Complete() && Incoming >= O.WaitIncoming)) return EndWait("");
    WakeSessions();
  }

  void EndWait(const std::string& interruption) {
    const auto rows = Dm.Reports().Rows();
    const auto summary = ReportWait::Summarize(O.Input.ReportRequest, rows, true);
    // Identifiers hold spaces: quoted, so that the columns stay columns.
    for (const auto& row : rows)
      if (!row.Earlier)
        Say("\"" + CliEvents::Shown(row.Id) + "\" " + CliEvents::Shown(row.Recipient) + " " + row.Status +
            (row.Parts.empty() ? "" : " (" + row.Parts + ")"));
    Say(summary.Line());
    if (O.Json)
      Emit({{"event", "summary"},
            {"sent", summary.Sent},
            {"delivered", summary.Delivered},
            {"accepted", summary.Accepted},
            {"failed", summary.Failed},
            {"pending", summary.Pending},
            {"incoming", Incoming}});
    if (!interruption.empty()) return Finish(1, interruption);
    if (summary.Failed > 0) return Finish(1, std::to_string(summary.Failed) + " copies failed");
    if (summary.Pending > 0) return Finish(1, "reports missing when the wait ended");
    if (Incoming < O.WaitIncoming) return Finish(1, "incoming messages missing when the wait ended");
    Finish(0);
  }

  void Finish(int code, const std::string& message = "") {
    if (Finished) return;
    Finished = true;
    if (!message.empty()) Warn(message);
    try {
      Dm.Disconnect();
    } catch (const std::exception& e) {
      Warn(e.what());
    }
    QCoreApplication::exit(code);
  }

  static constexpr int kProbeRetrySeconds = 5;

  const TCliOptions& O;
  TM2MController& Dm;
  std::unique_ptr<TExecHook> Hook;
  bool Finished = false;
  bool StopRequested = false;
  bool Ending = false;
  bool LinkOpen = false;
  bool Probing = false, Answered = false, AnsweredSinceOpen = false, Unreachable = false;
  Clock::time_point PingStart;
  std::string PingId;
  std::optional<Clock::time_point> Deadline;
  int Incoming = 0, Reports = 0;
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
  // Read only: m2m-cli never writes the settings file.
  try {
    ProjectSettings = std::make_unique<TProjectSettings>(SettingsFileName(args, "m2m-client.ini"));
    for (const std::string& warning : CheckCliSettings(*ProjectSettings))
      std::fprintf(stderr, "m2m-cli: %s\n", warning.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "m2m-cli: %s\n", e.what());
    return 1;
  }
  try {
    ConvertCliTextsToCodePage(options);
    if (options.Command == TCliCommand::Send && !options.Input.Binary)
      CheckCliText(options, std::clamp(Read(*ProjectSettings, ClientSettings::LongMessageMaxParts), 1, 255));
  } catch (const EUsageError& e) {
    std::fprintf(stderr, "m2m-cli: %s\n", e.what());
    return 2;
  }
  // The history needs no connection: the store is read as it is.
  if (options.Command == TCliCommand::History)
    return CliHistory::Print(*ProjectSettings, options.History, options.HistoryFormat);
  int status = 0;
  {
    TConsoleSink applicationLog(options.Json ? stderr : stdout), clientLog(stderr);
    TM2MDM dm(*ProjectSettings);
    dm.AttachLogViews(&applicationLog, options.Verbose ? &clientLog : nullptr);
    // Listening says "Connected" once the gateway has answered, not when the client opens.
    dm.SetConnectedOnAnswer(options.Command == TCliCommand::Listen);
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
