#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DeliveryGuard.h"
#include "message/Plugin.h"

// Where the client keeps what it received until the application has handled it, so that a
// request confirmed to the gateway survives a crash of the program, and where it looks up the
// requests processed lately across restarts. The engine calls it through this face only; the
// message store implements it. Called by the sessions' threads and the processing thread at once.
class TM2MReceivedJournal {
 public:
  using TKey = TM2MDeliveryGuard::TKey;
  struct TEntry {
    int64_t Id = 0;
    std::string Body;  // the polled document as it came
  };

  virtual ~TM2MReceivedJournal() = default;

  struct TRecent {
    TKey Key;
    uint32_t AgeMs = 0;  // milliseconds since it was written
  };
  // The requests with an identifier written within the last aWindowMs milliseconds, oldest first:
  // the repeat window of the runs before this one, read at opening.
  virtual std::vector<TRecent> Recent(uint32_t aWindowMs) = 0;
  // Writes a request that passed the intake (aBody as polled, aPlugin as read from it), before
  // its confirmation; raises when it could not (then nothing may be confirmed). Returns the
  // entry's number, never 0.
  virtual int64_t Write(const TKey& aKey, const std::u16string& aFromClient, const std::u16string& aFromId,
                        std::string_view aBody, const TQuandorM2MPlugin& aPlugin) = 0;
  // The request was not taken after all (its offer failed): forgotten, so that its redelivery
  // is offered.
  virtual void Forget(int64_t aId) = 0;
  // The application has handled the request.
  virtual void MarkProcessed(int64_t aId) = 0;
  // The requests written but not processed, oldest first.
  virtual std::vector<TEntry> Unprocessed() = 0;
};
