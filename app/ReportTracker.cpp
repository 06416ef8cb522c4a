/*
 * Remembers sent copies by identifier and folds later status reports into them. Copies holds the
 * data and Order the same identifiers by age, so the two must change together under Lock; Add,
 * AddReport and Clear also raise FVersion there. Rows builds the view from both, merging the parts
 * of a long message, while IsFinalStatus decides which statuses may be overwritten and when a copy
 * is done. The private helpers other than Add don't lock, and since the mutex is not recursive, a
 * method holding it must not call one that takes it.
 */
#include "app/ReportTracker.h"

#include <algorithm>

#include "components/Convert.h"
#include "message/SMS.h"

void TM2MReportTracker::AddCopy(const std::string& id, const std::string& recipients, TDateTime sent) {
  // The default TPart has a Count of 0, which Rows treats as a single SMS.
  AddCopy(id, recipients, sent, TPart());
}

void TM2MReportTracker::AddCopy(const std::string& id, const std::string& recipients, TDateTime sent,
                                const TPart& part) {
  Add(id, TCopy{sent, RecipientsOf(recipients), part, false}, true);
}

void TM2MReportTracker::AddEarlierCopy(const std::string& id, const std::string& recipients, TDateTime sent) {
  Add(id, TCopy{sent, RecipientsOf(recipients), TPart(), true}, false);
}

std::vector<std::pair<std::string, std::string>> TM2MReportTracker::RecipientsOf(
    const std::string& recipients) {
  std::vector<std::pair<std::string, std::string>> list;
  for (const std::string_view item : ListItems(recipients, ';')) list.emplace_back(item, kSent);
  return list;
}

void TM2MReportTracker::Add(const std::string& id, TCopy copy, bool replace) {
  std::lock_guard<std::mutex> guard(Lock);
  // Tested under the same lock as the insertion, so no other thread can add the identifier in
  // between.
  if (!replace && Copies.count(id) != 0) return;
  // The second member is true for a new key alone. A replaced copy therefore keeps its old place,
  // and Order holds no identifier twice.
  if (Copies.insert_or_assign(id, std::move(copy)).second) Order.push_back(id);
  // Trims after the insertion: with a capacity of 2, adding a third copy drops the oldest. Both
  // containers lose the same identifier, which the lookups with at() in Rows rely on.
  while (Order.size() > Capacity) {
    Copies.erase(Order.front());
    Order.pop_front();
  }
  ++FVersion;
}

bool TM2MReportTracker::AddReport(const std::string& toRef, const std::string& recipient,
                                  const std::string& status) {
  std::lock_guard<std::mutex> guard(Lock);
  const auto found = Copies.find(toRef);
  if (found == Copies.end()) return false;
  auto& list = found->second.Recipients;
  auto row = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.first == recipient; });
  // A final status can still replace another final one: "undeliverable" followed by "delivered"
  // ends as "delivered".
  if (row == list.end())
    list.emplace_back(recipient, status);
  else if (!IsFinalStatus(row->second) || IsFinalStatus(status))
    // Reports may overtake each other (several sessions poll at once): an "accepted" arriving
    // after the "delivered" does not take the copy back.
    row->second = status;
  ++FVersion;
  return true;
}

namespace {

// These failures outrank the state of the other parts in Rows.
bool IsFailure(const std::string& status) {
  return status == SMSStatusNames[smsDenied] || status == SMSStatusNames[smsUndeliverable] ||
         status == SMSStatusNames[smsRejected];
}

}  // namespace

