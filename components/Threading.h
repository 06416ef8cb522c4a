#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

// A wait limit of this many milliseconds means "no limit".
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Milliseconds of the monotonic clock as a wrapping 32-bit counter; differences of two
// readings are taken in unsigned 32-bit arithmetic (b - a), which stays right across a wrap.
uint32_t GetTickCount32();

// A manual-reset event: stays signalled until Reset, wakes every waiter.
class TEvent {
 public:
  explicit TEvent(bool initiallySet = false) : Signalled(initiallySet) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // Waits until the event is signalled or timeoutMs elapsed (kInfinite: no limit).
  // True when the event was signalled.
  bool WaitFor(uint32_t timeoutMs);

 private:
  mutable std::mutex Mutex;
  std::condition_variable Changed;
  bool Signalled;
};

// A worker thread with a terminate request that its body polls.
// Derived classes implement Execute; the destructor of a derived class must call
// TerminateAndWait (or WaitFor) before its own members go away.
class TThread {
 public:
  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  void Start();
  // Sets the terminate request; the body sees it at its next check.
  virtual void Terminate() { TerminateRequested = true; }
  bool Terminated() const { return TerminateRequested; }
  // Blocks until the body has returned. Harmless when never started or already joined.
  void WaitFor();
  bool Finished() const { return Done; }
  // Nice value relative to the process: +1 is one step below normal, -1 one step above.
  // Applied when the thread starts; a refusal by the system is ignored.
  void SetPriorityOffset(int offset) { PriorityOffset = offset; }

 protected:
  virtual void Execute() = 0;
  // Called on the thread itself with what escaped Execute, which then ends the thread. The
  // base writes it to the standard error stream, so that a thread that dies is seen; owners
  // that have a log override it.
  virtual void DoTerminateException(std::exception_ptr error);

 private:
  void Run();

  std::thread Worker;
  std::atomic<bool> TerminateRequested{false};
  std::atomic<bool> Done{false};
  int PriorityOffset = 0;
};
