#include "store/MessageStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "components/CodePage.h"
#include "components/Convert.h"
#include "components/Errors.h"
#include "message/Ping.h"
#include "message/SMS.h"
#include "message/SmsText.h"

namespace {

// Version 1. The received requests keep the polled document itself, from which they are offered
// again, and the fields the history shows; "digest" identifies a request for the repeat window.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS received(
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  digest BLOB NOT NULL,
  from_client TEXT NOT NULL,
  from_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  originator TEXT NOT NULL,
  recipient TEXT NOT NULL,
  text TEXT NOT NULL,
  copy_id TEXT NOT NULL,
  status TEXT NOT NULL,
  body BLOB NOT NULL,
  processed INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS received_copy ON received(copy_id) WHERE kind = 'report';
CREATE TABLE IF NOT EXISTS sent(
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  copy_id TEXT NOT NULL,
  recipients TEXT NOT NULL,
  text TEXT NOT NULL,
  options TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS sent_copy ON sent(copy_id);
CREATE INDEX IF NOT EXISTS sent_at ON sent(at);
PRAGMA user_version = 1;
)sql";

std::string Utf8(const std::u16string& text) {
  return WideToUtf8(text);
}

// What the history shows of a received request.
struct TShown {
  std::string Kind = "other", Originator, Recipient, Text, Copy, Status;
};

TShown Show(const TQuandorM2MPlugin& plugin) {
  TShown shown;
  if (const auto* deliver = dynamic_cast<const TQuandorM2MSMSDeliver*>(&plugin)) {
    shown.Kind = "message";
    shown.Originator = deliver->MSISDN;
    shown.Recipient = deliver->Dest;
    // Text as a person reads it (code page text, UCS-2 without its header); other data in hexadecimal.
    std::u16string text;
    shown.Text = MessageText(*deliver, text) ? Utf8(text) : HexEncode(deliver->Data);
  } else if (const auto* report = dynamic_cast<const TQuandorM2MSMSStatusReport*>(&plugin)) {
    shown.Kind = "report";
    shown.Recipient = report->MSISDN;
    shown.Text = Utf8(report->Text);
    shown.Copy = Utf8(report->Attribs.ToRef);
    shown.Status = report->Status < 7 ? SMSStatusNames[report->Status] : "";
  } else if (dynamic_cast<const TQuandorM2MPing*>(&plugin) != nullptr) {
    shown.Kind = "ping";
    shown.Copy = Utf8(plugin.Attribs.ToRef);
  }
  if (shown.Originator.empty()) shown.Originator = Utf8(plugin.Attribs.FromClient);
  return shown;
}

// A received request as the intake file keeps it until it is copied into the table "received":
// its number and time, then the texts of the columns, each after its length.
struct TIntakeRow {
  int64_t Id = 0, At = 0;
  std::string_view Fields[10];  // digest, from_client, from_id, kind, originator, recipient, text,
                                // copy_id, status, body
};

std::string EncodeRow(int64_t id, int64_t at, std::initializer_list<std::string_view> fields) {
  size_t size = 16;
  for (const std::string_view field : fields) size += 4 + field.size();
  std::string record;
  record.reserve(size);
  record.append(reinterpret_cast<const char*>(&id), 8).append(reinterpret_cast<const char*>(&at), 8);
  for (const std::string_view field : fields) {
    const auto length = static_cast<uint32_t>(field.size());
    record.append(reinterpret_cast<const char*>(&length), 4).append(field);
  }
  return record;
}

int64_t RecordId(const std::string& record) {
  int64_t id = 0;
  std::memcpy(&id, record.data(), sizeof id);
  return id;
}

// False when the record is not one EncodeRow wrote.
bool DecodeRow(std::string_view record, TIntakeRow& row) {
  if (record.size() < 16) return false;
  std::memcpy(&row.Id, record.data(), 8);
  std::memcpy(&row.At, record.data() + 8, 8);
  size_t at = 16;
  for (std::string_view& field : row.Fields) {
    uint32_t length = 0;
    if (record.size() - at < 4) return false;
    std::memcpy(&length, record.data() + at, 4);
    at += 4;
    if (record.size() - at < length) return false;
    field = record.substr(at, length);
    at += length;
  }
  return at == record.size() && row.Id > 0;
}

// Takes the store for this program with a lock on FILE.lock, which holds the owner's process id.
int TakeStoreLock(const std::string& fileName) {
  const std::string lockName = fileName + ".lock";
  const int fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw EQuandorM2MError("Message store \"" + lockName + "\": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char pid[32] = {};
    const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
    ::close(fd);
    throw EQuandorM2MError("The message store \"" + fileName + "\" is in use by another program (process " +
                           std::string(pid, n > 0 ? static_cast<size_t>(n) : 0) +
                           "); give this one another file in MessageStore, or NUL for none");
  }
  const std::string pid = std::to_string(::getpid());
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The lock holds without the number; the message of a second program just lacks it.
  }
  return fd;
}

