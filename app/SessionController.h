#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

#include "app/Composer.h"
#include "app/Controller.h"
#include "app/FrontEnd.h"
#include "app/LinkSupervisor.h"
#include "app/ReportTracker.h"
#include "app/UiQueue.h"
#include "app/Worker.h"
#include "app/core/AutoReplyGuard.h"
#include "app/core/SettingsFile.h"
#include "components/FailureSpell.h"
#include "components/LogTerm.h"
#include "engine/QuandorM2M.h"
#include "message/SmsJoin.h"
#include "store/MessageStore.h"

// The channels of the application log: its messages and the failures of the controller's steps.
namespace AppLogChannel {
constexpr uint8_t Message = 1, Error = 3;
}

// The application's controller: owns the M2M client and its two loggers, copies the settings into
// them before every opening, reports openings and closings, logs every gateway request it
// receives, answers incoming messages automatically and lays out the client's log. The link
// supervision (TM2MLinkSupervisor) and the worker that runs what waits on the gateway
// (TM2MWorker) are units of their own that it owns. Front ends reach it through TM2MController and
// it reaches them through TM2MFrontEnd; without one, the steps that concern the window do nothing.
//
// Threads: the user-interface thread runs the timers, the link check's steps, every opening and
// closing, and the front end's commands; the worker runs what waits on the gateway (link-check
// pings, transmissions, pings of the front end); the client's session threads and its
// processing thread call the request handlers.
class TM2MDM : public QObject, public TM2MController {
  Q_OBJECT

 public:
  // The settings document outlives the controller.
  explicit TM2MDM(TProjectSettings& settings, QObject* parent = nullptr);
  ~TM2MDM() override;

  // TM2MController
  void SetFrontEnd(TM2MFrontEnd* frontEnd) override;
  void AttachLogViews(TTerminalSink* applicationLog, TTerminalSink* clientLog) override;
  void SetConnectedOnAnswer(bool enabled) override { FConnectedOnAnswer = enabled; }
  bool Connect() override;
  void Disconnect() override;
  bool Active() const override { return M2MClient.Active(); }
  void Receive() override;
  void Transmit(const TComposerInput& input, double maxPerSecond = 0) override;
  void StopTransmit() override { FStopTransmit = true; }
  bool Transmitting() const override { return FTransmitting; }
  void Ping(const std::string& aToClient = "") override;
  void Reply(const std::string& aOriginator, const std::string& aDest, const std::string& aText) override;
  TM2MReportTracker& Reports() override { return FReports; }
  void LogLine(const std::string& aText) override;
  std::function<void()> DeferHandled() override;
  void DeliverHandedOver() override { UiQueue.RunPending(); }

  // The uptime text: "%d d ", "%d h ", "%d min ", "%d s" for the parts above 0.
  static std::string UptimeText(TDateTime elapsedDays);

 private:
  // Declared first so that they outlive the client and the worker, which use them.
  TProjectSettings& Settings;
  std::atomic<TM2MFrontEnd*> FFrontEnd{nullptr};
  // Held by SetFrontEnd and around the processing thread's call of AutoReplySnapshot.
  std::mutex FrontEndLock;
  TM2MReportTracker FReports;
  TM2MAutoReplyGuard FAutoReplyGuard;
  std::mutex FormatLogLock;
  uint8_t LastLogChannel = 0;
  std::atomic<bool> FReportsChangedQueued{false};
  std::atomic<int> FProgressSent{0};
  std::atomic<bool> FProgressQueued{false};
  TFailureSpell FLoggerFailures, FHttpLoggerFailures;
  // The reference of the next long message's parts; only the worker sends.
  uint8_t FNextReference = 0;  // set at random when the controller starts
  // The parts of incoming long messages until they are whole; the processing thread adds, the
  // timer gives up.
  std::mutex FJoinLock;
  TConcatJoiner FJoiner{100, 60000};
  // Steps for the user-interface thread, from the worker and the client's threads.
  TUiQueue UiQueue;

 public:
  // The parts the controller is made of, for the program's start-up code and for tests; front
  // ends use TM2MController.
  // The application's log (upper view) and the client's log (lower view).
  TFileTermLogger Logger;
  TFileTermLogger HTTPLogger;
  TQuandorM2MClient M2MClient;
  TM2MLinkSupervisor& Supervisor() { return *FSupervisor; }
  // The message store while the client is open (and its queued requests are processed); nullptr
  // without one. Any thread.
  std::shared_ptr<TM2MMessageStore> Store() const;
  TM2MAutoReplyGuard& AutoReplyGuard() { return FAutoReplyGuard; }

