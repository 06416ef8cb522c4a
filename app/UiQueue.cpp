/*
 * Pairs a locked deque with an eventfd: Post appends a step and then raises the counter, which
 * wakes the notifier, and RunPending runs steps until the deque is empty.
 */
#include "app/UiQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

TUiQueue::TUiQueue(QObject* parent) : QObject(parent) {
  FHandle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FHandle < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  Notifier = std::make_unique<QSocketNotifier>(FHandle, QSocketNotifier::Read);
  connect(Notifier.get(), &QSocketNotifier::activated, this, &TUiQueue::RunPending);
}

TUiQueue::~TUiQueue() {
  Notifier.reset();
  ::close(FHandle);
}

void TUiQueue::Post(std::function<void()> step) {
  {
    std::lock_guard<std::mutex> guard(Lock);
    Steps.push_back(std::move(step));
  }
  const uint64_t one = 1;
  (void)!::write(FHandle, &one, sizeof one);
}

void TUiQueue::RunPending() {
  // The counter is reset before the deque is emptied; a step posted meanwhile raises it again and
  // is not missed.
  uint64_t count;
  (void)!::read(FHandle, &count, sizeof count);
  for (;;) {
    // Run after the lock is released, so a step may itself call Post.
    std::function<void()> step;
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (Steps.empty()) return;
      step = std::move(Steps.front());
      Steps.pop_front();
    }
    step();
  }
}
