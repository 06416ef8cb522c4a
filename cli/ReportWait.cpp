#include "cli/ReportWait.h"

#include "message/SMS.h"

namespace ReportWait {

namespace {

bool IsFailure(const std::string& status) {
  return status == SMSStatusNames[smsDenied] || status == SMSStatusNames[smsUndeliverable] ||
         status == SMSStatusNames[smsRejected];
}

}  // namespace

TOutcome OutcomeOf(int reportRequest, const std::string& status, bool waitOver) {
  enum { kFailures = 1, kInit = 2 };
  if (IsFailure(status)) return TOutcome::Failed;
  if (status == SMSStatusNames[smsDelivered]) return TOutcome::Delivered;
  if (status == TM2MReportTracker::kSent) {
    // Asked for failures only, silence until the end means that none happened.
    return reportRequest == kFailures && waitOver ? TOutcome::Accepted : TOutcome::Pending;
  }
  // "accepted-final" ends every wait; "accepted" and "postponed" end only the wait for the
  // first report (init), or for failures, which they are not.
  if (status == SMSStatusNames[smsAcceptedFinal] || reportRequest == kInit) return TOutcome::Accepted;
  if (reportRequest == kFailures) return waitOver ? TOutcome::Accepted : TOutcome::Pending;
  return TOutcome::Pending;
}

TSummary Summarize(int reportRequest, const std::vector<TM2MReportTracker::TRow>& rows, bool waitOver) {
  TSummary summary;
  for (const auto& row : rows) {
    if (row.Earlier) continue;  // a late report of an earlier run's copy is not this run's
    ++summary.Sent;
    switch (OutcomeOf(reportRequest, row.Status, waitOver)) {
      case TOutcome::Pending:
        ++summary.Pending;
        break;
      case TOutcome::Delivered:
        ++summary.Delivered;
        break;
      case TOutcome::Accepted:
        ++summary.Accepted;
        break;
      case TOutcome::Failed:
        ++summary.Failed;
        break;
    }
  }
  return summary;
}

std::string TSummary::Line() const {
  return "Summary: sent " + std::to_string(Sent) + ", delivered " + std::to_string(Delivered) +
         ", accepted " + std::to_string(Accepted) + ", failed " + std::to_string(Failed) + ", pending " +
         std::to_string(Pending);
}

}  // namespace ReportWait
