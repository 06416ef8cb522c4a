#include "components/Logger.h"

#include <stdexcept>

void TLogger::SetActive(bool value) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  TConnection::SetActive(value);
}

void TLogger::SetAutoOpen(bool value) {
  CheckInactive();
  FAutoOpen = value;
}

void TLogger::Log(const std::string& aLogName, uint8_t aChannel, const std::string& aText) {
  if (!Active() && !FAutoOpen) return;
  bool accept = true;
  if (AcceptChannel) AcceptChannel(*this, aLogName, aChannel, accept);
  if (!accept) return;

  std::lock_guard<std::recursive_mutex> guard(Lock);
  const bool wasActive = Active();
  // Closed by another thread since the check above: the text is ignored like any other that
  // reaches a closed logger.
  if (!wasActive && !FAutoOpen) return;
  try {
    Open();
    DoWrite(DoFormat(aLogName, aChannel, aText));
    ++FWritten;
  } catch (...) {
    ReportCurrentException();
  }
  // A logger that was closed closes again, also after a failed write.
  FClosingAfterWrite = !wasActive;
  try {
    SetActive(wasActive);
  } catch (...) {
    ReportCurrentException();
  }
  FClosingAfterWrite = false;
}

void TLogger::DoException(const std::exception& E) {
  if (OnException) OnException(*this, E);
}

void TLogger::ReportCurrentException() {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      DoException(e);
    } catch (...) {
      DoException(std::runtime_error("Unknown exception"));
    }
  } catch (...) {
    // The handler itself failed: the text is lost, the caller must not see it.
  }
}
