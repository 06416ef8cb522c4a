#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs blocking work (posts to the gateway) one job at a time, in order, on a thread of its own,
// so that the user-interface thread never waits on the network. Any thread posts; the jobs run
// on the worker's thread.
class TM2MWorker {
 public:
  TM2MWorker();
  ~TM2MWorker();
  TM2MWorker(const TM2MWorker&) = delete;
  TM2MWorker& operator=(const TM2MWorker&) = delete;

  // Dropped once the worker is stopping.
  void Post(std::function<void()> job);
  // Drops the jobs not yet started, waits for the running one and ends the thread.
  void Stop();

 private:
  void Run();
  std::mutex Lock;
  std::condition_variable Changed;
  std::deque<std::function<void()>> Jobs;
  bool Stopping = false;
  std::thread Thread;
};
