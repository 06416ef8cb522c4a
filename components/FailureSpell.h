#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// Which failures of a step that runs again and again (writing a log, polling) to report: a
// failure when a spell of failures starts, and a different failure within the spell. A success
// in between ends the spell, so that a failure coming back after it cleared is reported again.
// Safe for any thread.
class TFailureSpell {
 public:
  // A failure; aSuccesses counts the successes of the step so far. True when it is to be
  // reported.
  bool Failed(const std::string& aWhat, uint64_t aSuccesses);

 private:
  std::mutex Lock;
  bool InSpell = false;
  uint64_t SuccessesAtLastFailure = 0;
  std::string Reported;
};
