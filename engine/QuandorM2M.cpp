#include "engine/QuandorM2M.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "components/Convert.h"
#include "components/Format.h"
#include "engine/ClientThread.h"
#include "message/M2MRequest.h"

namespace {

// Ratio for the statistics lines: a division by zero yields 0.
double Ratio(double numerator, uint32_t denominator) {
  return denominator == 0 ? 0.0 : numerator / static_cast<double>(denominator);
}

// Clears a flag when the scope ends, also by an exception.
class TFlagScope {
 public:
  explicit TFlagScope(std::atomic<bool>& flag) : Flag(flag) { Flag = true; }
  ~TFlagScope() { Flag = false; }

 private:
  std::atomic<bool>& Flag;
};

}  // namespace

bool SenderSessionCountUsable(std::string_view value) {
  int32_t count = 0;
  return TryStrToInt(value, count) && count >= 1;
}

TQuandorM2MClient::TQuandorM2MClient(TComponent* owner)
    : TLogConnection(owner),
      FQueueThread(std::make_unique<TQuandorM2MClientQueueThread>(
          [this](TQuandorM2MPlugin& plugin, TQuandorM2MClientQueueThread::TDone& done) {
            FProcessingDone = &done;
            struct TClear {
              TQuandorM2MClientQueueThread::TDone*& Done;
              ~TClear() { Done = nullptr; }
            } clear{FProcessingDone};
            DoProcessM2MRequest(plugin);
          },
          [this](const std::string& place, std::exception_ptr error) { LogWorkerFailure(place, error); })) {
  FQueueThread->Start();
}

TQuandorM2MClient::~TQuandorM2MClient() {
  Shutdown();
  FSessions.clear();
}

void TQuandorM2MClient::Shutdown() {
  CloseForDestruction();
  if (FQueueThread) {
    FQueueThread->Stop();
    FQueueThread->WaitFor();
  }
}

void TQuandorM2MClient::SetParams(const TStringList& params) {
  CheckInactive();
  FParams = params;
}

void TQuandorM2MClient::SetReceivedJournal(std::shared_ptr<TM2MReceivedJournal> journal) {
  CheckInactive();
  FJournal = std::move(journal);
  FIntake.SetJournal(FJournal.get());
}

void TQuandorM2MClient::QueueRequest(std::unique_ptr<TQuandorM2MPlugin> aPlugin, int64_t aJournalId) {
  if (aJournalId == 0 || !FJournal) {
    QueueThread().Enqueue(std::move(aPlugin));
    return;
  }
  {
    std::lock_guard<std::mutex> guard(FInFlightLock);
    FInFlight.insert(aJournalId);
  }
  QueueThread().Enqueue(std::move(aPlugin), [this, journal = FJournal, aJournalId] {
    {
      std::lock_guard<std::mutex> guard(FInFlightLock);
      FInFlight.erase(aJournalId);
    }
    journal->MarkProcessed(aJournalId);
  });
}

std::function<void()> TQuandorM2MClient::DeferProcessed() {
  if (FProcessingDone == nullptr) return nullptr;
  return std::exchange(*FProcessingDone, nullptr);
}

void TQuandorM2MClient::OfferUnprocessed() {
  if (!FJournal) return;
  for (TM2MReceivedJournal::TEntry& entry : FJournal->Unprocessed()) {
    {
      std::lock_guard<std::mutex> guard(FInFlightLock);
      if (FInFlight.count(entry.Id) != 0) continue;  // still queued from before a reopening
    }
    std::unique_ptr<TQuandorM2MPlugin> plugin;
    try {
      TM2MRequestReader reader;
      if (!reader.Recognize(entry.Body)) throw EQuandorM2MError("not an M2M document");
      reader.ReadEnvelope(FParams);
      plugin = reader.CreatePlugin(this);
    } catch (...) {
      // Read once already; whatever changed since (the password, say), it cannot be offered.
      LogQuietly(LogChannel::Error,
                 Format("OfferUnprocessed:Kept request %d cannot be read again; dropped: %s",
                        {entry.Id, ExceptionMessage(std::current_exception())}));
      FJournal->MarkProcessed(entry.Id);
      continue;
    }
    QueueRequest(std::move(plugin), entry.Id);
  }
}

void TQuandorM2MClient::IncBusy() {
  if (FBusyCount.fetch_add(1) == 0) DoBusyChanged(true);
}

