#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <stdexcept>
#include <string>

#include "components/Component.h"

// Raised by the Active guards; base of every failure of a connection.
class EConnectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Adds nothing; the base of the M2M client's errors.
class EComError : public EConnectError {
 public:
  using EConnectError::EConnectError;
};

class TConnection;
using TConnectionNotifyEvent = std::function<void(TConnection& DataSet)>;

// A component that can be opened and closed through its Active switch, with events
// before and after each transition.
//
// Destruction: a descendant that implements DoClose calls CloseForDestruction() first in its
// own destructor, so that DoClose still runs with the descendant intact; the close events do
// not fire then.
class TConnection : public TComponent {
 public:
  explicit TConnection(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TConnection() override = default;

  bool Active() const { return FActive; }
  // Virtual so that a descendant shared between threads can run the whole sequence under its lock.
  virtual void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  // Raise "Connection is active" / "Connection is inactive" when the state is not the required one.
  void CheckInactive() const;
  void CheckActive() const;

  TConnectionNotifyEvent BeforeOpen;
  TConnectionNotifyEvent BeforeClose;
  TConnectionNotifyEvent AfterOpen;
  TConnectionNotifyEvent AfterClose;

 protected:
  // Acquire what being open needs; may raise. DoClose is called after a DoOpen that raised
  // part-way, so it releases only what exists.
  virtual void DoOpen() = 0;
  virtual void DoClose() = 0;
  virtual void DoBeforeOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterOpen();
  virtual void DoAfterClose();

  void Loaded() override;
  // Marks the component destroying and closes it without the close events.
  void CloseForDestruction();
  // Sets the flag only, without events, DoOpen or DoClose (used by loggers that reopen themselves).
  void SetActiveFlag(bool value) { FActive = value; }

 private:
  std::atomic<bool> FActive{false};
  bool StreamedActive = false;
};

class TLogger;
class TLogConnection;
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
  // Logs the whole content of the stream as one text and leaves its position as it was.
  void LogStream(uint8_t aChannel, std::istream& aStream);

 protected:
  virtual void DoFormatLog(uint8_t aChannel, std::string& aText);
};

// Reads from the stream's position to its end; empty when at or past the end.
std::string ReadStreamRest(std::istream& stream);
