#pragma once

#include <string>
#include <vector>

#include "app/ReportTracker.h"

// What waiting for status reports means for the report request of the copies sent: which
// statuses can arrive, which end the wait for a recipient, which are failures. The request's
// index is that of SMSReportRequestNames: none (nothing to wait for), failures (only failures
// are reported: silence until the wait ends means none happened), init (the first report is the
// last), boundary and all (a final report follows "accepted").
namespace ReportWait {

enum class TOutcome { Pending, Delivered, Accepted, Failed };

// The outcome of one copy for one recipient with its last status (TM2MReportTracker::kSent before
// any report); waitOver says whether the waiting time has run out.
TOutcome OutcomeOf(int reportRequest, const std::string& status, bool waitOver);

// Copies times recipients by outcome.
struct TSummary {
  int Sent = 0, Delivered = 0, Accepted = 0, Failed = 0, Pending = 0;
  // The wait may end: no recipient is pending.
  bool Complete() const { return Pending == 0; }
  // 1 when one failed or is still pending, else 0.
  int ExitStatus() const { return Failed > 0 || Pending > 0 ? 1 : 0; }
  // "Summary: sent 4, delivered 2, accepted 0, failed 1, pending 1"
  std::string Line() const;
};

// Copies of earlier runs (rows found through the message store) are left out.
TSummary Summarize(int reportRequest, const std::vector<TM2MReportTracker::TRow>& rows, bool waitOver);

}  // namespace ReportWait
