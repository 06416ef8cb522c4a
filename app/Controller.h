#pragma once

#include <functional>
#include <string>

#include "app/Composer.h"
#include "app/FrontEnd.h"
#include "app/ReportTracker.h"
#include "components/LogTerm.h"

// What a front end (the window, m2m-cli) asks of the session controller: its views of the two
// logs, the connection, the transmissions, pings, and the reports of the copies sent. Front ends
// hold this face only, never the controller's client, loggers or timers. Everything is called on
// the user-interface thread.
class TM2MController {
 public:
  // The front end the controller serves; nullptr for none. Once it returns, the processing thread
  // no longer reads the previous front end's auto-reply snapshot, so that front end may go.
  virtual void SetFrontEnd(TM2MFrontEnd* frontEnd) = 0;
  // The views of the application log and of the client log (nullptr detaches). Once it returns,
  // no thread hands text to the previous views any more, so they may go.
  virtual void AttachLogViews(TTerminalSink* applicationLog, TTerminalSink* clientLog) = 0;

  // Whether opening the client logs "Connected" (the default), or leaves that line to the front
  // end, which logs it (LogLine) once the gateway has answered: opening contacts nobody.
  virtual void SetConnectedOnAnswer(bool enabled) = 0;
  // Opens the client; a failure is logged ("Failed") and reported as false.
  virtual bool Connect() = 0;
  // Closes the client; a failure to log its statistics is raised, with the client closed.
  virtual void Disconnect() = 0;
  // Whether the client is open.
  virtual bool Active() const = 0;
  // Asks a waiting session to poll now, unless one polls already.
  virtual void Receive() = 0;

  // Checks the recipients, logs the submit line and sends the copies on the worker, no faster
  // than maxPerSecond copies a second (0: no limit); progress and the end reach the front end.
  // Raises "Phone number is empty", the recipient that is not a phone number, or what is wrong
  // with the hexadecimal text of an 8-bit message (CheckHexMessage), without logging or sending
  // anything.
  virtual void Transmit(const TComposerInput& input, double maxPerSecond) = 0;
  // Ends a transmission after the copy in progress; the copies sent stay sent and logged.
  virtual void StopTransmit() = 0;
  virtual bool Transmitting() const = 0;
  // Sends a ping on the worker, to aToClient or to the gateway; PingSent and PingAnswered follow.
  virtual void Ping(const std::string& aToClient) = 0;

  // Answers an incoming message (from aOriginator to aDest) with aText (UTF-8) on the worker, under the
  // loop guard of the auto-reply: never to the client's own number, no more than so many per
  // number and time window. Skips and failures are logged.
  virtual void Reply(const std::string& aOriginator, const std::string& aDest, const std::string& aText) = 0;
  // One line of the application log, UTF-8 (code page values are converted by the caller); any
  // thread.
  virtual void LogLine(const std::string& aText) = 0;

  // The copies sent and their last reports; safe for any thread.
  virtual TM2MReportTracker& Reports() = 0;

  // Only inside the front end's MessageReceived or ReportReceived: the front end takes over
  // telling when it has handled that message or report (once a command run for it succeeded,
  // say). It is marked processed in the message store, a long message with all its parts, once
  // the returned function has run; a failure of the mark is logged. If it never runs, the
  // program's next start offers it again. Empty when there is nothing to tell (no store); else
  // the controller marks it as soon as the call returns.
  virtual std::function<void()> DeferHandled() = 0;

  // Runs now, on the user-interface thread, what the client's threads have handed to the front
  // end so far (messages, reports) and the event loop has not yet delivered: for a front end
  // that sums up before it closes.
  virtual void DeliverHandedOver() = 0;

 protected:
  ~TM2MController() = default;
};
