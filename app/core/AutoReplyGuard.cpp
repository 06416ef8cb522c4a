/*
 * Counts the replies to each number in a window that starts at the number's first check; the
 * limits and the table of windows share one lock.
 */
#include "app/core/AutoReplyGuard.h"

void TM2MAutoReplyGuard::Configure(int32_t maxPerNumber, int32_t windowMinutes) {
  std::lock_guard<std::mutex> guard(Lock);
  FMaxPerNumber = maxPerNumber;
  FWindowMinutes = windowMinutes;
}

int32_t TM2MAutoReplyGuard::MaxPerNumber() const {
  std::lock_guard<std::mutex> guard(Lock);
  return FMaxPerNumber;
}

int32_t TM2MAutoReplyGuard::WindowMinutes() const {
  std::lock_guard<std::mutex> guard(Lock);
  return FWindowMinutes;
}

TM2MAutoReplyGuard::TVerdict TM2MAutoReplyGuard::Check(const std::string& number, uint32_t nowTick) {
  std::lock_guard<std::mutex> guard(Lock);
  // 10 minutes give 600000 ms; 0 or less gives 0, which ends every window at each check, so
  // counting starts anew. Elapsed time is an unsigned difference and stays right when the tick
  // wraps: from 4294967290 to 10 is 16.
  const uint32_t windowMs = static_cast<uint32_t>(FWindowMinutes > 0 ? FWindowMinutes : 0) * 60000u;
  // Windows that ended are forgotten, so the table stays as small as the traffic of one window.
  for (auto it = Windows.begin(); it != Windows.end();)
    it = nowTick - it->second.Start >= windowMs ? Windows.erase(it) : std::next(it);
  TWindow& window = Windows.try_emplace(number, TWindow{nowTick, 0, false}).first->second;
  if (window.Replies < FMaxPerNumber) {
    ++window.Replies;
    return arAnswer;
  }
  if (window.Reported) return arSkipQuietly;
  window.Reported = true;
  return arSkipReport;
}