// The schema's version as the file records it: 0 before the schema, which sets it last.
int64_t SchemaVersion(TSqliteDb& db) {
  TSqliteStatement version(db, "PRAGMA user_version");
  return version.Step() ? version.Int(0) : 0;
}

}  // namespace

int64_t TM2MMessageStore::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::shared_ptr<TM2MMessageStore> TM2MMessageStore::OpenForClient(const std::string& fileName,
                                                                  bool aFullSync) {
  const int lock = TakeStoreLock(fileName);
  try {
    std::shared_ptr<TM2MMessageStore> store(new TM2MMessageStore(fileName, false, aFullSync));
    store->FLockFile = lock;
    return store;
  } catch (...) {
    ::close(lock);
    throw;
  }
}

std::unique_ptr<TM2MMessageStore> TM2MMessageStore::OpenForReading(const std::string& fileName) {
  return std::unique_ptr<TM2MMessageStore>(new TM2MMessageStore(fileName, true, false));
}

TM2MMessageStore::TM2MMessageStore(const std::string& fileName, bool aReadOnly, bool aFullSync)
    : FDb(fileName, aReadOnly), FFullSync(aFullSync) {
  FDb.SetBusyTimeout(kBusyTimeoutMs);
  if (!aReadOnly) {
    FDb.Execute("PRAGMA journal_mode = WAL");
    FDb.Execute(aFullSync ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
    FDb.Execute("PRAGMA wal_autocheckpoint = 0");  // the store's thread does it
    CreateSchema();
    // A row copied from the intake file that is there already (copied before a crash cut the
    // emptying of the file) stays as it is.
    FInsert = std::make_unique<TSqliteStatement>(
        FDb,
        "INSERT OR IGNORE INTO received(id, at, digest, from_client, from_id, kind, originator, recipient, "
        "text, copy_id, status, body, processed) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
        "?13)");
    FForget = std::make_unique<TSqliteStatement>(FDb, "DELETE FROM received WHERE id = ?1");
    FMarkProcessed =
        std::make_unique<TSqliteStatement>(FDb, "UPDATE received SET processed = 1 WHERE id = ?1");
    FUnprocessed = std::make_unique<TSqliteStatement>(
        FDb, "SELECT id, body FROM received WHERE processed = 0 ORDER BY id");
    FAddSent = std::make_unique<TSqliteStatement>(
        FDb, "INSERT INTO sent(at, copy_id, recipients, text, options) VALUES(?1, ?2, ?3, ?4, ?5)");
    FFindSent =
        std::make_unique<TSqliteStatement>(FDb, "SELECT recipients FROM sent WHERE copy_id = ?1 LIMIT 1");
    OpenIntake();
    FMaintainer = std::thread([this] { Maintain(); });
  }
}

void TM2MMessageStore::OpenIntake() {
  for (int i = 0; i < 2; ++i) FIntake[i] = std::make_unique<TIntakeFile>(FileName(), i + 1);
  // What the last run received and had not copied yet; a row copied already is left as it is.
  for (const auto& intake : FIntake)
    for (std::string& record : intake->ReadAll()) FUncommitted.push_back(std::move(record));
  FlushLocked();
  for (const auto& intake : FIntake) intake->Clear(FFullSync);  // with a record cut short, if any
  TSqliteStatement last(FDb, "SELECT coalesce(max(id), 0) FROM received");
  last.Step();
  FNextId = last.Int(0) + 1;
}

void TM2MMessageStore::FlushLocked() {
  if (!FIntake[0]) return;  // a store opened for reading
  // A batch that failed before is written first, on its own; then what came meanwhile.
  const bool retry = !FUncommitted.empty();
  FlushBatchLocked();
  if (retry) FlushBatchLocked();
}

void TM2MMessageStore::FlushBatchLocked() {
  // The rows received so far change over to the database while the sessions write on to the
  // other intake file; that one is empty, its rows in the database since the last batch.
  std::vector<int64_t> marks;
  int64_t firstPending = 0;  // the rows from this number on stay in the intake file for now
  {
    std::lock_guard<std::mutex> guard(FIntakeLock);
    if (FUncommitted.empty() && !FPendingRows.empty()) {
      FIntake[1 - FActive]->Clear(FFullSync);
      FActive = 1 - FActive;
      FUncommitted.swap(FPendingRows);
    }
    marks.swap(FPendingMarks);
    firstPending = FPendingRows.empty() ? FNextId : RecordId(FPendingRows.front());
  }
  if (FUncommitted.empty() && marks.empty()) return;
  // The rows first, each already handled written so (most are: a row waits here longer than
  // the application takes), then the marks for the rows written before. One transaction.
  std::sort(marks.begin(), marks.end());
  std::vector<bool> markDone(marks.size());
  FDb.Execute("BEGIN IMMEDIATE");
  try {
    TIntakeRow row;
    for (const std::string& record : FUncommitted) {
      if (!DecodeRow(record, row)) continue;  // the file's checksums let no other through
      const auto mark = std::lower_bound(marks.begin(), marks.end(), row.Id);
      const bool processed = mark != marks.end() && *mark == row.Id;
      if (processed) markDone[static_cast<size_t>(mark - marks.begin())] = true;
      FInsert->Bind(1, row.Id).Bind(2, row.At).BindBlobView(3, row.Fields[0]);
      for (int column = 4; column <= 11; ++column) FInsert->BindView(column, row.Fields[column - 3]);
      FInsert->BindBlobView(12, row.Fields[9]).Bind(13, int64_t{processed});
      FInsert->Run();
    }
    for (size_t i = 0; i < marks.size(); ++i) {
      if (markDone[i] || marks[i] >= firstPending) continue;
      FMarkProcessed->Bind(1, marks[i]).Run();
      markDone[i] = true;
    }
    FDb.Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(FDb.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    std::lock_guard<std::mutex> guard(FIntakeLock);
    FPendingMarks.insert(FPendingMarks.end(), marks.begin(), marks.end());
    throw;
  }
  FUncommitted.clear();
  {
    // The marks of rows still in the intake file wait for them.
    std::lock_guard<std::mutex> guard(FIntakeLock);
    for (size_t i = 0; i < marks.size(); ++i)
      if (!markDone[i]) FPendingMarks.push_back(marks[i]);
  }
  // The rows are in the database now. Should emptying their file fail, the next batch empties it
  // before it writes there; reading it again at an opening adds nothing that is there.
  FIntake[1 - FActive]->Clear(FFullSync);
}

TM2MMessageStore::~TM2MMessageStore() {
  {
    std::lock_guard<std::mutex> guard(FMaintainLock);
    FStop = true;
  }
  FMaintainWake.notify_all();
  if (FMaintainer.joinable()) FMaintainer.join();
  try {
    Flush();
  } catch (...) {
    // Not written: the intake file keeps the rows for the next opening; the messages whose marks
    // are lost are offered once more then.
  }
  // The statements go before the connection, the lock after it.
  FInsert.reset();
  FForget.reset();
  FMarkProcessed.reset();
  FUnprocessed.reset();
  FAddSent.reset();
  FFindSent.reset();
  if (FLockFile >= 0) ::close(FLockFile);
}

void TM2MMessageStore::CreateSchema() {
  // A store of this version is opened without writing to it, so that a program holding a write
  // transaction does not hold up the opening.
  if (SchemaVersion(FDb) < 1) FDb.Execute(kSchema);
}

std::vector<TM2MReceivedJournal::TRecent> TM2MMessageStore::Recent(uint32_t aWindowMs) {
  // Newest first, until the first row older than the window: the rows are written in the order
  // of time, so only the window is read, however long the history.
  std::lock_guard<std::mutex> guard(FLock);
  FlushLocked();
  TSqliteStatement query(FDb, "SELECT digest, at, from_id <> '' FROM received ORDER BY id DESC");
  const int64_t now = NowMs();
  std::vector<TRecent> recent;
  while (query.Step()) {
    const int64_t age = now - query.Int(1);
    if (age > int64_t{aWindowMs}) break;
    const std::string digest = query.Text(0);
    if (query.Int(2) == 0 || digest.size() != sizeof(TKey)) continue;
    TRecent entry;
    std::memcpy(entry.Key.data(), digest.data(), digest.size());
    entry.AgeMs = static_cast<uint32_t>(std::max<int64_t>(age, 0));
    recent.push_back(entry);
  }
  return {recent.rbegin(), recent.rend()};
}

int64_t TM2MMessageStore::Write(const TKey& aKey, const std::u16string& aFromClient,
                                const std::u16string& aFromId, std::string_view aBody,
                                const TQuandorM2MPlugin& aPlugin) {
  const TShown shown = Show(aPlugin);
  const std::string fromClient = Utf8(aFromClient), fromId = Utf8(aFromId);
  const std::string_view digest(reinterpret_cast<const char*>(aKey.data()), aKey.size());
  std::string record = EncodeRow(0, NowMs(),
                                 {digest, fromClient, fromId, shown.Kind, shown.Originator, shown.Recipient,
                                  shown.Text, shown.Copy, shown.Status, aBody});
  // Numbered here, in the order of arrival, so that the row keeps its number when it is copied.
  std::lock_guard<std::mutex> guard(FIntakeLock);
  if (FPendingRows.size() >= kMaxWaitingRows)
    throw ESqliteError(SQLITE_BUSY, "Message store \"" + FileName() +
                                        "\": " + std::to_string(FPendingRows.size()) +
                                        " received requests wait for the database, which takes none");
  const int64_t id = FNextId;
  std::memcpy(record.data(), &id, sizeof id);
  FIntake[FActive]->Append(record, FFullSync);
  ++FNextId;
  FPendingRows.push_back(std::move(record));
  if (FPendingRows.size() >= kRowBatch) WakeMaintainer();
  return id;
}

void TM2MMessageStore::Forget(int64_t aId) {
  std::lock_guard<std::mutex> guard(FLock);
  FlushLocked();  // else the intake file would bring it back at the next opening
  FForget->Bind(1, aId).Run();
}

void TM2MMessageStore::MarkProcessed(int64_t aId) {
  std::lock_guard<std::mutex> guard(FIntakeLock);
  FPendingMarks.push_back(aId);
  if (FPendingMarks.size() >= kMarkBatch) WakeMaintainer();
}

void TM2MMessageStore::WakeMaintainer() {
  FFlushWanted = true;
  FMaintainWake.notify_all();
}

void TM2MMessageStore::Flush() {
  std::lock_guard<std::mutex> guard(FLock);
  FlushLocked();
}

std::vector<TM2MReceivedJournal::TEntry> TM2MMessageStore::Unprocessed() {
  std::lock_guard<std::mutex> guard(FLock);
  FlushLocked();
  std::vector<TEntry> entries;
  while (FUnprocessed->Step()) entries.push_back({FUnprocessed->Int(0), FUnprocessed->Text(1)});
  FUnprocessed->Reset();
  return entries;
}

void TM2MMessageStore::AddSent(const std::string& aCopyId, const std::string& aRecipients,
                               const std::string& aText, const std::string& aOptions) {
  std::lock_guard<std::mutex> guard(FLock);
  FAddSent->Bind(1, NowMs()).Bind(2, aCopyId).Bind(3, aRecipients).Bind(4, aText).Bind(5, aOptions).Run();
}

bool TM2MMessageStore::FindSent(const std::string& aCopyId, std::string& aRecipients) {
  std::lock_guard<std::mutex> guard(FLock);
  FFindSent->Bind(1, aCopyId);
  const bool found = FFindSent->Step();
  if (found) aRecipients = FFindSent->Text(0);
  FFindSent->Reset();
  return found;
}

std::vector<TM2MMessageStore::THistoryRow> TM2MMessageStore::History(const THistoryQuery& aQuery) {
  // The newest rows first, so that the limit keeps those; turned round below.
  static constexpr const char* kHistory = R"sql(
SELECT at, 1, kind, from_id, originator, recipient, text, copy_id, status, processed, id FROM received
  WHERE ?2 AND at >= ?1 AND (NOT ?6 OR kind IN ('message', 'report')) AND (?4 = '' OR instr(originator, ?4) OR instr(recipient, ?4) OR instr(text, ?4))
UNION ALL
SELECT at, 0, 'message', copy_id, '', recipients, text, '', '', 1, id FROM sent
  WHERE ?3 AND at >= ?1 AND (?4 = '' OR instr(recipients, ?4) OR instr(text, ?4))
ORDER BY 1 DESC, 11 DESC LIMIT ?5)sql";
  std::lock_guard<std::mutex> guard(FLock);
  FlushLocked();
  TSqliteStatement query(FDb, kHistory);
  query.Bind(1, aQuery.SinceMs).Bind(2, int64_t{aQuery.Incoming}).Bind(3, int64_t{aQuery.Outgoing});
  query.Bind(4, aQuery.Search).Bind(5, int64_t{aQuery.Limit}).Bind(6, int64_t{aQuery.SmsOnly});
  std::vector<THistoryRow> rows;
  while (query.Step()) {
    THistoryRow row;
    row.AtMs = query.Int(0);
    row.Incoming = query.Int(1) != 0;
    row.Kind = query.Text(2);
    row.Id = query.Text(3);
    row.Originator = query.Text(4);
    row.Recipient = query.Text(5);
    row.Text = query.Text(6);
    row.Copy = query.Text(7);
    row.Status = query.Text(8);
    row.Processed = query.Int(9) != 0;
    rows.push_back(std::move(row));
  }
  return {rows.rbegin(), rows.rend()};
}

bool TM2MMessageStore::HasSchema() {
  std::lock_guard<std::mutex> guard(FLock);
  return SchemaVersion(FDb) >= 1;
}

std::vector<TM2MMessageStore::TSentCopy> TM2MMessageStore::SentCopies(const std::string& aSearch,
                                                                      int aLimit) {
  std::lock_guard<std::mutex> guard(FLock);
  FlushLocked();  // the rows and marks still waiting for their copy
  TSqliteStatement copies(FDb,
                          "SELECT at, copy_id, recipients FROM sent WHERE ?1 = '' OR instr(copy_id, ?1) OR "
                          "instr(recipients, ?1) OR instr(text, ?1) ORDER BY id DESC LIMIT ?2");
  copies.Bind(1, aSearch).Bind(2, int64_t{aLimit});
  std::vector<TSentCopy> result;
  while (copies.Step()) result.push_back({copies.Int(0), copies.Text(1), copies.Text(2), {}});
  std::reverse(result.begin(), result.end());
  // "kind = 'report'" lets the partial index on the copy serve the lookup.
  TSqliteStatement reports(
      FDb, "SELECT recipient, status FROM received WHERE kind = 'report' AND copy_id = ?1 ORDER BY id");
  for (TSentCopy& copy : result) {
    reports.Bind(1, copy.CopyId);
    while (reports.Step()) copy.Reports.emplace_back(reports.Text(0), reports.Text(1));
    reports.Reset();
  }
  return result;
}

int64_t TM2MMessageStore::Prune(int64_t aBeforeMs, int64_t aMaxBytes) {
  std::lock_guard<std::mutex> guard(FLock);
  FlushLocked();  // the marks that let rows go, the rows the size counts
  int64_t removed = 0;
  auto changes = [this] { return static_cast<int64_t>(sqlite3_changes64(FDb.Handle())); };
  {
    TSqliteStatement old(FDb, "DELETE FROM received WHERE processed = 1 AND at < ?1");
    old.Bind(1, aBeforeMs).Run();
    removed += changes();
    TSqliteStatement oldSent(FDb, "DELETE FROM sent WHERE at < ?1");
    oldSent.Bind(1, aBeforeMs).Run();
    removed += changes();
  }
  if (aMaxBytes <= 0) return removed;
  // The pages in use (the free ones are reused by later writes); a tenth of the rows at a time.
  TSqliteStatement used(FDb,
                        "SELECT (SELECT page_count FROM pragma_page_count()) - (SELECT freelist_count FROM "
                        "pragma_freelist_count()), (SELECT page_size FROM pragma_page_size())");
  TSqliteStatement oldest(
      FDb,
      "DELETE FROM received WHERE id IN (SELECT id FROM received WHERE processed = 1 ORDER BY "
      "id LIMIT (SELECT count(*) / 10 + 1 FROM received))");
  TSqliteStatement oldestSent(FDb,
                              "DELETE FROM sent WHERE id IN (SELECT id FROM sent ORDER BY id LIMIT (SELECT "
                              "count(*) / 10 + 1 FROM sent))");
  for (;;) {
    used.Step();
    const int64_t bytes = used.Int(0) * used.Int(1);
    used.Reset();
    if (bytes <= aMaxBytes) break;
    oldest.Run();
    int64_t step = changes();
    oldestSent.Run();
    step += changes();
    if (step == 0) break;  // only unprocessed messages left
    removed += step;
  }
  return removed;
}

void TM2MMessageStore::StartPruning(int aKeepDays, int64_t aMaxBytes, uint32_t aIntervalMs,
                                    std::function<void(const std::string&)> aReport) {
  {
    std::lock_guard<std::mutex> guard(FMaintainLock);
    FKeepDays = aKeepDays;
    FMaxBytes = aMaxBytes;
    FPruneIntervalMs = aIntervalMs;
    FReport = std::move(aReport);
  }
  FMaintainWake.notify_all();
}

void TM2MMessageStore::Maintain() {
  using namespace std::chrono;
  std::string lastFailure;
  const auto report = [&](const std::string& text) {
    if (text == lastFailure) return;
    lastFailure = text;
    std::function<void(const std::string&)> reportTo;
    {
      std::lock_guard<std::mutex> guard(FMaintainLock);
      reportTo = FReport;
    }
    if (reportTo) reportTo(text);
  };
  std::unique_ptr<TSqliteDb> checkpointer;
  auto nextCheckpoint = steady_clock::now();
  auto nextPrune = steady_clock::now();
  bool pruneConfigured = false;
  std::unique_lock<std::mutex> guard(FMaintainLock);
  while (!FStop) {
    FMaintainWake.wait_for(guard, milliseconds(kFlushMs), [this] { return FStop || FFlushWanted; });
    FFlushWanted = false;
    const int keepDays = FKeepDays;
    const int64_t maxBytes = FMaxBytes;
    const uint32_t pruneInterval = FPruneIntervalMs;
    if (pruneInterval != 0 && !pruneConfigured) {
      pruneConfigured = true;
      nextPrune = steady_clock::now();
    }
    guard.unlock();
    try {
      Flush();
      const auto now = steady_clock::now();
      if (now >= nextCheckpoint) {
        nextCheckpoint = now + milliseconds(kCheckpointMs);
        if (!checkpointer) checkpointer = std::make_unique<TSqliteDb>(FileName());
        checkpointer->Check(sqlite3_wal_checkpoint_v2(checkpointer->Handle(), nullptr,
                                                      SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr),
                            "checkpoint");
      }
      if (pruneConfigured && now >= nextPrune && (keepDays > 0 || maxBytes > 0)) {
        nextPrune = now + milliseconds(pruneInterval);
        Prune(keepDays > 0 ? NowMs() - int64_t{keepDays} * 86400000 : 0, maxBytes);
      }
      lastFailure.clear();
    } catch (const std::exception& e) {
      report(e.what());
    }
    guard.lock();
  }
}
