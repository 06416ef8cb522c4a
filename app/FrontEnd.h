#pragma once

#include <string>

// The auto-reply controls of a front end, as they stand when an incoming message is processed.
struct TAutoReplySettings {
  bool Enabled = false;
  std::string KeyWord;
  std::string ReplyText;
};

// What the session controller needs of the front end it serves: the desktop window or the
// command-line program. Everything is called on the user-interface thread, except
// AutoReplySnapshot.
class TM2MFrontEnd {
 public:
  // The client opened or closed: commands follow its state.
  virtual void UpdateButtons() = 0;
  // Status panel 0 (the client's identifier) or 1 (the connection's uptime).
  virtual void SetStatusText(int aPanel, const std::string& aText) = 0;
  // Called on the processing thread for every incoming message: a copy, safe to take while the
  // user edits the controls.
  virtual TAutoReplySettings AutoReplySnapshot() const = 0;

  // Progress of a transmission: copies sent so far of the total.
  virtual void TransmitProgress(int /*aSent*/, int /*aTotal*/) {}
  // A transmission ended: all copies sent, stopped, or failed at a copy with that message.
  virtual void TransmitFinished(int /*aSent*/, int /*aTotal*/, bool /*aFailed*/,
                                const std::string& /*aError*/) {}
  // A ping of the front end's went out (with its identifier) or failed (with the message).
  virtual void PingSent(const std::string& /*aId*/, bool /*aFailed*/, const std::string& /*aError*/) {}
  // The answer to a ping: its "to-ref" (the ping's identifier), the answering client and the
  // number of hop records.
  virtual void PingAnswered(const std::string& /*aToRef*/, const std::string& /*aFrom*/, int /*aHops*/) {}
  // Status reports changed what the report tracking shows.
  virtual void ReportsChanged() {}
  // An incoming message was processed (and logged), from that number.
  virtual void MessageReceived(const std::string& /*aFrom*/) {}

 protected:
  ~TM2MFrontEnd() = default;
};
