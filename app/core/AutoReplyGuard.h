#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// Keeps two auto-responders from answering each other without end: one number is answered at
// most MaxPerNumber times per window, and a skipped reply is reported once per number and
// window. Times are millisecond ticks. Safe for any thread.
class TM2MAutoReplyGuard {
 public:
  enum TVerdict {
    arAnswer,       // send the reply
    arSkipReport,   // do not send; first skip of this number in this window: report it
    arSkipQuietly,  // do not send; reported already
  };

  void Configure(int32_t maxPerNumber, int32_t windowMinutes);
  TVerdict Check(const std::string& number, uint32_t nowTick);
  int32_t MaxPerNumber() const;
  int32_t WindowMinutes() const;

 private:
  struct TWindow {
    uint32_t Start = 0;
    int32_t Replies = 0;
    bool Reported = false;
  };
  mutable std::mutex Lock;
  int32_t FMaxPerNumber = 5;
  int32_t FWindowMinutes = 10;
  std::map<std::string, TWindow> Windows;
};
