/*
 * Keeps the issued challenges per identifier under one mutex; an answer that verifies renews its
 * challenge, and challenges leave by idling out in Verify, by making room for new ones or through
 * Clear.
 */
#include "SimCram.h"

#include <algorithm>

#include "SimText.h"

namespace m2msim {

std::string TSimCram::NewChallenge(const std::string& cramId) {
  const std::string value = RandomHex(20);
  std::lock_guard lock(FLock);
  auto& list = FChallenges[cramId];
  // Renewed challenges count as recent, so the one unused for longest goes first.
  if (list.size() >= kMaxPerId) {
    auto oldest = std::min_element(list.begin(), list.end(), [](const TChallenge& a, const TChallenge& b) {
      return a.LastUse < b.LastUse;
    });
    list.erase(oldest);
  }
  list.push_back({value, TClock::now()});
  return value;
}

bool TSimCram::Verify(const std::string& cramId, const std::string& key, const std::string& answer,
                      std::chrono::milliseconds idleLimit) {
  const auto now = TClock::now();
  std::lock_guard lock(FLock);
  auto found = FChallenges.find(cramId);
  if (found == FChallenges.end()) return false;
  auto& list = found->second;
  // Idle entries go before the comparison, so a right answer cannot revive them. With a limit of
  // 60 s, one last used exactly 60 s ago is dropped.
  std::erase_if(list, [&](const TChallenge& c) { return now - c.LastUse >= idleLimit; });
  for (auto& challenge : list) {
    if (SecretsEqual(DigestBase64(challenge.Value, key), answer)) {
      challenge.LastUse = now;
      return true;
    }
  }
  return false;
}

void TSimCram::Clear() {
  std::lock_guard lock(FLock);
  FChallenges.clear();
}

size_t TSimCram::LiveCount(const std::string& cramId) {
  std::lock_guard lock(FLock);
  auto found = FChallenges.find(cramId);
  return found == FChallenges.end() ? 0 : found->second.size();
}

}  // namespace m2msim
