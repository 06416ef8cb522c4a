#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

// What the sessions of one client remember of the gateway requests they received, by sender and
// identifier, so that at-least-once delivery becomes effectively once: the requests processed
// lately (a repeat is confirmed again, not offered again) and the failed readings of requests
// whose payload cannot be read (the third one drops the request). Both are bounded: the oldest
// entries go first. Safe for the sessions' threads at once.
class TM2MDeliveryGuard {
 public:
  explicit TM2MDeliveryGuard(size_t capacity = 4096) : Capacity(capacity) {}

  // The key of a request: its "from-client" and "from-id".
  static std::string Key(const std::u16string& fromClient, const std::u16string& fromId);

  bool WasProcessed(const std::string& key);
  void MarkProcessed(const std::string& key);
  // One more failed reading of the request; the number of failures so far.
  int CountFailedReading(const std::string& key);
  void Clear();

 private:
  std::mutex Lock;
  size_t Capacity;
  std::deque<std::string> ProcessedOrder;
  std::unordered_set<std::string> Processed;
  std::deque<std::string> FailureOrder;
  std::unordered_map<std::string, int> Failures;
};
