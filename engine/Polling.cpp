// The polling cycle of a sender session and the reading of what it polls.
#include "components/CodePage.h"
#include "components/Format.h"
#include "engine/ClientThread.h"
#include "engine/QuandorM2M.h"

namespace {

constexpr uint8_t kPollingErrors = LogChannel::Sender | LogChannel::Error;  // 67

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
  const TIntakeResult result =
      FIntake.Take(aBody, FParams, this, [&](std::unique_ptr<TQuandorM2MPlugin> plugin) {
        bool handled = false;
        DoReceivedM2MRequest(aSession, *plugin, handled);
        if (!handled) QueueThread().Enqueue(std::move(plugin));
      });
  aConfirm = result.Confirm;
  switch (result.Outcome) {
    case TIntakeOutcome::Ignored:
    case TIntakeOutcome::Offered:
      break;
    case TIntakeOutcome::Failed:
      std::rethrow_exception(result.Error);
    case TIntakeOutcome::Refused:
      LogQuietly(kPollingErrors, "DoHTTPProcessPolling:" + ExceptionMessage(result.Error));
      break;
    case TIntakeOutcome::Repeat:
      // Delivered again after it was processed (the confirmation was lost): confirmed again, not
      // offered again.
      LogQuietly(kPollingErrors,
                 Format("DoHTTPProcessPolling:Request \"%s\" of \"%s\" received again; confirmed again",
                        {WideToCodePage(result.FromId), WideToCodePage(result.FromClient)}));
      break;
    case TIntakeOutcome::Dropped:
      LogQuietly(
          kPollingErrors,
          Format("DoHTTPActivePolling[%d]:Request \"%s\" of \"%s\" dropped after %d failed readings: %s",
                 {aSession.Index(), WideToCodePage(result.FromId), WideToCodePage(result.FromClient),
                  TM2MIntake::kReadingsBeforeDrop, ExceptionMessage(result.Error)}));
      break;
  }
}
