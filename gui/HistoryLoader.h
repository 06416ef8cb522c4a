#pragma once

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ReportTracker.h"
#include "store/MessageStore.h"

// What the window's Received and Reports pages ask of the message store.
struct TM2MHistoryRequest {
  std::string FileName;
  std::string ReceivedSearch;  // part of a number or of the text; empty all
  int ReceivedLimit = 500;     // the newest so many rows
  std::string ReportsSearch;   // part of the copy's identifier, a recipient or the text
  int ReportsLimit = 500;      // the newest so many copies
};

// What the store holds for the two pages, oldest first.
struct TM2MStoredHistory {
  uint64_t Serial = 0;  // the request it answers
  std::vector<TM2MMessageStore::THistoryRow> Received;  // incoming messages and reports
  std::vector<TM2MReportTracker::TRow> Reports;         // per copy and recipient, its last state
  std::string Error;  // why the store could not be read; the rows are then empty
};

// Reads the window's history on a thread of its own, since a read may wait on another program's
// transaction (up to the store's busy timeout), and hands the result to the thread of the context
// object (the user-interface thread) with a queued call. Only the newest request is answered: one
// that a newer request overtook before it ran is skipped, one that finished meanwhile is dropped.
class TM2MHistoryLoader {
 public:
  using TDone = std::function<void(TM2MStoredHistory)>;

  TM2MHistoryLoader(QObject* context, TDone done);
  // Waits for the read in progress, if any.
  ~TM2MHistoryLoader();
  TM2MHistoryLoader(const TM2MHistoryLoader&) = delete;
  TM2MHistoryLoader& operator=(const TM2MHistoryLoader&) = delete;

  // The context's thread: reads anew. Returns the serial its answer carries.
  uint64_t Load(TM2MHistoryRequest request);
  // Whether a request has not been answered yet.
  bool Busy() const { return FAnswered != FRequested; }

  // The read itself: a store that does not exist yet has no rows and no error.
  static TM2MStoredHistory Read(const TM2MHistoryRequest& request);

 private:
  void Run();

  QPointer<QObject> FContext;
  TDone FDone;
  uint64_t FRequested = 0, FAnswered = 0;  // the context's thread only
  std::mutex FLock;
  std::condition_variable FWake;
  std::optional<std::pair<uint64_t, TM2MHistoryRequest>> FPending;  // guarded by FLock
  bool FStop = false;                                                // guarded by FLock
  std::thread FThread;
};
