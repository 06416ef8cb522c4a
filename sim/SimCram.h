#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace m2msim {

// The live CRAM-SHA1 challenges. Every HTTP client of an application holds its own challenge
// under the same identifier, so each identifier keeps several; a challenge lives while it is
// answered within its idle time.
class TSimCram {
 public:
  using TClock = std::chrono::steady_clock;

  std::string NewChallenge(const std::string& cramId);
  // True when the answer is the keyed digest of one live challenge of the identifier; that
  // challenge's idle time starts again.
  bool Verify(const std::string& cramId, const std::string& key, const std::string& answer,
              std::chrono::milliseconds idleLimit);
  void Clear();
  size_t LiveCount(const std::string& cramId);

  static constexpr size_t kMaxPerId = 256;  // oldest unused challenges give way beyond this

 private:
  struct TChallenge {
    std::string Value;
    TClock::time_point LastUse;
  };
  std::mutex FLock;
  std::map<std::string, std::vector<TChallenge>> FChallenges;
};

}  // namespace m2msim
