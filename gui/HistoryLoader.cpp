#include "gui/HistoryLoader.h"

#include <filesystem>
#include <set>

#include "components/DateTime.h"
#include "components/Errors.h"

TM2MHistoryLoader::TM2MHistoryLoader(QObject* context, TDone done)
    : FContext(context), FDone(std::move(done)) {}

TM2MHistoryLoader::~TM2MHistoryLoader() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStop = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

uint64_t TM2MHistoryLoader::Load(TM2MHistoryRequest request) {
  const uint64_t serial = ++FRequested;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FPending.emplace(serial, std::move(request));
  }
  FWake.notify_all();
  if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
  return serial;
}

void TM2MHistoryLoader::Run() {
  std::unique_lock<std::mutex> guard(FLock);
  for (;;) {
    FWake.wait(guard, [this] { return FStop || FPending.has_value(); });
    if (FStop) return;
    auto [serial, request] = std::move(*FPending);
    FPending.reset();
    guard.unlock();
    TM2MStoredHistory history = Read(request);
    history.Serial = serial;
    // The context's thread runs the answer; this object outlives every answer it posts, as its
    // owner destroys it (and so joins this thread) before the context goes with its queued calls.
    QMetaObject::invokeMethod(
        FContext.data(),
        [this, history = std::move(history)]() mutable {
          if (history.Serial != FRequested) return;  // a newer request is on its way
          FAnswered = history.Serial;
          FDone(std::move(history));
        },
        Qt::QueuedConnection);
    guard.lock();
  }
}

TM2MStoredHistory TM2MHistoryLoader::Read(const TM2MHistoryRequest& request) {
  TM2MStoredHistory history;
  std::error_code missing;
  if (!std::filesystem::exists(request.FileName, missing)) return history;
  try {
    const auto store = TM2MMessageStore::OpenForReading(request.FileName);
    if (!store->HasSchema()) return history;  // the receiving program is creating it
    TM2MMessageStore::THistoryQuery query;
    query.Outgoing = false;
    query.Search = request.ReceivedSearch;
    query.Limit = request.ReceivedLimit;
    query.SmsOnly = true;
    history.Received = store->History(query);
    // The reports' states as the tracker of a run keeps them: the same rules for the same rows.
    TM2MReportTracker tracker(static_cast<size_t>(std::max(request.ReportsLimit, 1)));
    const std::string& search = request.ReportsSearch;
    std::set<std::string> foundByNumber;  // copies that a recipient matched, not the text
    for (const auto& copy : store->SentCopies(search, request.ReportsLimit)) {
      tracker.AddCopy(copy.CopyId, copy.Recipients,
                      ToLocalDateTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(copy.AtMs))));
      for (const auto& [recipient, status] : copy.Reports) tracker.AddReport(copy.CopyId, recipient, status);
      if (!search.empty() && copy.Recipients.find(search) != std::string::npos &&
          copy.CopyId.find(search) == std::string::npos)
        foundByNumber.insert(copy.CopyId);
    }
    // A number searched shows its own rows of a copy to several recipients.
    for (auto& row : tracker.Rows())
      if (foundByNumber.count(row.Id) == 0 || row.Recipient.find(search) != std::string::npos)
        history.Reports.push_back(std::move(row));
  } catch (...) {
    history = {};
    history.Error = ExceptionMessage(std::current_exception());
  }
  return history;
}
