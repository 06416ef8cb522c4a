#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "components/Threading.h"
#include "engine/HttpClientData.h"

class TQuandorM2MClient;
class TQuandorM2MPlugin;

// One sender session: a worker thread that waits for its wake-up event and then runs one
// polling cycle, with its own HTTP client and counters.
//
// States: 0 idle, 1 waiting without limit, 2 receiving (waiting with the receiver time-out),
// 3 polling first, 4 polling in addition. State is written only under the client's Lock.
class TQuandorM2MClientThread : public TThread {
 public:
  TQuandorM2MClientThread(TQuandorM2MClient& client, uint32_t index, uint32_t timeSlot, int32_t startLimit);
  ~TQuandorM2MClientThread() override;

  // Terminate request, wake-up, and disconnection of an exchange in progress.
  void Stop();

  TQuandorM2MClient& Client() const { return FClient; }
  uint32_t Index() const { return FIndex; }
  // Read under the client's Lock.
  uint8_t State() const { return FState; }
  TEvent& Event() { return FEvent; }
  TQuandorM2MHttpClientData& HttpClient() { return *FHttpClient; }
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

 protected:
  void Execute() override;

 private:
  friend class TQuandorM2MClient;
  void SetState(uint8_t state) { FState = state; }

  TQuandorM2MClient& FClient;
  TEvent FEvent;
  std::unique_ptr<TQuandorM2MHttpClientData> FHttpClient;
  uint32_t FIndex;
  uint8_t FState = 0;
  uint32_t FTimeSlot;
  int32_t FStartLimit;
};

// The processing thread: hands queued gateway requests to the application one at a time, in
// arrival order.
class TQuandorM2MClientQueueThread : public TThread {
 public:
  explicit TQuandorM2MClientQueueThread(TQuandorM2MClient& client);
  ~TQuandorM2MClientQueueThread() override;

  // Appends a payload to the client's queue, which then owns it, and wakes the thread.
  void Enqueue(std::unique_ptr<TQuandorM2MPlugin> aPlugin);
  // Terminate request and wake-up.
  void Stop();

  std::mutex& QueueLock() { return FQueueLock; }
  TEvent& QueueEvent() { return FQueueEvent; }

 protected:
  void Execute() override;

 private:
  TQuandorM2MClient& FClient;
  std::mutex FQueueLock;
  TEvent FQueueEvent;
};
