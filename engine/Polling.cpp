// The polling cycle of a sender session and the reading of what it polls.
#include <algorithm>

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
      try {
        DoRequest(*this, SENDER, s.HttpClient(), buffer, nullptr, VERB_GET);
      } catch (const ERequestNotConsidered& e) {
        if (e.Status == 401) NoteRefusedPoll(e.what());
        throw;
      }
      EndRefusalRun();
      s.RetryDelayMs = 0;  // a poll went through: the back-off starts afresh at the next failure
      if (buffer.empty()) {
        EndForeignRun(s);
        return;  // nothing pending at the gateway
      }
      if (!TM2MIntake::IsDocument(buffer)) {
        // A proxy's page or a broken answer: like an empty poll it ends the cycle, so that it
        // cannot make the sessions poll without pause; it is a failure all the same.
        ++s.ErrorCount;
        NoteForeignBody(s, buffer);
        return;
      }
      EndForeignRun(s);
      // A body that arrives after the terminate request is neither read nor confirmed; once
      // its delivery has begun a close waits (a little) for its confirmation.
      if (!s.BeginDelivery()) return;
      struct TDeliveryScope {
        TQuandorM2MClientThread& Session;
        ~TDeliveryScope() { Session.EndDelivery(); }
      } delivery{s};
      s.RequestTicks += GetTickCount32() - t;
      ++s.RequestCount;
      const uint32_t tick = GetTickCount32();
      FLastTrafficTick = tick != 0 ? tick : 1;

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
        s.CycleFailed = true;
        LogQuietly(kPollingErrors, Format("DoHTTPActivePolling[%d]:", {s.Index()}) + e.what());
        return;
      }
      // Only the first polling session drains the gateway when StartLimit is 0; the others
      // poll once per wake-up. The states are read under their lock: a close removes the
      // sessions' places one by one while the others still run.
      if (s.Terminated()) return;
      if (s.StartLimit() == 0) {
        std::lock_guard<std::mutex> guard(Lock());
        if (s.State() != ssPolling) return;
      }
    }
  } catch (const std::exception& e) {
    // A poll cut short because this session is being stopped (a close, the end of the program)
    // is not a failure of the gateway: logged, not counted.
    if (!s.Terminated()) {
      ++s.ErrorCount;
      s.CycleFailed = true;
    }
    LogQuietly(kPollingErrors, Format("ActivePolling[%d]:", {s.Index()}) + e.what());
  }
}

uint32_t TQuandorM2MClient::NextRetryDelay(uint32_t aPrevious, bool aFailed) const {
  if (!aFailed) return 0;
  const uint32_t ceiling = std::min<uint32_t>(ReceiverTimeout(), kRetryCeilingMs);
  if (aPrevious == 0) {
    // Only while traffic flows: a failure on an idle link waits the receiver time-out as before.
    const uint32_t last = FLastTrafficTick;
    // Signed: the stored tick may be one ahead of the counter (0 is stored as 1).
    if (last == 0 || static_cast<int32_t>(GetTickCount32() - last) > static_cast<int32_t>(ceiling)) return 0;
    return std::min(kFirstRetryMs, ceiling);
  }
  // Doubling while the failures go on; once the receiver time-out is reached, the normal wait.
  return aPrevious >= ceiling / 2 ? 0 : aPrevious * 2;
}

void TQuandorM2MClient::NoteForeignBody(TQuandorM2MClientThread& aSession, const std::string& aBody) {
  if (!FForeignRun.Add()) return;
  LogQuietly(kPollingErrors,
             Format("DoHTTPActivePolling[%d]:The answer is not an M2M document (%d bytes): \"%.40s\"",
                    {aSession.Index(), static_cast<int32_t>(aBody.size()), aBody}));
}

void TQuandorM2MClient::EndForeignRun(TQuandorM2MClientThread& aSession) {
  const uint32_t count = FForeignRun.End();
  if (count == 0) return;
  LogQuietly(kPollingErrors, Format("DoHTTPActivePolling[%d]:%d answers in a row were not M2M documents",
                                    {aSession.Index(), static_cast<int32_t>(count)}));
}

void TQuandorM2MClient::NoteRefusedPoll(const std::string& aReason) {
  if (!FRefusalRun.Add()) return;
  DoLinkNotice("The gateway refuses the polls: " + aReason);
}

void TQuandorM2MClient::EndRefusalRun() {
  const uint32_t count = FRefusalRun.End();
  if (count == 0) return;
  DoLinkNotice(
      Format("The gateway accepts the polls again after %d refusals", {static_cast<int32_t>(count)}));
}

void TQuandorM2MClient::DoHTTPProcessPolling(TQuandorM2MClientThread& aSession, const std::string& aBody,
                                             bool& aConfirm) {
  const TIntakeResult result =
      FIntake.Take(aBody, FParams, this, [&](std::unique_ptr<TQuandorM2MPlugin> plugin, int64_t journalId) {
        bool handled = false;
        DoReceivedM2MRequest(aSession, *plugin, handled);
        if (!handled)
          QueueRequest(std::move(plugin), journalId);
        else if (journalId != 0)
          FJournal->MarkProcessed(journalId);
      });
  aConfirm = result.Confirm;
  switch (result.Outcome) {
    case TIntakeOutcome::Ignored:
    case TIntakeOutcome::Foreign:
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
