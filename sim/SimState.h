#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SimConfig.h"

namespace m2msim {

// kClose drops the connection before the request is handled; kCut handles it, then drops the
// connection halfway through the answer.
struct TSimFault {
  enum TKind { kStatus, kDelay, kClose, kBody, kCut } Kind = kStatus;
  int Status = 500;
  int DelayMs = 0;
  std::string Body;
};

// Everything the gateway remembers: the outgoing queues with their deliveries, the documents it
// accepted, the pings it sent, counters and pending faults. Thread-safe.
class TSimState {
 public:
  using TClock = std::chrono::steady_clock;
  using json = nlohmann::json;

  explicit TSimState(const TSimConfig& config) : FConfig(config) {}

  std::string NewFromId();
  void Enqueue(const std::string& toClient, const std::string& fromId, const std::string& kind,
               const std::string& document);
  // The next pending document for the client, now in flight on that session; false when none.
  bool Deliver(const std::string& client, int session, std::string& document, std::string& kind);
  // Confirms the document last delivered to the session; false when there is none.
  bool Confirm(const std::string& client, int session, std::string& fromId);

  void AddSubmit(json entry);
  void AddRequest(json entry);
  void AddPing(const std::string& fromId, const std::string& toClient);
  // Records a ping result that answers one of the gateway's pings; false when it answers none.
  bool AnswerPing(const std::string& toRef, const std::string& fromClient, json hops);

  void Count(const std::string& mapping, int status);
  // Queues one-shot faults for the next count requests of the mapping.
  void AddFault(const std::string& mapping, const TSimFault& fault, int count);
  // Every Nth request of the mapping from now on gets the fault; replaces a recurring fault of the
  // same kind on that mapping.
  void AddRecurringFault(const std::string& mapping, const TSimFault& fault, long every);
  // Counts one request of the mapping and gives the fault it gets, if any: a queued one-shot fault
  // first, else the earliest posted recurring fault whose turn it is.
  std::optional<TSimFault> TakeFault(const std::string& mapping);

  json Submits();
  json Requests();
  json Deliveries();
  json Pings();
  json Stats();
  void Reset();

 private:
  struct TOutgoing {
    std::string FromId, ToClient, Kind, Document;
    int Delivered = 0;
    int Session = 0;
    bool Confirmed = false;
    bool InFlight = false;
    TClock::time_point Deadline;
  };
  struct TRecurring {
    TSimFault Fault;
    long Every = 2;
    long Seen = 0;  // requests since the last turn
  };
  void RequeueExpired(const std::string& client);

  const TSimConfig& FConfig;
  std::mutex FLock;
  unsigned long FNextId = 1;
  std::vector<TOutgoing> FOutgoing;
  std::map<std::string, std::deque<size_t>> FPending;
  std::map<std::string, std::set<size_t>> FInFlight;  // so that a poll looks only at these
  std::map<std::pair<std::string, int>, size_t> FLastDelivered;
  json FSubmits = json::array();
  json FRequests = json::array();
  json FPings = json::array();
  std::map<std::string, std::map<std::string, long>> FCounts;
  std::map<std::string, std::deque<TSimFault>> FFaults;
  std::map<std::string, std::vector<TRecurring>> FRecurring;  // in the order posted
};

}  // namespace m2msim
