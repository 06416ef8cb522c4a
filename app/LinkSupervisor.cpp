#include "app/LinkSupervisor.h"

#include <QTimer>
#include <cstdlib>

#include "components/Errors.h"
#include "components/Threading.h"

namespace {

// Milliseconds since a stored tick: the absolute value of the signed 32-bit difference.
int64_t MsSince(uint32_t tick) {
  return std::llabs(static_cast<int64_t>(static_cast<int32_t>(GetTickCount32() - tick)));
}

}  // namespace

TM2MLinkSupervisor::TM2MLinkSupervisor(TQuandorM2MClient& client, TM2MWorker& worker, THooks hooks)
    : Client(client), Worker(worker), Hooks(std::move(hooks)) {}

void TM2MLinkSupervisor::Configure(int32_t reconnectSeconds, int32_t inquireLinkSeconds) {
  ReconnectSeconds = reconnectSeconds;
  InquireLinkSeconds = inquireLinkSeconds;
}

void TM2MLinkSupervisor::UserOpened() {
  ++FLinkGeneration;
  ReconnectPending = false;
}

void TM2MLinkSupervisor::UserClosed() {
  ++FLinkGeneration;
}

void TM2MLinkSupervisor::Check() {
  // A link check in progress is one long step of the check.
  if (FLinkCheckRunning) return;
  try {
    if (ReconnectPending && MsSince(ReconnectReference) > int64_t{ReconnectSeconds} * 1000) {
      // A failed attempt waits another delay before the next one.
      ReconnectReference = GetTickCount32();
      Client.Open();
    }
    if (Client.Active() && InquireLinkSeconds != 0 &&
        MsSince(Client.LastExchangeTick) > int64_t{InquireLinkSeconds} * 1000)
      InquireLink();
  } catch (...) {
    Hooks.LogError(ExceptionMessage(std::current_exception()));
  }
}

void TM2MLinkSupervisor::InquireLink() {
  if (FLinkCheckRunning) return;
  FLinkCheckRunning = true;
  PostLinkPing(FLinkGeneration, 1);
}

void TM2MLinkSupervisor::PostLinkPing(uint64_t generation, int attempt) {
  Worker.Post([this, generation, attempt] {
    std::exception_ptr error;
    try {
      Client.SendPing("");
    } catch (...) {
      error = std::current_exception();
    }
    Hooks.OnUiThread([this, generation, attempt, error] { LinkPingDone(generation, attempt, error); });
  });
}

void TM2MLinkSupervisor::LinkPingDone(uint64_t generation, int attempt, std::exception_ptr error) {
  // The user connected or disconnected meanwhile: the check is over.
  if (generation != FLinkGeneration || !error) return EndLinkCheck();
  if (attempt > 1) return LinkCheckFailed(error);
  try {
    Client.Close();
  } catch (...) {
    return LinkCheckFailed(std::current_exception());
  }
  QTimer::singleShot(500, this, [this, generation] {
    if (generation != FLinkGeneration) return EndLinkCheck();
    try {
      Client.Open();
    } catch (...) {
      return LinkCheckFailed(std::current_exception());
    }
    PostLinkPing(generation, 2);
  });
}

void TM2MLinkSupervisor::LinkCheckFailed(std::exception_ptr error) {
  try {
    Client.Close();
  } catch (...) {
  }
  Hooks.LogLine("Cannot connect to socket. I'll try reconnect.");
  if (ReconnectSeconds != 0) {
    ReconnectPending = true;
    ReconnectReference = GetTickCount32();
  }
  // What the timer's error guard logs: the failure's message alone, on channel 3.
  Hooks.LogError(ExceptionMessage(error));
  EndLinkCheck();
}
