/*
 * Turns a signal into a call from the event loop: the handler writes one byte to a non-blocking
 * pipe, and a notifier owned by context reads it and runs the callback.
 */
#include "app/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  (void)!::write(gSignalPipe[1], &byte, 1);
}

}  // namespace

bool WatchTerminationSignals(QObject& context, std::function<void()> onSignal) {
  ::signal(SIGPIPE, SIG_IGN);
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &context);
  QObject::connect(notifier, &QSocketNotifier::activated, &context, [onSignal = std::move(onSignal)] {
    // Empties the pipe before the callback, so signals that arrived close together give one call
    // and do not wake the notifier again.
    char drained[16];
    while (::read(gSignalPipe[0], drained, sizeof drained) > 0) {
    }
    onSignal();
  });
  return true;
}
