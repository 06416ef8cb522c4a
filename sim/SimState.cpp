/*
 * Holds what the simulated gateway remembers: documents on their way to clients, records of
 * submissions, requests and pings, answer counts and planned faults. A document is stored once in
 * FOutgoing, and the queues hold its index. It moves from pending to in flight when delivered, and
 * from there to confirmed, or back to pending when its time runs out. Public methods take FLock
 * themselves and so must not call one another; RequeueExpired takes no lock and expects its caller
 * to hold it.
 */
#include "SimState.h"

#include <algorithm>
#include <cstdio>

#include "SimText.h"

namespace m2msim {

// The middle part is a running number padded to six digits, such as 000042, and simply grows
// longer beyond 999999.
std::string TSimState::NewFromId() {
  std::lock_guard lock(FLock);
  char number[24];
  std::snprintf(number, sizeof number, "%06lu", FNextId++);
  return FConfig.Id + ":" + number + ":" + RandomHex(6);
}

void TSimState::Enqueue(const std::string& toClient, const std::string& fromId, const std::string& kind,
                        const std::string& document) {
  std::lock_guard lock(FLock);
  TOutgoing item;
  item.FromId = fromId;
  item.ToClient = toClient;
  item.Kind = kind;
  item.Document = document;
  FOutgoing.push_back(std::move(item));
  // The index stays valid because documents are not removed one by one; only Reset empties the
  // list, together with the queues that point into it.
  FPending[toClient].push_back(FOutgoing.size() - 1);
}

// Unconfirmed documents whose time is up go back to the front of the queue, oldest first, so
// that delivery stays at least once and in order.
void TSimState::RequeueExpired(const std::string& client) {
  // No timer runs: time-outs are noticed when a client polls or when deliveries or statistics are
  // read.
  const auto now = TClock::now();
  auto& inFlight = FInFlight[client];
  // Collected first, because erasing from the in-flight set while looping over it would break the
  // loop.
  std::vector<size_t> expired;
  for (const size_t index : inFlight)
    if (FOutgoing[index].Deadline <= now) expired.push_back(index);
  auto& pending = FPending[client];
  // Walks backwards because each index is pushed to the front. With 3 and 5 expired and 8 pending,
  // 5 goes first and then 3, which gives 3, 5, 8.
  for (auto it = expired.rbegin(); it != expired.rend(); ++it) {
    FOutgoing[*it].InFlight = false;
    inFlight.erase(*it);
    pending.push_front(*it);
  }
}

bool TSimState::Deliver(const std::string& client, int session, std::string& document, std::string& kind) {
  std::lock_guard lock(FLock);
  RequeueExpired(client);
  auto& pending = FPending[client];
  if (pending.empty()) return false;
  const size_t index = pending.front();
  pending.pop_front();
  auto& item = FOutgoing[index];
  item.Delivered++;
  item.Session = session;
  item.InFlight = true;
  FInFlight[client].insert(index);
  item.Deadline = TClock::now() + std::chrono::milliseconds(static_cast<long>(FConfig.Redelivery * 1000));
  // One place per client and session: a second poll in the same session replaces the first, whose
  // document can then no longer be confirmed through it and comes again after the redelivery time.
  FLastDelivered[{client, session}] = index;
  document = item.Document;
  kind = item.Kind;
  return true;
}

bool TSimState::Confirm(const std::string& client, int session, std::string& fromId) {
  std::lock_guard lock(FLock);
  auto found = FLastDelivered.find({client, session});
  if (found == FLastDelivered.end()) return false;
  const size_t index = found->second;
  // Used up whatever follows, so confirming twice in a session finds nothing the second time.
  FLastDelivered.erase(found);
  auto& item = FOutgoing[index];
  // A document redelivered in another session may have been confirmed there already. Otherwise a
  // late confirmation from the earlier session still counts and ends the newer delivery too.
  if (item.Confirmed) return false;
  item.Confirmed = true;
  if (item.InFlight) {
    item.InFlight = false;
    FInFlight[client].erase(index);
  } else {  // its time ran out and it waits in the queue again
    auto& pending = FPending[client];
    // Without this the confirmed document would be delivered once more.
    pending.erase(std::remove(pending.begin(), pending.end(), index), pending.end());
  }
  fromId = item.FromId;
  return true;
}

void TSimState::AddSubmit(json entry) {
  std::lock_guard lock(FLock);
  FSubmits.push_back(std::move(entry));
}

void TSimState::AddRequest(json entry) {
  std::lock_guard lock(FLock);
  FRequests.push_back(std::move(entry));
}

void TSimState::AddPing(const std::string& fromId, const std::string& toClient) {
  std::lock_guard lock(FLock);
  FPings.push_back(
      {{"from_id", fromId}, {"to_client", toClient}, {"answered", false}, {"hops", json::array()}});
}

bool TSimState::AnswerPing(const std::string& toRef, const std::string& fromClient, json hops) {
  std::lock_guard lock(FLock);
  for (auto& ping : FPings) {
    // Both the id and the answering client must match, so one client cannot answer a ping sent to
    // another. A repeated answer replaces the recorded hops.
    if (ping["from_id"] == toRef && ping["to_client"] == fromClient) {
      ping["answered"] = true;
      ping["hops"] = std::move(hops);
      return true;
    }
  }
  return false;
}

void TSimState::Count(const std::string& mapping, int status) {
  std::lock_guard lock(FLock);
  // The status becomes text because Stats uses it as a JSON key.
  FCounts[mapping][std::to_string(status)]++;
}

void TSimState::AddFault(const std::string& mapping, const TSimFault& fault, int count) {
  std::lock_guard lock(FLock);
  // One-shot faults are used in the order they were added; a count of zero or less adds none.
  for (int i = 0; i < count; ++i) FFaults[mapping].push_back(fault);
}

void TSimState::AddRecurringFault(const std::string& mapping, const TSimFault& fault, long every) {
  std::lock_guard lock(FLock);
  auto& list = FRecurring[mapping];
  // A replacement counts as posted now: it starts counting afresh and ranks after the others.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const TRecurring& old) { return old.Fault.Kind == fault.Kind; }),
             list.end());
  list.push_back({fault, every, 0});
}

