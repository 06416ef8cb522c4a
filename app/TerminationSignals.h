#pragma once

#include <QObject>
#include <functional>

// SIGINT and SIGTERM run onSignal on the user-interface thread, from its event loop, for as long
// as context lives; SIGPIPE is ignored, so that a peer that closes a connection does not end the
// program. The handler only writes to a pipe, which the event loop watches. False (with the
// system's reason in errno) when the pipe cannot be made; the signals are then left as they were.
// Called once per program.
bool WatchTerminationSignals(QObject& context, std::function<void()> onSignal);
