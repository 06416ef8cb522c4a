#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/ReceivedJournal.h"
#include "store/IntakeFile.h"
#include "store/Sqlite.h"

// The message store: one SQLite file (WAL mode) with what the client received, kept from before
// its confirmation until the application has handled it and then as history, and the copies it
// sent. What is received reaches the database through two intake files beside it (see Write).
// Reports are received requests like messages and find their copy by its identifier, also after a
// restart. All SQL is fixed text with parameters, never built from what arrived.
//
// A client's store is its receiving program's alone: a second program that opens the same file
// for a client is refused with a message that names the file and the process holding it, so
// that two programs never offer each other's unprocessed messages. Reading the history
// (TM2MMessageStore::OpenForReading) is open to any number of programs meanwhile.
class TM2MMessageStore : public TM2MReceivedJournal {
 public:
  // The name of the settings that means no store.
  static constexpr const char* kNone = "NUL";
  // Milliseconds a write waits for another program's transaction before it fails.
  static constexpr int kBusyTimeoutMs = 5000;
  // What was received goes to the intake file first, one write() each, and the store's own
  // thread copies it into the database in batches, with the marks "processed": within kFlushMs,
  // or sooner when so many rows or marks wait. A crash forgets the marks not yet written, and
  // those messages are offered once more at the next opening; the rows are read again from the
  // intake file.
  static constexpr size_t kMarkBatch = 256;
  static constexpr size_t kRowBatch = 1024;
  // While the database takes no copy (another program holds it locked, the disk is full), the
  // rows wait in the intake file and in memory: up to so many, then writing fails like the
  // database's own write, and receiving stops confirming until the copies go through again.
  static constexpr size_t kMaxWaitingRows = 65536;
  static constexpr uint32_t kFlushMs = 50;
  // The store's thread copies the log (WAL) into the database file this often, on a connection of
  // its own, so that no receiving session pays for it.
  static constexpr uint32_t kCheckpointMs = 1000;

  // Opens (creating when missing) the store of a client and takes it for this program.
  // aFullSync: every commit reaches the disk before it returns (see the README for what the
  // default, WAL with normal synchronisation, may cost at a power loss).
  static std::shared_ptr<TM2MMessageStore> OpenForClient(const std::string& fileName, bool aFullSync);
  // Opens an existing store for reading its history.
  static std::unique_ptr<TM2MMessageStore> OpenForReading(const std::string& fileName);
  ~TM2MMessageStore() override;

  const std::string& FileName() const { return FDb.FileName(); }

  // The journal of received requests (see TM2MReceivedJournal).
  std::vector<TRecent> Recent(uint32_t aWindowMs) override;
  // Appends the row to the intake file with one write() (and waits for the disk with full
  // synchronisation); the store's thread copies it into the database soon after.
  int64_t Write(const TKey& aKey, const std::u16string& aFromClient, const std::u16string& aFromId,
                std::string_view aBody, const TQuandorM2MPlugin& aPlugin) override;
  void Forget(int64_t aId) override;
  void MarkProcessed(int64_t aId) override;
  std::vector<TEntry> Unprocessed() override;

  // A copy sent: its identifier, recipients (";" between them), the text as shown (UTF-8, or
  // the octets in hexadecimal) and its options in words.
  void AddSent(const std::string& aCopyId, const std::string& aRecipients, const std::string& aText,
               const std::string& aOptions);
  // The recipients of a copy sent under aCopyId; false when the store knows no such copy.
  bool FindSent(const std::string& aCopyId, std::string& aRecipients);

