#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/DateTime.h"

// The auto-reply controls of a front end, as they stand when an incoming message is processed.
struct TAutoReplySettings {
  bool Enabled = false;
  std::string KeyWord;    // UTF-8
  std::string ReplyText;  // UTF-8
};

// An incoming message as the front ends show it: its fields as received, and its text.
struct TM2MIncomingMessage {
  TDateTime Received = 0;  // when the controller processed it
  std::string Id;          // the gateway's "from-id" (code page)
  std::string Originator;  // "msisdn"
  std::string Recipient;   // "dest"
  uint8_t DCS = 0;
  uint8_t PID = 0;
  bool UDHI = false;
  bool Binary = false;  // 8-bit data: Data holds the octets (with the header first when UDHI)
  std::string Data;     // the octets as received: text in the code page, or the data
  std::string Text;     // UTF-8: the text as the front ends show it; empty for data
  TDateTime Stamp = 0;  // the gateway's timestamp
  // A long message joined from its parts (Data without their headers): the count of parts, and
  // whether some never arrived within the time-out. 0 for a single SMS.
  int Parts = 0;
  bool Incomplete = false;
};

// A status report about a copy sent, as the front ends show it.
struct TM2MStatusReport {
  TDateTime Received = 0;  // when the controller processed it
  std::string Id;          // the report's own "from-id" (code page)
  std::string CopyId;      // its "to-ref": the identifier of the copy it is about
  std::string Recipient;   // "msisdn"
  std::string Status;      // a name of SMSStatusNames; empty for a status without a name
  std::string Text;        // UTF-8
  bool Tracked = false;    // whether the report tracking knows the copy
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
  // Copy aIndex (from 1) of aTotal went out under the identifier aId to the recipients (";"-separated);
  // aPartIds: the identifiers of all its parts in their order (aId first; one for a single SMS).
  virtual void CopySent(int /*aIndex*/, int /*aTotal*/, const std::string& /*aId*/,
                        const std::string& /*aRecipients*/, const std::vector<std::string>& /*aPartIds*/) {}
  // A transmission ended: all copies sent, stopped, or failed at a copy with that message.
  virtual void TransmitFinished(int /*aSent*/, int /*aTotal*/, bool /*aFailed*/,
                                const std::string& /*aError*/) {}
  // A ping of the front end's went out (with its identifier) or failed (with the message).
  virtual void PingSent(const std::string& /*aId*/, bool /*aFailed*/, const std::string& /*aError*/) {}
  // The answer to a ping: its "to-ref" (the ping's identifier), the answering client and the
  // number of hop records.
  virtual void PingAnswered(const std::string& /*aToRef*/, const std::string& /*aFrom*/, int /*aHops*/) {}
  // Status reports changed what the report tracking shows; one call for a burst of them.
  virtual void ReportsChanged() {}
  // A status report was processed (and logged); one call each, in the order processed.
  virtual void ReportReceived(const TM2MStatusReport& /*aReport*/) {}
  // An incoming message was processed (and logged); one call each, in the order processed.
  virtual void MessageReceived(const TM2MIncomingMessage& /*aMessage*/) {}

 protected:
  ~TM2MFrontEnd() = default;
};
