/*
 * Passes texts through the formatting hook to the logger, if one is attached. Single texts and
 * batches are copied only when a hook may rewrite them, so the caller's own text stays unchanged.
 * A stream is first read whole and then takes the path of a single text.
 */
#include "components/LogConnection.h"

#include <iterator>

void TLogConnection::LogText(uint8_t aChannel, const std::string& aText) {
  // Without a hook the text is logged as given; only a hook that may rewrite it needs a copy.
  if (!FormatsLog()) {
    if (Logger) Logger->Log(LogName, aChannel, aText);
    return;
  }
  std::string copy = aText;
  // The hook runs even when no logger is attached.
  DoFormatLog(aChannel, copy);
  if (Logger) Logger->Log(LogName, aChannel, copy);
}

void TLogConnection::LogTexts(const std::vector<TLogRecord>& aRecords) {
  if (!FormatsLog()) {
    if (Logger) Logger->LogBatch(LogName, aRecords);
    return;
  }
  std::vector<TLogRecord> records = aRecords;
  for (TLogRecord& record : records) DoFormatLog(record.Channel, record.Text);
  if (Logger) Logger->LogBatch(LogName, records);
}

bool TLogConnection::FormatsLog() const {
  return static_cast<bool>(OnFormatLog);
}

void TLogConnection::LogStream(uint8_t aChannel, std::istream& aStream) {
  // tellg returns -1 on a failed stream, so the state is cleared before the position is saved.
  aStream.clear();
  const auto position = aStream.tellg();
  aStream.seekg(0, std::ios::beg);
  std::string content = ReadStreamRest(aStream);
  aStream.clear();
  aStream.seekg(position);
  LogText(aChannel, content);
}

void TLogConnection::DoFormatLog(uint8_t aChannel, std::string& aText) {
  if (OnFormatLog) OnFormatLog(*this, aChannel, aText);
}

std::string ReadStreamRest(std::istream& stream) {
  // A stream with eofbit or an error bit set counts as empty.
  if (!stream.good()) return {};
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}
