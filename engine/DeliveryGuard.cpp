#include "engine/DeliveryGuard.h"

#include "components/CodePage.h"

std::string TM2MDeliveryGuard::Key(const std::u16string& fromClient, const std::u16string& fromId) {
  // A line break cannot stand in an attribute value as read, so the two parts cannot run together.
  return WideToUtf8(fromClient) + "\n" + WideToUtf8(fromId);
}

bool TM2MDeliveryGuard::WasProcessed(const std::string& key) {
  std::lock_guard<std::mutex> guard(Lock);
  return Processed.count(key) != 0;
}

void TM2MDeliveryGuard::MarkProcessed(const std::string& key) {
  std::lock_guard<std::mutex> guard(Lock);
  if (!Processed.insert(key).second) return;
  ProcessedOrder.push_back(key);
  if (ProcessedOrder.size() > Capacity) {
    Processed.erase(ProcessedOrder.front());
    ProcessedOrder.pop_front();
  }
}

int TM2MDeliveryGuard::CountFailedReading(const std::string& key) {
  std::lock_guard<std::mutex> guard(Lock);
  const auto [entry, added] = Failures.try_emplace(key, 0);
  if (added) {
    FailureOrder.push_back(key);
    if (FailureOrder.size() > Capacity) {
      Failures.erase(FailureOrder.front());
      FailureOrder.pop_front();
    }
  }
  return ++Failures[key];
}

void TM2MDeliveryGuard::Clear() {
  std::lock_guard<std::mutex> guard(Lock);
  Processed.clear();
  ProcessedOrder.clear();
  Failures.clear();
  FailureOrder.clear();
}
