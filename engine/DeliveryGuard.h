#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

// What the sessions of one client remember of the gateway requests they received, so that
// at-least-once delivery becomes effectively once: the requests processed lately (a repeat is
// confirmed again, not offered again) and the failed readings of requests whose payload cannot
// be read (the third one drops the request). Safe for the sessions' threads at once.
//
// A request is known by a digest of its sender, its identifier and its payload: a gateway that
// reuses an identifier for another message, or sends none, must not have the second message
// taken for the first. A processed request is kept for a span of time (longer than a gateway's
// redelivery period) and, whatever the rate, at most kCapacity of them: past that the oldest go
// first, which can only let a late repeat through, never lose a message.
class TM2MDeliveryGuard {
 public:
  using TKey = std::array<uint8_t, 16>;
  // Processed requests kept at most, some 80 bytes each (80 MB in all): the default window of
  // 600 s at 1,700 requests a second; at the 9,200 a second that four sessions reach on the
  // loopback interface, the last 114 s.
  static constexpr size_t kCapacity = 1u << 20;
  // Requests with failed readings kept at most.
  static constexpr size_t kFailureCapacity = 4096;
  static constexpr uint32_t kDefaultWindowMs = 600000;

  explicit TM2MDeliveryGuard(uint32_t windowMs = kDefaultWindowMs, size_t capacity = kCapacity)
      : FWindowMs(windowMs), FCapacity(capacity) {}

  // The key of a request: its "from-client", "from-id" and the payload as read (its namespace,
  // whether it is an action, its content).
  static TKey Key(const std::u16string& fromClient, const std::u16string& fromId,
                  const std::u16string& payload);

  // Milliseconds a processed request is remembered; a change applies to those marked later.
  void SetWindowMs(uint32_t windowMs);
  // aNow: the tick counter, milliseconds.
  bool WasProcessed(const TKey& key, uint32_t aNow);
  void MarkProcessed(const TKey& key, uint32_t aNow);
  // One more failed reading of the request; the number of failures so far.
  int CountFailedReading(const TKey& key);
  // Processed requests remembered now.
  size_t ProcessedCount();
  void Clear();

 private:
  struct THash {
    size_t operator()(const TKey& key) const {
      size_t value;
      std::memcpy(&value, key.data(), sizeof value);
      return value;
    }
  };
  struct TEntry {
    TKey Key;
    uint32_t Tick;
  };
  // Forgets the processed requests older than the window. The caller holds Lock.
  void Expire(uint32_t aNow);

  std::mutex Lock;
  uint32_t FWindowMs;
  size_t FCapacity;
  std::deque<TEntry> ProcessedOrder;
  std::unordered_set<TKey, THash> Processed;
  std::deque<TKey> FailureOrder;
  std::unordered_map<TKey, int, THash> Failures;
};
