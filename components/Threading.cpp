#include "components/Threading.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "components/Errors.h"

uint32_t GetTickCount32() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());
}

void TEvent::Set() {
  // Notified under the lock: a waiter that returns may destroy the event at once, and must not
  // do so while this call still touches it.
  std::lock_guard<std::mutex> guard(Mutex);
  Signalled = true;
  Changed.notify_all();
}

void TEvent::Reset() {
  std::lock_guard<std::mutex> guard(Mutex);
  Signalled = false;
}

bool TEvent::IsSet() const {
  std::lock_guard<std::mutex> guard(Mutex);
  return Signalled;
}

bool TEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(Mutex);
  if (timeoutMs == kInfinite) {
    Changed.wait(lock, [this] { return Signalled; });
    return true;
  }
  return Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return Signalled; });
}

TThread::~TThread() {
  // A derived destructor should have joined already; never leave a joinable thread behind.
  if (Worker.joinable()) {
    TerminateRequested = true;
    Worker.join();
  }
}

void TThread::Start() {
  if (Worker.joinable() || Done) return;
  Worker = std::thread([this] { Run(); });
}

void TThread::WaitFor() {
  if (Worker.joinable() && Worker.get_id() != std::this_thread::get_id()) Worker.join();
}

void TThread::DoTerminateException(std::exception_ptr error) {
  std::fprintf(stderr, "thread ended by an exception: %s\n", ExceptionMessage(error).c_str());
}

void TThread::Run() {
  if (PriorityOffset != 0) {
    // On Linux the nice value of one thread is set through its thread id.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    int current = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0) (void)::setpriority(PRIO_PROCESS, tid, current + PriorityOffset);
  }
  try {
    Execute();
  } catch (...) {
    try {
      DoTerminateException(std::current_exception());
    } catch (...) {
      // The report itself failed; the thread ends anyway.
    }
  }
  Done = true;
}
