/*
 * One thread loops in Run, asleep on Changed until a job is queued or Stopping is set; Post and
 * Stop change that state under Lock and then wake it.
 */
#include "app/Worker.h"

#include <cstdio>

#include "components/Errors.h"

// Thread is the last member declared, so the lock, queue and flag that Run uses exist before it
// starts.
TM2MWorker::TM2MWorker() : Thread([this] { Run(); }) {}

TM2MWorker::~TM2MWorker() {
  Stop();
}

void TM2MWorker::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> guard(Lock);
    if (Stopping) return;
    Jobs.push_back(std::move(job));
  }
  Changed.notify_one();
}

void TM2MWorker::Stop() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
    Jobs.clear();
  }
  Changed.notify_one();
  // Not joinable after the first call, so the destructor may call Stop again.
  if (Thread.joinable()) Thread.join();
}

void TM2MWorker::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(Lock);
      Changed.wait(lock, [this] { return Stopping || !Jobs.empty(); });
      if (Stopping) return;
      job = std::move(Jobs.front());
      Jobs.pop_front();
    }
    try {
      job();
    } catch (...) {
      // Jobs handle their own failures; one that escapes is a fault worth seeing.
      std::fprintf(stderr, "worker job failed: %s\n", ExceptionMessage(std::current_exception()).c_str());
    }
  }
}