  struct THistoryQuery {
    int64_t SinceMs = 0;  // milliseconds since 1970 (UTC); rows at or after it
    bool Incoming = true, Outgoing = true;
    std::string Search;  // part of a number or of the text; empty all
    int Limit = -1;      // the newest so many; -1 all
    bool SmsOnly = false;  // received: messages and reports only (no pings)
  };
  struct THistoryRow {
    int64_t AtMs = 0;
    bool Incoming = true;
    std::string Kind;  // "message", "report", "ping", "other"
    std::string Id;    // the request's identifier ("from-id"), or the copy's
    std::string Originator, Recipient;
    std::string Text;  // UTF-8; data in hexadecimal
    std::string Copy;  // a report: the copy it is about
    std::string Status;
    bool Processed = true;
  };
  // Rows oldest first.
  std::vector<THistoryRow> History(const THistoryQuery& aQuery);
  // Whether the file holds the store's tables yet; false while the program that creates the
  // file has not created them.
  bool HasSchema();

  // A copy sent with the reports received about it, oldest first: recipient and status name.
  struct TSentCopy {
    int64_t AtMs = 0;
    std::string CopyId;
    std::string Recipients;  // ";" between them
    std::vector<std::pair<std::string, std::string>> Reports;
  };
  // The newest aLimit copies sent (-1 all) whose identifier, recipients or text hold aSearch (a
  // plain part of the text; empty all), oldest first.
  std::vector<TSentCopy> SentCopies(const std::string& aSearch, int aLimit);

  // Retention: removes handled messages, copies and reports received or sent before aBeforeMs,
  // then the oldest of them while the data fills more than aMaxBytes (0: no limit). Unprocessed
  // messages are never removed. Returns the rows removed.
  int64_t Prune(int64_t aBeforeMs, int64_t aMaxBytes);
  // Prunes now and then every aIntervalMs on the store's own thread, keeping aKeepDays days
  // (0: any age) and at most aMaxBytes. Failures of that thread's work (pruning, writing the
  // marks, copying the log) go to aReport, once per distinct text.
  void StartPruning(int aKeepDays, int64_t aMaxBytes, uint32_t aIntervalMs,
                    std::function<void(const std::string&)> aReport);
  // Copies the received rows that wait in the intake file into the database and writes the marks
  // "processed" that wait; raises what the write raised (they wait on).
  void Flush();

  static int64_t NowMs();

 private:
  TM2MMessageStore(const std::string& fileName, bool aReadOnly, bool aFullSync);
  void CreateSchema();
  // The store's own thread: batches of marks, the log's copy into the database, retention.
  void Maintain();
  // Reads what the intake files kept of the last run, copies it, numbers on after the last row.
  void OpenIntake();
  // Flush(); the caller holds FLock.
  void FlushLocked();
  // One batch: the rows of one intake file and the marks.
  void FlushBatchLocked();
  // Has the store's thread flush now rather than at its next round.
  void WakeMaintainer();

  std::mutex FLock;  // one statement at a time on the connection
  TSqliteDb FDb;
  int FLockFile = -1;
  std::unique_ptr<TSqliteStatement> FInsert, FForget, FMarkProcessed, FUnprocessed, FAddSent, FFindSent;
  bool FFullSync = false;
  // The received rows go to one of two intake files while the other one's rows are copied into
  // the database (FUncommitted, guarded by FLock), so that the sessions never wait for a copy.
  // The rest is guarded by FIntakeLock, taken after FLock when both are.
  std::mutex FIntakeLock;
  std::unique_ptr<TIntakeFile> FIntake[2];
  int FActive = 0;
  std::vector<std::string> FPendingRows;  // in FIntake[FActive], as written there
  std::vector<std::string> FUncommitted;
  int64_t FNextId = 1;
  std::vector<int64_t> FPendingMarks;
  // The store's thread and what it is told; guarded by FMaintainLock.
  std::mutex FMaintainLock;
  std::condition_variable FMaintainWake;
  bool FStop = false;
  std::atomic<bool> FFlushWanted{false};
  int FKeepDays = 0;
  int64_t FMaxBytes = 0;
  uint32_t FPruneIntervalMs = 0;
  std::function<void(const std::string&)> FReport;
  std::thread FMaintainer;
};
