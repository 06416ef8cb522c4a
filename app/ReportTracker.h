#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "components/DateTime.h"

// The copies sent during a run and, per recipient, the last status report received for each, so
// that a front end can show sent -> accepted -> delivered per copy. Reports find their copy by
// the report's "to-ref", which is the copy's "from-id". Bounded: when full, the oldest copy goes.
// Safe for any thread: copies are added by whoever sends, reports by the processing thread.
class TM2MReportTracker {
 public:
  // The state of a recipient of a copy before any report about it has arrived.
  static constexpr const char* kSent = "sent";

  // The state of one copy for one recipient: kSent until a report arrives, then the report's
  // status name (SMSStatusNames: "accepted", "delivered", "undeliverable", ...).
  struct TRow {
    std::string Id;  // the copy's from-id; of a long message its first part's
    TDateTime Sent = 0;
    std::string Recipient;
    std::string Status;
    // A long message: "3 parts", or the part that decides its status ("part 2 of 3").
    std::string Parts;
    // Sent by an earlier run: the message store knew the copy when a report for it came.
    bool Earlier = false;
  };
  // Where a submit stands in a long message: the first part's from-id, its number and the count.
  struct TPart {
    std::string Message;
    int Number = 0;
    int Count = 0;
  };

  explicit TM2MReportTracker(size_t capacity = 10000) : Capacity(capacity) {}

  // A copy sent under that identifier to these recipients (";"-separated, as in a submit).
  void AddCopy(const std::string& id, const std::string& recipients, TDateTime sent);
  // A part of a long message sent under that identifier.
  void AddCopy(const std::string& id, const std::string& recipients, TDateTime sent, const TPart& part);
  // A copy that an earlier run sent, known from the message store; a copy of this run under that
  // identifier is kept as it is.
  void AddEarlierCopy(const std::string& id, const std::string& recipients, TDateTime sent);
  // A status report: true when it belongs to a copy that is tracked. A report for a recipient the
  // copy did not name adds that recipient. A final status is not replaced by one that is not.
  bool AddReport(const std::string& toRef, const std::string& recipient, const std::string& status);
  // Every copy and recipient, oldest copy first, recipients in their order. The parts of a long
  // message make one row per recipient: delivered when every part is, failed when a part failed
  // (that part named), else as its least advanced part.
  std::vector<TRow> Rows() const;
  // True when every recipient of the copy has a final status (anything but kSent, "accepted"
  // and "postponed"); false for a copy that is not tracked.
  bool IsFinal(const std::string& id) const;
  // True when every copy this run sent is final (also when there is none).
  bool AllFinal() const;
  void Clear();
  // Grows by one with every change, so that a view can tell whether to refresh.
  uint64_t Version() const;

  // A status after which no further report is expected for the recipient.
  static bool IsFinalStatus(const std::string& status);

 private:
  struct TCopy {
    TDateTime Sent;
    std::vector<std::pair<std::string, std::string>> Recipients;  // recipient, status
    TPart Part;
    bool Earlier = false;

    bool Final() const;
  };

  static std::vector<std::pair<std::string, std::string>> RecipientsOf(const std::string& recipients);
  // replace: a copy under that identifier gives way.
  void Add(const std::string& id, TCopy copy, bool replace);

  mutable std::mutex Lock;
  size_t Capacity;
  std::deque<std::string> Order;
  std::map<std::string, TCopy> Copies;
  uint64_t FVersion = 0;
};