std::vector<TM2MReportTracker::TRow> TM2MReportTracker::Rows() const {
  std::lock_guard<std::mutex> guard(Lock);
  // The parts of each long message, by the first part's identifier.
  std::map<std::string, std::vector<const TCopy*>> messages;
  // First pass: groups the parts in the order they were added. The pointers into Copies stay valid
  // because the lock is held until the rows are built.
  for (const std::string& id : Order) {
    const TCopy& copy = Copies.at(id);
    if (copy.Part.Count > 1) messages[copy.Part.Message].push_back(&copy);
  }
  std::vector<TRow> rows;
  for (const std::string& id : Order) {
    const TCopy& copy = Copies.at(id);
    if (copy.Part.Count <= 1) {
      for (const auto& [recipient, status] : copy.Recipients)
        rows.push_back({id, copy.Sent, recipient, status, "", copy.Earlier});
      continue;
    }
    auto parts = messages.find(copy.Part.Message);
    if (parts == messages.end()) continue;  // shown with its first part already
    for (const auto& [recipient, firstStatus] : copy.Recipients) {
      const std::string count = std::to_string(copy.Part.Count);
      // Starts from delivered, and the parts below can change that; a message whose tracked parts
      // are all delivered keeps it, without a deciding part.
      TRow row{copy.Part.Message, copy.Sent,   recipient, SMSStatusNames[smsDelivered],
               count + " parts",  copy.Earlier};
      // Parts that went missing from the tracker (it keeps so many copies) count as not sent.
      if (static_cast<int>(parts->second.size()) < copy.Part.Count) row.Status = kSent;
      const TCopy* decisive = nullptr;
      for (const TCopy* part : parts->second) {
        const auto found = std::find_if(part->Recipients.begin(), part->Recipients.end(),
                                        [&](const auto& r) { return r.first == recipient; });
        // A part that doesn't list this recipient counts as sent.
        const std::string status = found == part->Recipients.end() ? kSent : found->second;
        // A failure ends the search, even after a pending part was chosen: delivered, accepted,
        // undeliverable first gives "part 2 of 3" as accepted, then "part 3 of 3" as
        // undeliverable.
        if (IsFailure(status)) {
          row.Status = status;
          decisive = part;
          break;
        }
        if (!IsFinalStatus(status) && (decisive == nullptr || IsFinalStatus(row.Status))) {
          row.Status = status;
          decisive = part;
        } else if (decisive == nullptr && status != SMSStatusNames[smsDelivered]) {
          row.Status = status;  // accepted-final: final, though not delivered
        }
      }
      if (decisive != nullptr) row.Parts = "part " + std::to_string(decisive->Part.Number) + " of " + count;
      rows.push_back(std::move(row));
    }
    // Removing the group makes the later parts of this message skip at the lookup above, so it is
    // shown once, at the place of its oldest tracked part.
    messages.erase(parts);
  }
  return rows;
}

bool TM2MReportTracker::IsFinalStatus(const std::string& status) {
  // Defined by exclusion, so a status name not listed here counts as final.
  return status != kSent && status != SMSStatusNames[smsAccepted] && status != SMSStatusNames[smsPostponed];
}

bool TM2MReportTracker::TCopy::Final() const {
  // Also true for a copy without recipients, as all_of is for an empty range.
  return std::all_of(Recipients.begin(), Recipients.end(),
                     [](const auto& recipient) { return IsFinalStatus(recipient.second); });
}

bool TM2MReportTracker::IsFinal(const std::string& id) const {
  std::lock_guard<std::mutex> guard(Lock);
  const auto found = Copies.find(id);
  return found != Copies.end() && found->second.Final();
}

bool TM2MReportTracker::AllFinal() const {
  std::lock_guard<std::mutex> guard(Lock);
  // Copies of an earlier run are passed over, so their outstanding reports don't hold back the
  // answer; IsFinal does look at their status.
  return std::all_of(Copies.begin(), Copies.end(),
                     [](const auto& copy) { return copy.second.Earlier || copy.second.Final(); });
}

void TM2MReportTracker::Clear() {
  std::lock_guard<std::mutex> guard(Lock);
  Copies.clear();
  Order.clear();
  // Counts on instead of restarting at 0, so a view comparing versions notices the clearing.
  ++FVersion;
}

uint64_t TM2MReportTracker::Version() const {
  std::lock_guard<std::mutex> guard(Lock);
  return FVersion;
}
