#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "components/Connection.h"
#include "components/Logger.h"

class TLogConnection;
// Called on the thread that logs, possibly several at once; a handler that keeps state between
// calls protects it.
using TFormatLogEvent = std::function<void(TLogConnection& Sender, uint8_t aChannel, std::string& aText)>;

// A connection with an outlet for log text: a logger (not owned), a name it logs under and a
// hook that may rewrite every text before it is written.
class TLogConnection : public TConnection {
 public:
  explicit TLogConnection(TComponent* owner = nullptr) : TConnection(owner) {}

  // The logger must outlive the connection or be detached first.
  TLogger* Logger = nullptr;
  TFormatLogEvent OnFormatLog;
  std::string LogName;

  // Hands one text to the logger after the formatting hook; callable from any thread.
  void LogText(uint8_t aChannel, const std::string& aText);
  // Several texts, each through the formatting hook, handed to the logger as one batch.
  void LogTexts(const std::vector<TLogRecord>& aRecords);
  // Logs the whole content of the stream as one text and leaves its position as it was.
  void LogStream(uint8_t aChannel, std::istream& aStream);

 protected:
  virtual void DoFormatLog(uint8_t aChannel, std::string& aText);
  // Whether DoFormatLog may rewrite a text: true when a hook is set. A class that overrides
  // DoFormatLog with a rewrite of its own overrides this too.
  virtual bool FormatsLog() const;
};

// Reads from the stream's position to its end; empty when at or past the end.
std::string ReadStreamRest(std::istream& stream);