 private:
  void Timer1Timer();
  void Timer2Timer();

  void M2MClientBeforeOpen();
  // Opens the store the settings name for the client, or none.
  void OpenStore();
  void M2MClientAfterOpen();
  void M2MClientAfterClose();
  void M2MClientFormatLog(uint8_t aChannel, std::string& aText);
  void M2MClientReceivedM2MRequest(TQuandorM2MPlugin& aPlugin);
  void M2MClientProcessM2MRequest(TQuandorM2MPlugin& aPlugin);
  // Answers a text that is the auto-reply keyword, when the front end has it on (any thread).
  void AutoReply(const std::string& aOriginator, const std::string& aDest, const std::u16string& aText);
  // A long message joined or given up: its log line, the auto-reply, the front end, and the
  // marks of all its parts once the front end has handled it (any thread).
  void ShowJoined(TConcatJoiner::TJoined joined);
  // Gives out the long messages whose parts did not all come within the time-out.
  void ExpireParts();
  // Hands a message or report to the front end on the user-interface thread, then tells the
  // store it is handled (done, from DeferProcessed) unless the front end took that over
  // (DeferHandled).
  void ToFrontEndThenMark(std::function<void(TM2MFrontEnd&)> call, std::function<void()> done);
  // Tells the store that the front end has handled a request (see DeferProcessed); a failure is
  // logged. User-interface thread.
  void MarkProcessed(const std::function<void()>& done);
  // A report about a copy sent before this run: the copy as the store kept it is tracked from
  // now on. False when the store knows no such copy.
  bool TrackStoredCopy(const std::string& aCopyId, const std::string& aRecipient, const std::string& aStatus);
  // Keeps a copy sent in the store, when there is one; a failure is logged. Worker thread.
  void StoreSent(const std::string& aCopyId, const std::string& aRecipients, const std::string& aText,
                 const std::string& aOptions);
  // Retention runs this often while the store is open.
  static constexpr uint32_t kPruneIntervalMs = 3600000;
  // The loop guard of every automatic answer: never to the client's own number, and no more
  // than the guard allows per number; logs why an answer is skipped. Any thread.
  bool MayAnswer(const std::string& aOriginator);
  // Submits an answer from the number the originator wrote to and logs its identifier or the
  // failure; on a thread that may wait on the gateway.
  void SendAnswer(const std::string& aOriginator, const std::string& aDest, const std::string& aText);

  // Logs a failed command the way the window does: the message unless the HTTP exchange has
  // logged it already, then "Failed".
  void LogFailure(std::exception_ptr error);
  // Runs a step on the user-interface thread later (dropped once the controller is gone).
  void OnUiThread(std::function<void()> step);
  // Calls the front end on the user-interface thread later, if one is set by then.
  void ToFrontEnd(std::function<void(TM2MFrontEnd&)> call);
  // The same, unless such a call is queued already (queued says so until it runs): a burst of
  // changes costs the front end one call, which reads the state as it is then.
  void ToFrontEndOnce(std::atomic<bool>& queued, std::function<void(TM2MFrontEnd&)> call);

  QTimer Timer1;  // uptime, every second while connected
  QTimer Timer2;  // reconnect and link supervision, every 200 ms
  TDateTime ConnectedAt = 0;
  bool TimerBusy = false;
  bool FConnectedOnAnswer = false;
  mutable std::mutex FStoreLock;
  std::shared_ptr<TM2MMessageStore> FStore;
  // The store of the last opening, while requests not handled yet (parts waiting for the rest of
  // their message, runs of a front end's command) still hold it: a reopening on the same file
  // takes it again rather than being refused by its own lock. User-interface thread.
  std::weak_ptr<TM2MMessageStore> FHeldStore;
  // The end of the request the front end is being handed (ToFrontEndThenMark), for DeferHandled.
  // User-interface thread.
  std::function<void()>* FHandingOver = nullptr;
  std::atomic<bool> FTransmitting{false};
  std::atomic<bool> FStopTransmit{false};
  // Last, so that they stop first: their jobs use the client. The worker outlives the
  // supervision, which posts to it.
  TM2MWorker Worker;
  std::unique_ptr<TM2MLinkSupervisor> FSupervisor;
};
