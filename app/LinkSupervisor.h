#pragma once

#include <QObject>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "app/Worker.h"
#include "engine/QuandorM2M.h"

// Keeps the link to the gateway alive: after "InquireLinkTimeout" seconds of silence it pings the
// gateway; when the ping fails it closes the client, reopens it after 500 ms and pings again;
// after a second failure it closes the client and reconnects after "ReconnectTimeout" seconds.
// Never two checks at once.
//
// Threads: everything runs on the user-interface thread, except the pings, which go to the
// worker so that the user-interface thread never waits on the gateway; their outcome comes back
// through OnUiThread.
class TM2MLinkSupervisor : public QObject {
 public:
  struct THooks {
    // Runs a step on the user-interface thread later; any thread.
    std::function<void(std::function<void()>)> OnUiThread;
    // An application log line (channel 1) and an error line (channel 3).
    std::function<void(const std::string&)> LogLine;
    std::function<void(const std::string&)> LogError;
  };

  TM2MLinkSupervisor(TQuandorM2MClient& client, TM2MWorker& worker, THooks hooks);

  // The two delays in seconds (0: no reconnecting, no link checks), read before every opening.
  void Configure(int32_t reconnectSeconds, int32_t inquireLinkSeconds);
  // Every 200 ms: reconnects when a reconnect is due, starts a link check after silence. What
  // fails is logged on channel 3.
  void Check();
  // The link check: a ping; after a failure a reopening and a second ping; after a second
  // failure the close and the reconnect after "ReconnectTimeout".
  void InquireLink();
  // The user opened or closed the client: a check in flight is over, and after an opening no
  // reconnect is pending.
  void UserOpened();
  void UserClosed();
  // The client opened, by the user or by a reconnect.
  void Opened() { ReconnectPending = false; }

  bool LinkCheckRunning() const { return FLinkCheckRunning; }

  // State of the supervision.
  bool ReconnectPending = false;
  uint32_t ReconnectReference = 0;
  int32_t ReconnectSeconds = 60;
  int32_t InquireLinkSeconds = 60;

 private:
  // One ping of the link check on the worker; its outcome comes back to LinkPingDone.
  void PostLinkPing(uint64_t generation, int attempt);
  void LinkPingDone(uint64_t generation, int attempt, std::exception_ptr error);
  void LinkCheckFailed(std::exception_ptr error);
  void EndLinkCheck() { FLinkCheckRunning = false; }

  TQuandorM2MClient& Client;
  TM2MWorker& Worker;
  THooks Hooks;
  bool FLinkCheckRunning = false;
  // Grows with every opening or closing made by the user, so that a check in flight learns that
  // the user took over.
  uint64_t FLinkGeneration = 0;
};
