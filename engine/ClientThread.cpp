#include "engine/ClientThread.h"

#include "components/Format.h"
#include "engine/QuandorM2M.h"

namespace {
// Sender sessions and the processing thread run one step below normal priority.
constexpr int kBelowNormal = 1;
}  // namespace

TQuandorM2MClientThread::TQuandorM2MClientThread(TQuandorM2MClient& client, uint32_t index, uint32_t timeSlot,
                                                 int32_t startLimit)
    : FClient(client),
      FHttpClient(client.CreateHttpClient(index, TQuandorM2MHttpClientData::RoleGet)),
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

void TQuandorM2MClientThread::Stop() {
  Terminate();
  FEvent.Set();
  try {
    FHttpClient->Disconnect();
  } catch (...) {
    // The exchange ends anyway once the thread sees its terminate request.
  }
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

  std::mutex& lock = FClient.Lock();
  // Idle again when a cycle ends, also when an exception escapes it and ends the thread.
  struct TIdleOnExit {
    TQuandorM2MClientThread& Session;
    std::mutex& Lock;
    ~TIdleOnExit() {
      std::lock_guard<std::mutex> guard(Lock);
      Session.FState = ssIdle;
    }
  };
  for (;;) {
    uint32_t limit = kInfinite;
    {
      std::lock_guard<std::mutex> guard(lock);
      const uint32_t receiverTimeout = FClient.ReceiverTimeout();
      if (receiverTimeout != 0 && receiverTimeout != kInfinite &&
          FClient.CountSessions(SessionStates({ssReceiving, ssPolling, ssPollingAdditional})) == 0) {
        limit = receiverTimeout;
        FState = ssReceiving;
      } else {
        FState = ssWaiting;
      }
    }
    RunningTicks += GetTickCount32() - mark;
    FEvent.WaitFor(limit);  // woken or timed out: both poll
    mark = GetTickCount32();
    {
      std::lock_guard<std::mutex> guard(lock);
      FState = FClient.CountSessions(SessionStates({ssPolling})) > 0 ? ssPollingAdditional : ssPolling;
    }
    FEvent.Reset();
    {
      TIdleOnExit idle{*this, lock};
      if (!Terminated()) {
        ++FiredCount;
        FClient.ActivePolling(*this);
      }
    }
    if (Terminated()) break;
  }
}

void TQuandorM2MClientThread::DoTerminateException(std::exception_ptr error) {
  FClient.LogWorkerFailure(Format("TQuandorM2MClientThread[%d]:", {FIndex}), error);
}

TQuandorM2MClientQueueThread::TQuandorM2MClientQueueThread(TQuandorM2MClient& client) : FClient(client) {
  SetPriorityOffset(kBelowNormal);
}

TQuandorM2MClientQueueThread::~TQuandorM2MClientQueueThread() {
  Stop();
  WaitFor();
}

void TQuandorM2MClientQueueThread::Enqueue(std::unique_ptr<TQuandorM2MPlugin> aPlugin) {
  if (!aPlugin) return;
  std::lock_guard<std::mutex> guard(FQueueLock);
  FClient.Queue.push_back(std::move(aPlugin));
  FQueueEvent.Set();
}

void TQuandorM2MClientQueueThread::Stop() {
  Terminate();
  FQueueEvent.Set();
}

void TQuandorM2MClientQueueThread::DoTerminateException(std::exception_ptr error) {
  FClient.LogWorkerFailure("TQuandorM2MClientQueueThread:", error);
}

void TQuandorM2MClientQueueThread::Execute() {
  while (!Terminated()) {
    if (!FQueueEvent.WaitFor(kInfinite) || Terminated()) continue;
    // Once draining has begun the queue is drained completely before the terminate request
    // is looked at again.
    for (;;) {
      std::unique_ptr<TQuandorM2MPlugin> entry;
      {
        std::lock_guard<std::mutex> guard(FQueueLock);
        if (!FClient.Queue.empty()) {
          entry = std::move(FClient.Queue.front());
          FClient.Queue.pop_front();
        }
        FQueueEvent.Reset();
      }
      if (!entry) break;
      try {
        FClient.DoProcessM2MRequest(*entry);
      } catch (...) {
        // A failing handler costs only its own entry; the failure is logged, the next one follows.
        FClient.LogWorkerFailure("DoProcessM2MRequest:", std::current_exception());
      }
      entry.reset();
    }
  }
}
