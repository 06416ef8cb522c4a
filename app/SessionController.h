#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/Composer.h"
#include "app/FrontEnd.h"
#include "app/UiQueue.h"
#include "app/core/AutoReplyGuard.h"
#include "app/core/SettingsFile.h"
#include "app/core/ReportTracker.h"
#include "components/LogTerm.h"
#include "engine/QuandorM2M.h"

// Runs blocking work (posts to the gateway) one job at a time, in order, on a thread of its own,
// so that the user-interface thread never waits on the network.
class TM2MWorker {
 public:
  TM2MWorker();
  ~TM2MWorker();
  TM2MWorker(const TM2MWorker&) = delete;
  TM2MWorker& operator=(const TM2MWorker&) = delete;

  void Post(std::function<void()> job);
  // Drops the jobs not yet started, waits for the running one and ends the thread.
  void Stop();

 private:
  void Run();
  std::mutex Lock;
  std::condition_variable Changed;
  std::deque<std::function<void()>> Jobs;
  bool Stopping = false;
  std::thread Thread;
};

// The application's controller: owns the M2M client, its two loggers and two timers, copies the
// settings into them before every opening, reports openings and closings, supervises the link
// (a ping after silence, one reopening, then a reconnect after a delay), logs every gateway
// request it receives, answers incoming messages automatically, and lays out the client's log.
// It serves one front end through TM2MFrontEnd; without one, the steps that concern the window
// do nothing.
//
// Threads: the user-interface thread runs the timers, the link check's steps, every opening and
// closing, and the front end's commands; the worker runs what waits on the gateway (link-check
// pings, transmissions, pings of the front end); the client's session threads and its
// processing thread call the request handlers.
class TM2MDM : public QObject {
  Q_OBJECT

 public:
  // The settings document outlives the controller.
  explicit TM2MDM(TProjectSettings& settings, QObject* parent = nullptr);
  ~TM2MDM() override;

  // User-interface thread. Once it returns, the processing thread no longer reads the previous
  // front end's auto-reply snapshot, so that front end may go.
  void SetFrontEnd(TM2MFrontEnd* frontEnd);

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
  std::string FLoggerError, FHttpLoggerError;  // the last failure reported of each logger
  // Steps for the user-interface thread, from the worker and the client's threads.
  TUiQueue UiQueue;

 public:
  // The application's log (upper view) and the client's log (lower view).
  TFileTermLogger Logger;
  TFileTermLogger HTTPLogger;
  QTimer Timer1;  // uptime, every second while connected
  QTimer Timer2;  // reconnect and link supervision, every 200 ms
  TQuandorM2MClient M2MClient;

  // One application message, channel 1 of the application log; any thread.
  void LogLine(const std::string& aText);

  // Commands of the front ends, on the user-interface thread.
  // Opens the client; a failure is logged ("Failed") and reported as false.
  bool Connect();
  void Disconnect();
  // Asks a waiting session to poll now, unless one polls already.
  void Receive();
  // Checks the number, logs the submit line and sends the copies on the worker; progress and
  // the end reach the front end. Raises "Phone number is empty" without logging or sending.
  void Transmit(const TComposerInput& input, double maxPerSecond = 0);
  // Ends a transmission after the copy in progress; the copies sent stay sent and logged.
  void StopTransmit() { FStopTransmit = true; }
  bool Transmitting() const { return FTransmitting; }
  // Sends a ping on the worker, to aToClient or to the gateway.
  void Ping(const std::string& aToClient = "");
  // The link check: a ping; after a failure the client is closed, reopened after 500 ms and
  // pinged again; after a second failure it is closed and reconnected after "ReconnectTimeout".
  // Runs in steps on the user-interface thread, its pings on the worker; never two at once.
  void InquireLink();
  bool LinkCheckRunning() const { return FLinkCheckRunning; }

  TM2MReportTracker& Reports() { return FReports; }
  TM2MAutoReplyGuard& AutoReplyGuard() { return FAutoReplyGuard; }

  // State of the supervision (user-interface thread).
  bool ReconnectPending = false;
  uint32_t ReconnectReference = 0;
  int32_t ReconnectSeconds = 60;
  int32_t InquireLinkSeconds = 60;
  TDateTime ConnectedAt = 0;

  // The uptime text: "%d d ", "%d h ", "%d min ", "%d s" for the parts above 0.
  static std::string UptimeText(TDateTime elapsedDays);

 private:
  void Timer1Timer();
  void Timer2Timer();

  void M2MClientBeforeOpen();
  void M2MClientAfterOpen();
  void M2MClientAfterClose();
  void M2MClientFormatLog(uint8_t aChannel, std::string& aText);
  void M2MClientReceivedM2MRequest(TQuandorM2MPlugin& aPlugin);
  void M2MClientProcessM2MRequest(TQuandorM2MPlugin& aPlugin);
  void AutoReply(const class TQuandorM2MSMSDeliver& aDeliver);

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
  // One ping of the link check on the worker; its outcome comes back to LinkPingDone.
  void PostLinkPing(uint64_t generation, int attempt);
  void LinkPingDone(uint64_t generation, int attempt, std::exception_ptr error);
  void LinkCheckFailed(std::exception_ptr error);
  void EndLinkCheck();

  bool TimerBusy = false;
  bool FLinkCheckRunning = false;
  // Grows with every opening or closing made by a command, so that a link check in flight
  // learns that the user took over.
  uint64_t FLinkGeneration = 0;
  std::atomic<bool> FTransmitting{false};
  std::atomic<bool> FStopTransmit{false};
  // Last, so that it stops first: its jobs use the client.
  TM2MWorker Worker;
};
