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

template <typename TWrite>
void TLogger::WriteLocked(const TWrite& write) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  const bool wasActive = Active();
  // Closed by another thread since the caller's check: the text is ignored like any other that
  // reaches a closed logger.
  if (!wasActive && !FAutoOpen) return;
  try {
    Open();
    write();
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

void TLogger::Log(const std::string& aLogName, uint8_t aChannel, const std::string& aText) {
  if (!Active() && !FAutoOpen) return;
  bool accept = true;
  if (AcceptChannel) AcceptChannel(*this, aLogName, aChannel, accept);
  if (!accept) return;
  WriteLocked([&] { DoWrite(DoFormat(aLogName, aChannel, aText)); });
}

void TLogger::LogBatch(const std::string& aLogName, const std::vector<TLogRecord>& aRecords) {
  if (!Active() && !FAutoOpen) return;
  std::vector<const TLogRecord*> accepted;
  accepted.reserve(aRecords.size());
  for (const TLogRecord& record : aRecords) {
    bool accept = true;
    if (AcceptChannel) AcceptChannel(*this, aLogName, record.Channel, accept);
    if (accept) accepted.push_back(&record);
  }
  if (accepted.empty()) return;
  WriteLocked([&] {
    std::vector<std::string> texts;
    texts.reserve(accepted.size());
    for (const TLogRecord* record : accepted)
      texts.push_back(DoFormat(aLogName, record->Channel, record->Text));
    DoWriteBatch(texts);
  });
}

void TLogger::DoWriteBatch(const std::vector<std::string>& aTexts) {
  for (const std::string& text : aTexts) DoWrite(text);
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
