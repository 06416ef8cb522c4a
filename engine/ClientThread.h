#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "components/Threading.h"
#include "transport/HttpClientData.h"

class TQuandorM2MClient;
class TQuandorM2MPlugin;

// The states of a sender session, written only under the client's Lock.
enum TSessionState : uint8_t {
  ssIdle = 0,               // neither waiting nor polling
  ssWaiting = 1,            // waiting without time limit
  ssReceiving = 2,          // waiting with the client's receiver time-out as limit
  ssPolling = 3,            // polling, no other session was polling when it woke
  ssPollingAdditional = 4,  // polling, another session was already polling when it woke
};

// One sender session: a worker thread that waits for its wake-up event and then runs one
// polling cycle, with its own HTTP client and counters.
class TQuandorM2MClientThread : public TThread {
 public:
  TQuandorM2MClientThread(TQuandorM2MClient& client, uint32_t index, uint32_t timeSlot, int32_t startLimit);
  ~TQuandorM2MClientThread() override;

  // Terminate request, wake-up, and disconnection of an exchange in progress.
  void Stop();

  TQuandorM2MClient& Client() const { return FClient; }
  uint32_t Index() const { return FIndex; }
  // Read under the client's Lock.
  TSessionState State() const { return FState; }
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
  // Logs what escaped the thread body through the client.
  void DoTerminateException(std::exception_ptr error) override;

 private:
  friend class TQuandorM2MClient;
  // Under the client's Lock.
  void SetState(TSessionState state) { FState = state; }

  TQuandorM2MClient& FClient;
  TEvent FEvent;
  std::unique_ptr<TQuandorM2MHttpClientData> FHttpClient;
  uint32_t FIndex;
  TSessionState FState = ssIdle;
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
  void DoTerminateException(std::exception_ptr error) override;

 private:
  TQuandorM2MClient& FClient;
  std::mutex FQueueLock;
  TEvent FQueueEvent;
};
