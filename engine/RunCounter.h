#pragma once

#include <atomic>
#include <cstdint>

// Counts a run of like events (answers that are not documents, refused polls), so that a run is
// reported once when it starts and once, with its length, when it ends, however long it lasts.
// Any thread.
class TRunCounter {
 public:
  // One more event; true when it starts a run.
  bool Add() { return FCount.fetch_add(1) == 0; }
  // The run is over: the number of its events, 0 when none was going on.
  uint32_t End() { return FCount.load() == 0 ? 0 : FCount.exchange(0); }

 private:
  std::atomic<uint32_t> FCount{0};
};
