#include "engine/ClientThread.h"

#include <algorithm>
#include <chrono>

#include "components/Format.h"
#include "engine/QuandorM2M.h"
#include "message/Plugin.h"

namespace {
// Sender sessions and the processing thread run one step below normal priority.
constexpr int kBelowNormal = 1;
// A poll counts as held once it has lasted this long and the receiver time-out, so that a busy
// machine that merely delays a thread does not make two sessions receive.
constexpr uint32_t kHeldPollMs = 1000;
}  // namespace

TQuandorM2MClientThread::TQuandorM2MClientThread(TQuandorM2MClient& client,
                                                 std::unique_ptr<TQuandorM2MHttpClientData> httpClient,
                                                 uint32_t index, uint32_t timeSlot, int32_t startLimit)
    : FClient(client),
      FHttpClient(std::move(httpClient)),
      FIndex(index),
      FTimeSlot(timeSlot),
      FStartLimit(startLimit) {
  FHttpClient->SessionId = std::to_string(index);
  SetPriorityOffset(kBelowNormal);
}

TQuandorM2MClientThread::~TQuandorM2MClientThread() {
  Stop();
  WaitFor();
}

TSessionState TQuandorM2MClientThread::State() const {
  return FClient.Scheduler().State(FIndex);
}

void TQuandorM2MClientThread::Stop(uint32_t aGraceMs) {
  {
    std::unique_lock<std::mutex> guard(FDeliveryLock);
    Terminate();
    FDeliveryEnded.wait_for(guard, std::chrono::milliseconds(aGraceMs), [this] { return !FDelivering; });
  }
  FEvent.Set();
  try {
    FHttpClient->Disconnect();
  } catch (...) {
    // The exchange ends anyway once the thread sees its terminate request.
  }
}

bool TQuandorM2MClientThread::BeginDelivery() {
  std::lock_guard<std::mutex> guard(FDeliveryLock);
  if (Terminated()) return false;
  FDelivering = true;
  return true;
}

void TQuandorM2MClientThread::EndDelivery() {
  {
    std::lock_guard<std::mutex> guard(FDeliveryLock);
    FDelivering = false;
  }
  FDeliveryEnded.notify_all();
}

void TQuandorM2MClientThread::Execute() {
  const uint32_t start = GetTickCount32();
  ThreadTicks = start;
  uint32_t mark = start;
  // The totals are completed also when a polling cycle lets an exception escape.
  struct TTotals {
    TQuandorM2MClientThread& Session;
    const uint32_t& Start;
    const uint32_t& Mark;
    ~TTotals() {
      const uint32_t now = GetTickCount32();
      Session.ThreadTicks = now - Start;
      Session.RunningTicks += now - Mark;
    }
  } totals{*this, start, mark};

  TM2MSessionScheduler& scheduler = FClient.Scheduler();
  // Idle again when a cycle ends, also when an exception escapes it and ends the thread.
  struct TIdleOnExit {
    TM2MSessionScheduler& Scheduler;
    uint32_t Index;
    ~TIdleOnExit() { Scheduler.EnterIdle(Index); }
  };
  for (;;) {
    const uint32_t receiverTimeout = FClient.ReceiverTimeout();
    uint32_t limit = scheduler.EnterWait(FIndex, receiverTimeout);
    // After a failed cycle the session polls again after its back-off, also when another one
    // receives meanwhile.
    if (RetryDelayMs != 0) limit = std::min(limit, RetryDelayMs);
    RunningTicks += GetTickCount32() - mark;
    // Woken or timed out: both poll. A session waiting without limit looks every receiver
    // time-out whether the receiving session is held in a poll, and then receives in its place.
    const bool watching = limit == kInfinite && receiverTimeout != 0 && receiverTimeout != kInfinite;
    while (!FEvent.WaitFor(watching ? receiverTimeout : limit) && watching && !Terminated() &&
           !scheduler.ReceiverHeld(std::max(receiverTimeout, kHeldPollMs))) {
    }
    mark = GetTickCount32();
    scheduler.EnterPolling(FIndex);
    FEvent.Reset();
    {
      TIdleOnExit idle{scheduler, FIndex};
      if (!Terminated()) {
        ++FiredCount;
        CycleFailed = false;
        FClient.ActivePolling(*this);
        RetryDelayMs = FClient.NextRetryDelay(RetryDelayMs, CycleFailed);
      }
    }
    if (Terminated()) break;
  }
}

void TQuandorM2MClientThread::DoTerminateException(std::exception_ptr error) {
  FClient.LogWorkerFailure(Format("TQuandorM2MClientThread[%d]:", {FIndex}), error);
}

TQuandorM2MClientQueueThread::TQuandorM2MClientQueueThread(TProcess process, TFailure failure,
                                                           uint32_t aBatchMs)
    : FProcess(std::move(process)), FFailure(std::move(failure)), FBatchMs(aBatchMs) {
  SetPriorityOffset(kBelowNormal);
}

TQuandorM2MClientQueueThread::~TQuandorM2MClientQueueThread() {
  Stop();
  WaitFor();
}

void TQuandorM2MClientQueueThread::Enqueue(std::unique_ptr<TQuandorM2MPlugin> aPlugin, TDone aDone) {
  if (!aPlugin) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(FQueueLock);
    FQueue.push_back({std::move(aPlugin), std::move(aDone)});
    wake = FIdle;
    FIdle = false;
  }
  // Set after the thread reset the event (it does so under the lock before it turns idle).
  if (wake) FQueueEvent.Set();
}

void TQuandorM2MClientQueueThread::Stop() {
  Terminate();
  FQueueEvent.Set();
}

void TQuandorM2MClientQueueThread::DoTerminateException(std::exception_ptr error) {
  FFailure("TQuandorM2MClientQueueThread:", error);
}

void TQuandorM2MClientQueueThread::Execute() {
  // Whether the last look at the queue found requests: then the next look comes FBatchMs later
  // without a wake-up, otherwise the thread waits without limit and the next request wakes it.
  bool busy = false;
  while (!Terminated()) {
    bool pending = false;
    {
      std::lock_guard<std::mutex> guard(FQueueLock);
      FQueueEvent.Reset();
      pending = !FQueue.empty();
      FIdle = !busy && !pending;
    }
    // A stop request sets the event after its terminate request: one reset just now is seen here.
    if (Terminated()) break;
    if (!pending) FQueueEvent.WaitFor(busy ? FBatchMs : kInfinite);
    if (Terminated()) break;
    busy = false;
    // Once draining has begun the queue is drained completely before the terminate request
    // is looked at again.
    for (;;) {
      TEntry entry;
      {
        std::lock_guard<std::mutex> guard(FQueueLock);
        if (!FQueue.empty()) {
          entry = std::move(FQueue.front());
          FQueue.pop_front();
        }
      }
      if (!entry.Plugin) break;
      busy = true;
      try {
        FProcess(*entry.Plugin, entry.Done);
      } catch (...) {
        // A failing handler costs only its own entry; the failure is logged, the next one follows.
        FFailure("DoProcessM2MRequest:", std::current_exception());
      }
      entry.Plugin.reset();
      if (entry.Done) {
        try {
          entry.Done();
        } catch (...) {
          FFailure("DoProcessM2MRequest:", std::current_exception());
        }
      }
    }
  }
}
