#pragma once

// The turns of the user-interface thread's event loop, for the responsiveness benchmarks: the
// gaps between two turns while some work runs, stamped by a precise 1 ms timer.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

struct TGaps {
  double Longest = 0, P99 = 0, Seconds = 0;
  size_t Turns = 0;
};

// Runs the event loop, stamping its turns, from the start of the work until done() holds (checked
// every turn) or the time limit passes.
inline TGaps MeasureTurns(const std::function<void()>& work, const std::function<bool()>& done,
                          double limitSeconds) {
  std::vector<double> gaps;
  gaps.reserve(1 << 20);
  QElapsedTimer clock;
  QEventLoop loop;
  QTimer turn;
  turn.setTimerType(Qt::PreciseTimer);
  qint64 last = 0;
  QObject::connect(&turn, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    gaps.push_back((now - last) / 1e6);
    last = now;
    if (done() || now > limitSeconds * 1e9) loop.quit();
  });
  clock.start();
  turn.start(1);
  work();
  loop.exec();
  TGaps result;
  result.Seconds = clock.nsecsElapsed() / 1e9;
  std::sort(gaps.begin(), gaps.end());
  if (!gaps.empty()) {
    result.Longest = gaps.back();
    result.P99 = gaps[gaps.size() * 99 / 100];
    result.Turns = gaps.size();
  }
  return result;
}

inline void Print(const char* what, const TGaps& g) {
  std::printf("%-46s longest gap %7.1f ms   99th percentile %6.2f ms   %7zu turns in %5.1f s\n", what,
              g.Longest, g.P99, g.Turns, g.Seconds);
}
