/*
 * Compares each failure with the previous one under the lock, so texts A, B, A within one spell
 * are all reported.
 */
#include "components/FailureSpell.h"

bool TFailureSpell::Failed(const std::string& aWhat, uint64_t aSuccesses) {
  std::lock_guard<std::mutex> guard(Lock);
  const bool sameSpell = InSpell && aSuccesses == SuccessesAtLastFailure;
  InSpell = true;
  SuccessesAtLastFailure = aSuccesses;
  if (sameSpell && aWhat == Reported) return false;
  Reported = aWhat;
  return true;
}