// Every recurring fault counts every request, also one that another fault took: a turn that
// falls on such a request is lost, so that the Nth, 2Nth ... requests stay the ones hit.
std::optional<TSimFault> TSimState::TakeFault(const std::string& mapping) {
  std::lock_guard lock(FLock);
  std::optional<TSimFault> fault;
  for (auto& recurring : FRecurring[mapping]) {
    // With Every at 3 the first two requests pass, the third is hit and the count starts again.
    if (++recurring.Seen < recurring.Every) continue;
    recurring.Seen = 0;
    // When several fall due on one request, the first in the list wins and the others have still
    // reset their counts.
    if (!fault) fault = recurring.Fault;
  }
  // A one-shot fault takes precedence over a recurring one that fell due on the same request.
  auto& oneShot = FFaults[mapping];
  if (!oneShot.empty()) {
    fault = oneShot.front();
    oneShot.pop_front();
  }
  return fault;
}

// Returns a copy made under the lock, so the caller can use it while other threads go on adding.
TSimState::json TSimState::Submits() {
  std::lock_guard lock(FLock);
  return FSubmits;
}

TSimState::json TSimState::Requests() {
  std::lock_guard lock(FLock);
  return FRequests;
}

TSimState::json TSimState::Pings() {
  std::lock_guard lock(FLock);
  return FPings;
}

TSimState::json TSimState::Deliveries() {
  std::lock_guard lock(FLock);
  // Brings the flags up to date first, or documents past their time would still be listed as in
  // flight.
  for (const auto& client : FConfig.Clients) RequeueExpired(client.Id);
  json list = json::array();
  for (const auto& item : FOutgoing)
    list.push_back({{"from_id", item.FromId},
                    {"to_client", item.ToClient},
                    {"kind", item.Kind},
                    {"session", item.Session},
                    {"delivered", item.Delivered},
                    {"confirmed", item.Confirmed},
                    {"in_flight", item.InFlight}});
  return list;
}

TSimState::json TSimState::Stats() {
  std::lock_guard lock(FLock);
  json stats = {{"mappings", json::object()}, {"queues", json::object()}};
  for (const auto& [mapping, counts] : FCounts)
    for (const auto& [status, count] : counts) stats["mappings"][mapping][status] = count;
  // Goes by the configured clients, so those with nothing queued appear with zeros.
  for (const auto& client : FConfig.Clients) {
    RequeueExpired(client.Id);
    stats["queues"][client.Id] = {{"pending", FPending[client.Id].size()},
                                  {"in_flight", FInFlight[client.Id].size()}};
  }
  return stats;
}

// The documents and the three indexes into them have to go together. The running number is left
// alone, so ids given out after a reset do not repeat earlier numbers.
void TSimState::Reset() {
  std::lock_guard lock(FLock);
  FOutgoing.clear();
  FPending.clear();
  FInFlight.clear();
  FLastDelivered.clear();
  FSubmits = json::array();
  FRequests = json::array();
  FPings = json::array();
  FCounts.clear();
  FFaults.clear();
  FRecurring.clear();
}

}  // namespace m2msim
