#include "engine/Intake.h"

#include "message/M2MRequest.h"

TIntakeResult TM2MIntake::Take(std::string_view aBody, const TStringList& aParams,
                               const TQuandorM2MClientIdentity* aClient, const TOffer& aOffer) {
  TIntakeResult result;
  TM2MRequestReader reader;
  try {
    if (!reader.Recognize(aBody)) return result;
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

  const std::string key = TM2MDeliveryGuard::Key(reader.Attribs.FromClient, reader.Attribs.FromId);
  if (FDeliveries.WasProcessed(key)) {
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
  try {
    aOffer(std::move(plugin));
  } catch (...) {
    result.Outcome = TIntakeOutcome::Failed;
    result.Confirm = false;
    result.Error = std::current_exception();
    return result;
  }
  FDeliveries.MarkProcessed(key);
  result.Outcome = TIntakeOutcome::Offered;
  return result;
}
