#include "engine/DeliveryGuard.h"

#include "components/CodePage.h"
#include "components/uSHA1.h"

TM2MDeliveryGuard::TKey TM2MDeliveryGuard::Key(const std::u16string& fromClient, const std::u16string& fromId,
                                               const std::u16string& payload) {
  // A line break cannot stand in an attribute value as read, so the parts cannot run together;
  // the payload comes last, where its own line breaks are harmless. The digest is that of the
  // parts joined in UTF-8; they are hashed one after the other rather than joined first.
  const TSHA1Digest digest =
      SHA1({WideToUtf8(fromClient), "\n", WideToUtf8(fromId), "\n", WideToUtf8(payload)});
  TKey key;
  std::memcpy(key.data(), digest.data(), key.size());
  return key;
}

void TM2MDeliveryGuard::SetWindowMs(uint32_t windowMs) {
  std::lock_guard<std::mutex> guard(Lock);
  FWindowMs = windowMs;
}

void TM2MDeliveryGuard::Expire(uint32_t aNow) {
  while (!ProcessedOrder.empty() && aNow - ProcessedOrder.front().Tick > FWindowMs) {
    Processed.erase(ProcessedOrder.front().Key);
    ProcessedOrder.pop_front();
  }
}

bool TM2MDeliveryGuard::WasProcessed(const TKey& key, uint32_t aNow) {
  std::lock_guard<std::mutex> guard(Lock);
  Expire(aNow);
  return Processed.count(key) != 0;
}

void TM2MDeliveryGuard::MarkProcessed(const TKey& key, uint32_t aNow) {
  std::lock_guard<std::mutex> guard(Lock);
  Expire(aNow);
  if (!Processed.insert(key).second) return;
  ProcessedOrder.push_back({key, aNow});
  if (ProcessedOrder.size() > FCapacity) {
    Processed.erase(ProcessedOrder.front().Key);
    ProcessedOrder.pop_front();
  }
}

int TM2MDeliveryGuard::CountFailedReading(const TKey& key) {
  std::lock_guard<std::mutex> guard(Lock);
  const auto [entry, added] = Failures.try_emplace(key, 0);
  const int count = ++entry->second;
  if (added) {
    FailureOrder.push_back(key);
    if (FailureOrder.size() > kFailureCapacity) {
      Failures.erase(FailureOrder.front());
      FailureOrder.pop_front();
    }
  }
  return count;
}

size_t TM2MDeliveryGuard::ProcessedCount() {
  std::lock_guard<std::mutex> guard(Lock);
  return Processed.size();
}

void TM2MDeliveryGuard::Clear() {
  std::lock_guard<std::mutex> guard(Lock);
  Processed.clear();
  ProcessedOrder.clear();
  Failures.clear();
  FailureOrder.clear();
}
