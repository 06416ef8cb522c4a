// The polling cycle of a sender session and the reading of what it polls.
#include "components/CodePage.h"
#include "components/Format.h"
#include "engine/ClientThread.h"
#include "engine/QuandorM2M.h"
#include "message/M2MRequest.h"

namespace {

constexpr uint8_t kPollingErrors = LogChannel::Sender | LogChannel::Error;  // 67
// A request whose payload cannot be read is confirmed and dropped at this failure, so that the
// requests behind it are not held up for ever by a gateway that hands it out again and again.
constexpr int kReadingsBeforeDrop = 3;

// Adds the time since its creation to a tick total when the scope ends, also by an exception.
class TTickScope {
 public:
  explicit TTickScope(uint32_t& total) : Total(total), Start(GetTickCount32()) {}
  ~TTickScope() { Total += GetTickCount32() - Start; }
  TTickScope(const TTickScope&) = delete;
  TTickScope& operator=(const TTickScope&) = delete;

 private:
  uint32_t& Total;
  uint32_t Start;
};

}  // namespace

void TQuandorM2MClient::ActivePolling(TQuandorM2MClientThread& aSession) {
  TQuandorM2MClientThread& s = aSession;
  std::string buffer;
  try {
    for (;;) {
      buffer.clear();
      uint32_t t = GetTickCount32();
      DoRequest(*this, SENDER, s.HttpClient(), buffer, nullptr, VERB_GET);
      if (buffer.empty()) return;  // nothing pending at the gateway
      // A body that arrives after the terminate request is neither read nor confirmed.
      if (s.Terminated()) return;
      s.RequestTicks += GetTickCount32() - t;
      ++s.RequestCount;

      // Traffic: wake a further session, at once or when StartLimit polls fell in the time slot.
      if (s.StartLimit() <= 0) {
        WakeSession(true);
      } else {
        const uint32_t now = GetTickCount32();
        while (!s.PollTicks.empty() && now - s.PollTicks.front() > s.TimeSlot()) s.PollTicks.pop_front();
        s.PollTicks.push_back(now);
        if (s.PollTicks.size() >= static_cast<size_t>(s.StartLimit()) && WakeSession(true))
          s.PollTicks.clear();
      }

      try {
        bool confirm = false;
        {
          TTickScope process(s.ProcessTicks);
          DoHTTPProcessPolling(s, buffer, confirm);
        }
        if (confirm) {
          buffer.clear();
          ++s.ConfirmCount;
          t = GetTickCount32();
          DoRequest(*this, CONFIRMER, s.HttpClient(), buffer, nullptr, VERB_GET);
          s.ConfirmTicks += GetTickCount32() - t;
        }
      } catch (const std::exception& e) {
        LogQuietly(kPollingErrors, Format("DoHTTPActivePolling[%d]:", {s.Index()}) + e.what());
        return;
      }
      // Only the first polling session drains the gateway when StartLimit is 0; the others
      // poll once per wake-up.
      if (s.Terminated() || !(s.StartLimit() != 0 || s.State() == ssPolling)) return;
    }
  } catch (const std::exception& e) {
    ++s.ErrorCount;
    LogQuietly(kPollingErrors, Format("ActivePolling[%d]:", {s.Index()}) + e.what());
  }
}

void TQuandorM2MClient::DoHTTPProcessPolling(TQuandorM2MClientThread& aSession, const std::string& aBody,
                                             bool& aConfirm) {
  aConfirm = false;
  TM2MRequestReader reader;
  if (!reader.Recognize(aBody)) return;  // not a document of ours: nothing to confirm
  aConfirm = true;
  try {
    reader.ReadEnvelope(FParams);
  } catch (const std::exception& e) {
    // Refused or unreadable envelopes are confirmed like processed ones.
    LogQuietly(kPollingErrors, std::string("DoHTTPProcessPolling:") + e.what());
    return;
  }

  const std::string key = TM2MDeliveryGuard::Key(reader.Attribs.FromClient, reader.Attribs.FromId);
  if (FDeliveries.WasProcessed(key)) {
    // Delivered again after it was processed (the confirmation was lost): confirm it again,
    // do not offer it again.
    ++FRepeatedRequests;
    LogQuietly(kPollingErrors,
               Format("DoHTTPProcessPolling:Request \"%s\" of \"%s\" received again; confirmed again",
                      {WideToCodePage(reader.Attribs.FromId), WideToCodePage(reader.Attribs.FromClient)}));
    return;
  }

  std::unique_ptr<TQuandorM2MPlugin> plugin;
  try {
    plugin = reader.CreatePlugin(this);
  } catch (const std::exception& e) {
    if (FDeliveries.CountFailedReading(key) < kReadingsBeforeDrop) {
      aConfirm = false;
      throw;
    }
    ++FDroppedRequests;
    LogQuietly(kPollingErrors,
               Format("DoHTTPActivePolling[%d]:Request \"%s\" of \"%s\" dropped after %d failed readings: %s",
                      {aSession.Index(), WideToCodePage(reader.Attribs.FromId),
                       WideToCodePage(reader.Attribs.FromClient), kReadingsBeforeDrop, e.what()}));
    return;
  }
  try {
    bool handled = false;
    DoReceivedM2MRequest(aSession, *plugin, handled);
    if (!handled) QueueThread().Enqueue(std::move(plugin));
  } catch (...) {
    aConfirm = false;
    throw;
  }
  FDeliveries.MarkProcessed(key);
}