void TQuandorM2MClient::DecBusy() {
  int32_t current = FBusyCount.load();
  do {
    if (current <= 0) return;
  } while (!FBusyCount.compare_exchange_weak(current, current - 1));
  if (current == 1) DoBusyChanged(false);
}

bool TQuandorM2MClient::WakeSession(bool aForce) {
  CheckActive();
  return FScheduler.Wake(aForce);
}

std::shared_ptr<TQuandorM2MHttpClientData> TQuandorM2MClient::PostClient() const {
  std::lock_guard<std::mutex> guard(FPostClientLock);
  return FPostClient;
}

std::shared_ptr<const TM2MTransportSettings> TQuandorM2MClient::TransportSettings() const {
  std::lock_guard<std::mutex> guard(FPostClientLock);
  return FTransportSettings;
}

void TQuandorM2MClient::PostRequest(const std::string& aBody) {
  CheckExchangeAllowed();
  // Taken once: a close meanwhile drops the client's reference, not this one.
  const std::shared_ptr<TQuandorM2MHttpClientData> client = PostClient();
  if (!client) throw EConnectError("Connection is inactive");
  std::string response;
  DoRequest(*this, RECEIVER, *client, response, &aBody, VERB_POST);
}

void TQuandorM2MClient::CheckExchangeAllowed() const {
  if (!FOpening) CheckActive();
}

void TQuandorM2MClient::ExchangeCompleted() {
  LastExchangeTick = GetTickCount32();
}

void TQuandorM2MClient::LogQuietly(uint8_t channel, const std::string& text) {
  try {
    LogText(channel, text);
  } catch (...) {
    // Logging a failure must not turn into another one.
  }
}

void TQuandorM2MClient::DoOpen() {
  if (IsDesigning()) return;
  TFlagScope opening(FOpening);
  if (!SenderSessionCountUsable(Param("SENDER_SESSION_MAX")))
    throw EQuandorM2MError("SENDER_SESSION_MAX parameter does not in range [1..Max])");
  const int32_t count = ParamInt("SENDER_SESSION_MAX", 0);
  const int32_t repeatWindow = std::max(0, ParamInt("REPEAT_WINDOW", kDefaultRepeatWindow));
  FIntake.SetRepeatWindowMs(
      static_cast<uint32_t>(std::min<int64_t>(int64_t{repeatWindow} * 1000, INT32_MAX)));
  FLastTrafficTick = 0;
  // The repeat window of the runs before; what they kept but the application never handled
  // comes before anything new.
  FIntake.LoadRecent();
  OfferUnprocessed();
  {
    std::lock_guard<std::mutex> guard(FPostClientLock);
    FTransportSettings =
        std::make_shared<const TM2MTransportSettings>(TM2MTransportSettings::FromParams(FParams));
  }
  std::shared_ptr<TQuandorM2MHttpClientData> postClient =
      CreateHttpClient(1, TQuandorM2MHttpClientData::RolePost);
  {
    std::lock_guard<std::mutex> guard(FPostClientLock);
    FPostClient = std::move(postClient);
  }
  for (int32_t i = 1; i <= count; ++i) {
    const uint32_t index = static_cast<uint32_t>(i);
    auto session = std::make_unique<TQuandorM2MClientThread>(
        *this, CreateHttpClient(index, TQuandorM2MHttpClientData::RoleGet), index,
        static_cast<uint32_t>(ParamCascade(FParams, "SENDER_SESSION_TIMESLOT", index, 1000)),
        ParamCascade(FParams, "SENDER_SESSION_START_LIMIT", index, 0));
    FSessions.push_back(std::move(session));
    FScheduler.Add(index, FSessions.back()->Event());
    FSessions.back()->Start();
  }
}

void TQuandorM2MClient::SetActive(bool value) {
  FCloseError = nullptr;
  TLogConnection::SetActive(value);
  if (FCloseError) std::rethrow_exception(std::exchange(FCloseError, nullptr));
}

