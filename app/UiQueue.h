#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Hands steps from any thread to the thread that created the queue (the user-interface thread),
// which runs them in order from its event loop. The hand-off is a lock and an eventfd, which
// ThreadSanitizer sees through; steps still queued when the queue goes are dropped.
class TUiQueue : public QObject {
 public:
  explicit TUiQueue(QObject* parent = nullptr);
  ~TUiQueue() override;

  // Any thread.
  void Post(std::function<void()> step);
  // Runs the steps queued so far; the queue's own thread only. The event loop calls it when a
  // step arrives; a caller may run them sooner.
  void RunPending();

 private:
  int FHandle = -1;
  std::mutex Lock;
  std::deque<std::function<void()>> Steps;
  std::unique_ptr<QSocketNotifier> Notifier;
};
