#include "engine/Intake.h"

#include "components/Threading.h"
#include "message/M2MRequest.h"

TM2MIntake::TM2MIntake(TClock clock) : FClock(clock != nullptr ? clock : GetTickCount32) {}

void TM2MIntake::LoadRecent() {
  if (FJournal == nullptr) return;
  const uint32_t now = FClock();
  for (const TM2MReceivedJournal::TRecent& recent : FJournal->Recent(FWindowMs))
    FDeliveries.MarkProcessed(recent.Key, now - recent.AgeMs);
}

bool TM2MIntake::IsDocument(std::string_view aBody) {
  if (aBody.empty()) return false;
  // Only the first tag decides: the text up to the first "?>" after the first "<" holds it when
  // it is a declaration, so the rest of the document is not converted for the look.
  const size_t open = aBody.find('<');
  const size_t close = open == std::string_view::npos ? open : aBody.find("?>", open);
  const std::string_view head = close == std::string_view::npos ? aBody : aBody.substr(0, close + 2);
  try {
    TM2MRequestReader reader;
    return reader.Recognize(head);
  } catch (...) {
    return true;
  }
}

TIntakeResult TM2MIntake::Take(std::string_view aBody, const TStringList& aParams,
                               const TQuandorM2MClientIdentity* aClient, const TOffer& aOffer) {
  TIntakeResult result;
  if (aBody.empty()) return result;
  TM2MRequestReader reader;
  try {
    if (!reader.Recognize(aBody)) {
      result.Outcome = TIntakeOutcome::Foreign;
      return result;
    }
  } catch (...) {
    // A declaration that is malformed in itself.
    result.Outcome = TIntakeOutcome::Failed;
    result.Error = std::current_exception();
    return result;
  }
  result.Confirm = true;
  try {
    reader.ReadEnvelope(aParams);
  } catch (...) {
    // Refused or unreadable envelopes are confirmed like processed ones.
    result.Outcome = TIntakeOutcome::Refused;
    result.Error = std::current_exception();
    return result;
  }
  result.FromClient = reader.Attribs.FromClient;
  result.FromId = reader.Attribs.FromId;

  // The payload as read, so that the same content in another spelling of the envelope counts
  // as the same request.
  const std::u16string payload =
      reader.Namespace + (reader.Action ? u"\naction\n" : u"\nresult\n") + reader.Content;
  const TM2MDeliveryGuard::TKey key =
      TM2MDeliveryGuard::Key(reader.Attribs.FromClient, reader.Attribs.FromId, payload);
  // Without an identifier the gateway cannot be repeating a request: it is always offered.
  const bool identified = !reader.Attribs.FromId.empty();
  if (identified && FDeliveries.WasProcessed(key, FClock())) {
    ++FRepeatedRequests;
    result.Outcome = TIntakeOutcome::Repeat;
    return result;
  }

  std::unique_ptr<TQuandorM2MPlugin> plugin;
  try {
    plugin = reader.CreatePlugin(aClient);
  } catch (...) {
    result.Error = std::current_exception();
    if (FDeliveries.CountFailedReading(key) < kReadingsBeforeDrop) {
      result.Outcome = TIntakeOutcome::Failed;
      result.Confirm = false;
    } else {
      ++FDroppedRequests;
      result.Outcome = TIntakeOutcome::Dropped;
    }
    return result;
  }
  int64_t journalId = 0;
  if (FJournal != nullptr) {
    try {
      journalId = FJournal->Write(key, reader.Attribs.FromClient, reader.Attribs.FromId, aBody, *plugin);
    } catch (...) {
      // Not kept, so not confirmed: the gateway keeps it and delivers it again.
      result.Outcome = TIntakeOutcome::Failed;
      result.Confirm = false;
      result.Error = std::current_exception();
      return result;
    }
  }
  try {
    aOffer(std::move(plugin), journalId);
  } catch (...) {
    if (journalId != 0) {
      try {
        FJournal->Forget(journalId);
      } catch (...) {
        // Left unprocessed, it is offered at the next opening: a duplicate rather than a loss.
      }
    }
    result.Outcome = TIntakeOutcome::Failed;
    result.Confirm = false;
    result.Error = std::current_exception();
    return result;
  }
  if (identified) FDeliveries.MarkProcessed(key, FClock());
  result.Outcome = TIntakeOutcome::Offered;
  return result;
}