void TQuandorM2MClient::DoClose() {
  if (IsDesigning()) return;
  // No post starts from now on, and one in progress (a ping answer of a session, an auto-reply
  // of the processing thread) is ended, so that no session waits on it; the exchange keeps its
  // own reference to the post client until it has returned.
  std::shared_ptr<TQuandorM2MHttpClientData> postClient;
  {
    std::lock_guard<std::mutex> guard(FPostClientLock);
    postClient = std::move(FPostClient);
  }
  if (postClient) postClient->Disconnect();
  // One session at a time, session 1 first; the others keep running meanwhile. A failure to
  // log the statistics must not leave a session running or unreleased: the first one is kept
  // and raised once everything is released (by SetActive, after the close events).
  while (!FSessions.empty()) {
    TQuandorM2MClientThread& session = *FSessions.front();
    session.Stop(kCloseGraceMs);
    session.WaitFor();
    try {
      LogSessionStatistics(session);
    } catch (...) {
      if (!FCloseError) FCloseError = std::current_exception();
    }
    FScheduler.Remove(session.Index());
    FSessions.erase(FSessions.begin());
  }
}

void TQuandorM2MClient::LogWorkerFailure(const std::string& place, std::exception_ptr error) {
  try {
    LogText(LogChannel::Error, place + ExceptionMessage(error));
  } catch (...) {
    // The log itself failed; there is nowhere left to report to.
  }
}

void TQuandorM2MClient::LogSessionStatistics(const TQuandorM2MClientThread& s) {
  const std::string& name = s.HttpClient().Name();
  auto i32 = [](uint32_t v) { return static_cast<int32_t>(v); };
  LogText(LogChannel::Statistics,
          Format("%s: FiredCount: %d, RequestCount: %d, ConfirmCount: %d, ErrorCount: %d, ThreadTicks: %d, "
                 "RunningTicks: %d, RequestTicks: %d, ConfirmTicks: %d, ProcessTicks: %d\r\n",
                 {name, i32(s.FiredCount), i32(s.RequestCount), i32(s.ConfirmCount), i32(s.ErrorCount),
                  i32(s.ThreadTicks), i32(s.RunningTicks), i32(s.RequestTicks), i32(s.ConfirmTicks),
                  i32(s.ProcessTicks)}));
  // The sums wrap in unsigned 32-bit arithmetic like the tick counter itself.
  const uint32_t pollingAll = s.RequestTicks + s.ProcessTicks + s.ConfirmTicks;
  const uint32_t pollingNet = s.RequestTicks + s.ConfirmTicks;
  LogText(
      LogChannel::Statistics,
      Format(
          "%s: Running %f%%, Request/Process/Confirm: %f/%f/%f%%, %f request/sec, %f confirm/sec, "
          "Polling speed done/theoretic: %f/%f\r\n",
          {name, Ratio(100.0 * s.RunningTicks, s.ThreadTicks), Ratio(100.0 * s.RequestTicks, s.RunningTicks),
           Ratio(100.0 * s.ProcessTicks, s.RunningTicks), Ratio(100.0 * s.ConfirmTicks, s.RunningTicks),
           Ratio(1000.0 * s.RequestCount, s.RequestTicks), Ratio(1000.0 * s.ConfirmCount, s.ConfirmTicks),
           Ratio(1000.0 * s.RequestCount, pollingAll), Ratio(1000.0 * s.RequestCount, pollingNet)}));
}

void TQuandorM2MClient::DoBusyChanged(bool aBusy) {
  if (OnBusyChanged) OnBusyChanged(*this, aBusy);
}

void TQuandorM2MClient::DoReceivedM2MRequest(TQuandorM2MClientThread& aThread, TQuandorM2MPlugin& aPlugin,
                                             bool& aHandled) {
  if (OnReceivedM2MRequest) OnReceivedM2MRequest(*this, aThread, aPlugin, aHandled);
  // A ping action nobody handled is answered here: an echo when it is for this client, else
  // passed on with one more hop.
  if (!aHandled && AnswerPing(aPlugin)) aHandled = true;
}

void TQuandorM2MClient::DoLinkNotice(const std::string& aText) {
  try {
    if (OnLinkNotice) OnLinkNotice(*this, aText);
  } catch (const std::exception& e) {
    LogQuietly(LogChannel::Error, std::string("OnLinkNotice:") + e.what());
  }
}

void TQuandorM2MClient::DoProcessM2MRequest(TQuandorM2MPlugin& aPlugin) {
  if (OnProcessM2MRequest) OnProcessM2MRequest(*this, aPlugin);
}

std::unique_ptr<TQuandorM2MHttpClientData> TQuandorM2MClient::CreateHttpClient(uint32_t number,
                                                                               uint8_t role) {
  return std::make_unique<TQuandorM2MHttpClientData>(number, role, *TransportSettings(), FClientIntercepts);
}
