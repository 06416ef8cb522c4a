#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "components/Params.h"
#include "engine/DeliveryGuard.h"
#include "engine/ReceivedJournal.h"
#include "message/Plugin.h"

// What becomes of one body a session polled.
enum class TIntakeOutcome {
  Ignored,  // an empty body: nothing pending, nothing to confirm
  Foreign,  // a body that is not a document of ours (a proxy's page, a lone "<"): nothing to confirm
  Failed,   // not taken this time (a reading or the offer failed): not confirmed, so delivered again
  Refused,  // the envelope is unreadable or its authentication refused: confirmed, not offered
  Repeat,   // processed before, its confirmation lost on the way: confirmed again, not offered
  Dropped,  // its payload could not be read for the last time: confirmed, not offered
  Offered,  // offered to the application: confirmed
};

struct TIntakeResult {
  TIntakeOutcome Outcome = TIntakeOutcome::Ignored;
  // Whether the gateway is to be told that the request was taken.
  bool Confirm = false;
  // Failed: what was raised, to be reported as it was. Refused and Dropped: the reason.
  std::exception_ptr Error;
  // The request's sender and identifier, as far as they were read.
  std::u16string FromClient, FromId;
};

// The intake rules of polled bodies, on no thread, socket or gateway of its own: recognise the
// document, read its envelope and check its authentication, tell a repeat from a new request
// (only a request with an identifier and the same content as one processed is a repeat: when in
// doubt a request is offered, as a duplicate is better than a loss),
// create the payload (dropping one that failed to read kReadingsBeforeDrop times), write it to
// the journal (a failed write leaves it unconfirmed) and offer it.
// Called by the sessions' threads, several at once.
class TM2MIntake {
 public:
  // The tick counter in milliseconds; a test may pass a clock of its own.
  using TClock = uint32_t (*)();
  explicit TM2MIntake(TClock clock = nullptr);

  // A request whose payload cannot be read is confirmed and dropped at this failed reading, so
  // that the requests behind it are not held up for ever by a gateway that hands it out again.
  static constexpr int kReadingsBeforeDrop = 3;

  // Hands a new request to the application (OnReceivedM2MRequest, then the processing queue),
  // with the number of its journal entry (0 without a journal), which is marked processed once
  // the application has handled it. What it raises leaves the request unconfirmed and not
  // counted as processed.
  using TOffer = std::function<void(std::unique_ptr<TQuandorM2MPlugin>, int64_t aJournalId)>;

  // Whether a polled body is meant to be one of our documents: it opens with an XML
  // declaration (a malformed one included, which then fails its reading).
  static bool IsDocument(std::string_view aBody);

  // Reads one body against the client's parameters (its authentication) and identity (handed to
  // the payload object).
  TIntakeResult Take(std::string_view aBody, const TStringList& aParams,
                     const TQuandorM2MClientIdentity* aClient, const TOffer& aOffer);

  // Milliseconds a processed request is remembered as such (see TM2MDeliveryGuard).
  void SetRepeatWindowMs(uint32_t windowMs) {
    FWindowMs = windowMs;
    FDeliveries.SetWindowMs(windowMs);
  }
  // Where a new request is written before it is offered; nullptr none. Not owned; set while no
  // session polls.
  void SetJournal(TM2MReceivedJournal* journal) { FJournal = journal; }
  // At opening: the journal's requests of the repeat window join those remembered, so that a
  // redelivery is recognised across restarts. Raises what the journal raised.
  void LoadRecent();
  TM2MReceivedJournal* Journal() const { return FJournal; }

  // Requests received again after they had been processed.
  uint32_t RepeatedRequests() const { return FRepeatedRequests; }
  // Requests dropped after failed readings.
  uint32_t DroppedRequests() const { return FDroppedRequests; }

 private:
  TClock FClock;
  TM2MDeliveryGuard FDeliveries;
  TM2MReceivedJournal* FJournal = nullptr;
  uint32_t FWindowMs = TM2MDeliveryGuard::kDefaultWindowMs;
  std::atomic<uint32_t> FRepeatedRequests{0};
  std::atomic<uint32_t> FDroppedRequests{0};
};
