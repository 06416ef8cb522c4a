#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "components/Threading.h"
#include "engine/SessionScheduler.h"
#include "transport/HttpClientData.h"

class TQuandorM2MClient;
class TQuandorM2MPlugin;

// One sender session: a worker thread that waits for its wake-up event and then runs one
// polling cycle, with its own HTTP client and counters. Its state lives in the client's
// scheduler, which the session moves as it waits and polls.
class TQuandorM2MClientThread : public TThread {
 public:
  TQuandorM2MClientThread(TQuandorM2MClient& client, std::unique_ptr<TQuandorM2MHttpClientData> httpClient,
                          uint32_t index, uint32_t timeSlot, int32_t startLimit);
  ~TQuandorM2MClientThread() override;

  // Terminate request, wake-up, and disconnection of an exchange in progress. A session that is
  // delivering a request it polled (reading, offering, confirming it) is given up to aGraceMs to
  // finish, so that a request taken is also confirmed; a poll still waiting for its answer is
  // ended at once.
  void Stop(uint32_t aGraceMs = 0);

  // Session thread, once a poll brought a body: false when the terminate request came first,
  // and the body is then neither read nor confirmed. Otherwise a close waits for EndDelivery.
  bool BeginDelivery();
  void EndDelivery();

  // Session thread: the cycle that just ended failed (the poll or its confirmation); the next
  // poll comes after a short back-off rather than the receiver time-out while traffic flows.
  bool CycleFailed = false;

  TQuandorM2MClient& Client() const { return FClient; }
  uint32_t Index() const { return FIndex; }
  // The caller holds the client's Lock().
  TSessionState State() const;
  TEvent& Event() { return FEvent; }
  TQuandorM2MHttpClientData& HttpClient() { return *FHttpClient; }
  const TQuandorM2MHttpClientData& HttpClient() const { return *FHttpClient; }
  uint32_t TimeSlot() const { return FTimeSlot; }
  int32_t StartLimit() const { return FStartLimit; }

  // Counters and tick totals, written only by the session's own thread; others read them
  // after the thread has finished.
  uint32_t FiredCount = 0;
  uint32_t RequestCount = 0;
  uint32_t ConfirmCount = 0;
  uint32_t ErrorCount = 0;
  uint32_t ThreadTicks = 0;
  uint32_t RequestTicks = 0;
  uint32_t ConfirmTicks = 0;
  uint32_t RunningTicks = 0;
  uint32_t ProcessTicks = 0;
  // Ticks of the recent non-empty polls, oldest first, for the start limit.
  std::deque<uint32_t> PollTicks;
  // The back-off before the next poll after failed cycles; 0 none.
  uint32_t RetryDelayMs = 0;

 protected:
  void Execute() override;
  // Logs what escaped the thread body through the client.
  void DoTerminateException(std::exception_ptr error) override;

 private:
  TQuandorM2MClient& FClient;
  TEvent FEvent;
  std::unique_ptr<TQuandorM2MHttpClientData> FHttpClient;
  // The delivery in progress and its end, for a close that waits for it.
  std::mutex FDeliveryLock;
  std::condition_variable FDeliveryEnded;
  bool FDelivering = false;
  uint32_t FIndex;
  uint32_t FTimeSlot;
  int32_t FStartLimit;
};

// The processing thread: hands queued gateway requests to the application one at a time, in
// arrival order. It owns the queue, its lock and its event.
//
// Wake-ups come in batches during a burst: a request queued while the thread waits without
// limit (the queue was idle) wakes it at once; once it has processed requests it looks at the
// queue again aBatchMs later by itself, and requests queued meanwhile do not wake it, so that
// a burst costs one wake-up per batch rather than one per request.
class TQuandorM2MClientQueueThread : public TThread {
 public:
  static constexpr uint32_t kBatchMs = 2;

  // Called on this thread once an entry's processing is over (also when it failed).
  using TDone = std::function<void()>;
  // Called on this thread for each request, in arrival order, with the entry's end, which the
  // processing may take over (move out) to run it later itself.
  using TProcess = std::function<void(TQuandorM2MPlugin&, TDone&)>;
  // Called on this thread with what escaped a request's processing or the thread body, and the
  // place it escaped from.
  using TFailure = std::function<void(const std::string& place, std::exception_ptr error)>;

  TQuandorM2MClientQueueThread(TProcess process, TFailure failure, uint32_t aBatchMs = kBatchMs);
  // Stops and joins the thread; requests still waiting are released unprocessed.
  ~TQuandorM2MClientQueueThread() override;

  // Any thread: appends a payload to the queue, which then owns it, and wakes the thread when
  // it waits without limit. aDone, when given, runs after its processing; what it raises is
  // reported like a failed processing.
  void Enqueue(std::unique_ptr<TQuandorM2MPlugin> aPlugin, TDone aDone = nullptr);
  // Terminate request and wake-up.
  void Stop();

  std::mutex& QueueLock() { return FQueueLock; }
  TEvent& QueueEvent() { return FQueueEvent; }

 protected:
  void Execute() override;
  void DoTerminateException(std::exception_ptr error) override;

 private:
  TProcess FProcess;
  TFailure FFailure;
  std::mutex FQueueLock;
  TEvent FQueueEvent;
  uint32_t FBatchMs;
  // Waiting for processing, oldest first; guarded by FQueueLock.
  struct TEntry {
    std::unique_ptr<TQuandorM2MPlugin> Plugin;
    TDone Done;
  };
  std::deque<TEntry> FQueue;
  // The thread waits (or is about to wait) without limit for the next request; guarded by
  // FQueueLock.
  bool FIdle = false;
};
