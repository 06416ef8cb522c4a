#include "store/MessageStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "components/CodePage.h"
#include "engine/EngineTestSupport.h"
#include "engine/Intake.h"
#include "fixtures/RecordingLogger.h"
#include "fixtures/TestFixtures.h"
#include "message/SMS.h"

namespace {

const std::string kM2M = "http://m2m.example.com/public/m2m-framework.xs";
const std::string kSms = "http://m2m.example.com/public/sms.xs";

// A polled document from the gateway "GW"; an empty fromId leaves the attribute out.
std::string Body(const std::string& fromId, const std::string& payload) {
  const std::string idAttribute = fromId.empty() ? "" : " from-id=\"" + fromId + "\"";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<m2m:request from-client=\"GW\"" + idAttribute +
         " timestamp=\"2026-12-15T10:00:00\" to-client=\"APP1\" xmlns:m2m=\"" + kM2M +
         "\">\r\n<m2m:auth type=\"none\"/>\r\n<sms:action xmlns:sms=\"" + kSms + "\">" + payload +
         "</sms:action>\r\n</m2m:request>\r\n";
}

std::string Sms(const std::string& fromId, const std::string& text, const std::string& from = "4711") {
  return Body(fromId, "<sms:in msisdn=\"" + from + "\" dest=\"1234\"><sms:text-in>" + text +
                          "</sms:text-in></sms:in>");
}

std::string Report(const std::string& fromId, const std::string& copy, const std::string& status) {
  // The copy it is about is named in the envelope.
  std::string body = Body(fromId, "<sms:report msisdn=\"4711\" status=\"" + status + "\"/>");
  const std::string to = "to-client=\"APP1\"";
  return body.replace(body.find(to), to.size(), to + " to-ref=\"" + copy + "\"");
}

const TStringList kParams{"AUTH_CLIENT_ID=APP1"};

// Takes a body through the intake as a session does; the offered journal entries are collected.
struct TIntakeRun {
  TM2MIntake Intake;
  std::vector<int64_t> Offered;

  explicit TIntakeRun(TM2MReceivedJournal* journal, uint32_t windowMs = TM2MDeliveryGuard::kDefaultWindowMs) {
    Intake.SetRepeatWindowMs(windowMs);
    Intake.SetJournal(journal);
    Intake.LoadRecent();  // as the client does at opening
  }
  TIntakeResult Take(const std::string& body) {
    return Intake.Take(body, kParams, nullptr,
                       [&](std::unique_ptr<TQuandorM2MPlugin>, int64_t id) { Offered.push_back(id); });
  }
};

std::vector<std::string> UnprocessedBodies(TM2MMessageStore& store) {
  std::vector<std::string> bodies;
  for (const auto& entry : store.Unprocessed()) bodies.push_back(entry.Body);
  return bodies;
}

}  // namespace

TEST(MessageStore, RepeatsAreRecognisedAcrossRestartsOnlyWithAnIdentifierAndTheSameContent) {
  TTempDir dir;
  const std::string file = dir.File("m2m-client.db");
  {
    auto store = TM2MMessageStore::OpenForClient(file, false);
    TIntakeRun run(store.get());
    EXPECT_EQ(run.Take(Sms("7", "first")).Outcome, TIntakeOutcome::Offered);
    EXPECT_EQ(run.Take(Sms("", "no id")).Outcome, TIntakeOutcome::Offered);
    ASSERT_EQ(run.Offered.size(), 2u);
    EXPECT_NE(run.Offered[0], 0);
  }
  // A new program: its memory is empty, the store remembers.
  auto store = TM2MMessageStore::OpenForClient(file, false);
  TIntakeRun run(store.get());
  struct {
    std::string body;
    TIntakeOutcome outcome;
  } const cases[] = {
      {Sms("7", "first"), TIntakeOutcome::Repeat},        // its confirmation was lost before the restart
      {Sms("7", "other text"), TIntakeOutcome::Offered},  // an identifier reused for another message
      {Sms("8", "first"), TIntakeOutcome::Offered},       // the same text under another identifier
      {Sms("", "no id"), TIntakeOutcome::Offered},        // without an identifier never a repeat
  };
  for (const auto& c : cases) {
    const TIntakeResult result = run.Take(c.body);
    EXPECT_EQ(result.Outcome, c.outcome) << c.body;
    EXPECT_TRUE(result.Confirm) << c.body;
  }
}

TEST(MessageStore, RepeatWindowOfEarlierRunsEndsAfterItsTime) {
  TTempDir dir;
  const std::string file = dir.File("s.db");
  {
    auto store = TM2MMessageStore::OpenForClient(file, false);
    TIntakeRun run(store.get());
    run.Take(Sms("7", "old"));
    usleep(300000);
    run.Take(Sms("8", "new"));
  }
  auto store = TM2MMessageStore::OpenForClient(file, false);
  TIntakeRun run(store.get(), 200);  // the first one is older than the window, the second not
  EXPECT_EQ(run.Take(Sms("7", "old")).Outcome, TIntakeOutcome::Offered);
  EXPECT_EQ(run.Take(Sms("8", "new")).Outcome, TIntakeOutcome::Repeat);
}

TEST(MessageStore, UnprocessedAreKeptInOrderUntilMarked) {
  TTempDir dir;
  const std::string file = dir.File("s.db");
  std::vector<int64_t> ids;
  {
    auto store = TM2MMessageStore::OpenForClient(file, true);
    TIntakeRun run(store.get());
    for (const char* id : {"1", "2", "3"}) run.Take(Sms(id, std::string("text ") + id));
    ids = run.Offered;
    store->MarkProcessed(ids[1]);
  }
  {
    auto store = TM2MMessageStore::OpenForClient(file, false);
    EXPECT_EQ(UnprocessedBodies(*store), (std::vector<std::string>{Sms("1", "text 1"), Sms("3", "text 3")}));
    store->Forget(ids[0]);
    store->MarkProcessed(ids[2]);
    EXPECT_TRUE(store->Unprocessed().empty());
    // Forgotten while it waits in the intake file: it does not come back from there.
    TIntakeRun run(store.get());
    run.Take(Sms("4", "not taken"));
    store->Forget(run.Offered.at(0));
  }
  EXPECT_TRUE(TM2MMessageStore::OpenForClient(file, false)->Unprocessed().empty());
}

// A program killed while what it received waits in the intake file, not yet copied into the
// database (another program's write transaction holds the copy back): the next opening reads the
// file, the last record cut short by the kill included, and has every request once.
TEST(MessageStore, RequestsOfAKilledProgramAreReadFromTheIntakeFileOnce) {
  TTempDir dir;
  const std::string file = dir.File("s.db");
  TM2MMessageStore::OpenForClient(file, false);  // creates the database
  TSqliteDb blocker(file);
  blocker.Execute("BEGIN IMMEDIATE");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto store = TM2MMessageStore::OpenForClient(file, false);
    TIntakeRun run(store.get());
    for (const char* id : {"1", "2", "3"})
      if (run.Take(Sms(id, std::string("kept ") + id)).Outcome != TIntakeOutcome::Offered) _exit(1);
    store->MarkProcessed(run.Offered[0]);
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed with " << WEXITSTATUS(status);
  const auto intakeSize = [&] {
    return std::filesystem::file_size(file + "-intake1") + std::filesystem::file_size(file + "-intake2");
  };
  ASSERT_GT(intakeSize(), 0u) << "nothing waited in the intake files";
  {
    std::ofstream torn(file + "-intake1", std::ios::binary | std::ios::app);
    torn << std::string("\x40\0\0\0cut short", 13);
  }
  blocker.Execute("ROLLBACK");
  const std::vector<std::string> kept{Sms("1", "kept 1"), Sms("2", "kept 2"), Sms("3", "kept 3")};
  int64_t lastId = 0;
  {
    auto store = TM2MMessageStore::OpenForClient(file, false);
    EXPECT_EQ(UnprocessedBodies(*store), kept);  // the mark was lost with the program
    EXPECT_EQ(intakeSize(), 0u);
    TIntakeRun run(store.get());
    EXPECT_EQ(run.Take(Sms("2", "kept 2")).Outcome, TIntakeOutcome::Repeat);
    ASSERT_EQ(run.Take(Sms("4", "new")).Outcome, TIntakeOutcome::Offered);
    lastId = run.Offered[0];
    EXPECT_GT(lastId, store->Unprocessed()[2].Id);
  }
  auto store = TM2MMessageStore::OpenForClient(file, false);
  const auto entries = store->Unprocessed();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].Id, lastId);
  EXPECT_EQ(entries[3].Body, Sms("4", "new"));
}

// Sessions write and the application marks while the store's thread copies batch after batch
// into the database: no row and no mark is lost between the intake files and the database.
TEST(MessageStore, RowsAndMarksWrittenDuringCopiesAllArrive) {
  TTempDir dir;
  const std::string file = dir.File("s.db");
  constexpr int kThreads = 4, kEach = 1500;
  {
    auto store = TM2MMessageStore::OpenForClient(file, false);
    std::vector<std::thread> sessions;
    for (int t = 0; t < kThreads; ++t)
      sessions.emplace_back([&, t] {
        TIntakeRun run(store.get());
        for (int i = 0; i < kEach; ++i) {
          run.Take(Sms(std::to_string(t) + "-" + std::to_string(i), "text"));
          if (i % 100 != 99) store->MarkProcessed(run.Offered.back());  // one in 100 left unprocessed
        }
      });
    for (std::thread& session : sessions) session.join();
    EXPECT_EQ(store->Unprocessed().size(), size_t{kThreads * kEach / 100});
  }
  auto reader = TM2MMessageStore::OpenForReading(file);
  const auto rows = reader->History({});
  ASSERT_EQ(rows.size(), size_t{kThreads * kEach});
  std::set<std::string> ids;
  size_t unprocessed = 0;
  for (const auto& row : rows) {
    ids.insert(row.Id);
    unprocessed += row.Processed ? 0 : 1;
  }
  EXPECT_EQ(ids.size(), rows.size());
  EXPECT_EQ(unprocessed, size_t{kThreads * kEach / 100});
}

// While another program holds the database locked, what is received waits in the intake file,
// up to a bound; then writing fails (no confirmation), and once the lock is gone all of it arrives.
TEST(MessageStore, RowsWaitForALockedDatabaseUpToABound) {
  TTempDir dir;
  const std::string file = dir.File("s.db");
  auto store = TM2MMessageStore::OpenForClient(file, false);
  TSqliteDb blocker(file);
  blocker.Execute("BEGIN IMMEDIATE");
  TQuandorM2MSMSDeliver deliver;
  deliver.MSISDN = "4711";
  deliver.Data = "waiting";
  TM2MReceivedJournal::TKey key{};
  const auto write = [&](uint32_t i) {
    std::memcpy(key.data(), &i, sizeof i);
    return store->Write(key, u"GW", u"w" + Utf8ToWide(std::to_string(i)), Sms("", "waiting"), deliver);
  };
  // The store's thread may have taken one batch over before it found the database locked.
  size_t written = 0;
  std::string failure;
  for (; written < 2 * TM2MMessageStore::kMaxWaitingRows && failure.empty(); ++written) {
    try {
      write(static_cast<uint32_t>(written));
    } catch (const ESqliteError& e) {
      failure = e.what();
    }
  }
  ASSERT_NE(failure.find("wait for the database"), std::string::npos) << failure;
  EXPECT_GE(written - 1, TM2MMessageStore::kMaxWaitingRows);
  blocker.Execute("ROLLBACK");
  store->Flush();  // as the store's thread does within moments
  EXPECT_GT(write(0xFFFFFFFF), 0);
  EXPECT_EQ(store->Unprocessed().size(), written);  // those taken and the last one
}

TEST(MessageStore, SecondProgramIsToldTheStoreIsInUseReadersAreNot) {
  TTempDir dir;
  const std::string file = dir.File("s.db");
  auto first = TM2MMessageStore::OpenForClient(file, false);
  try {
    TM2MMessageStore::OpenForClient(file, false);
    FAIL() << "a second client opened the store";
  } catch (const std::exception& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("is in use by another program (process " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(file), std::string::npos) << text;
  }
  first->AddSent("C1", "4711", "hello", "");
  auto reader = TM2MMessageStore::OpenForReading(file);
  EXPECT_EQ(reader->History({}).size(), 1u);
  first.reset();
  EXPECT_NO_THROW(TM2MMessageStore::OpenForClient(file, false));
}

TEST(MessageStore, ReadingAStoreThatDoesNotExistNamesTheFile) {
  TTempDir dir;
  try {
    TM2MMessageStore::OpenForReading(dir.File("none.db"));
    FAIL();
  } catch (const ESqliteError& e) {
    EXPECT_NE(std::string(e.what()).find("none.db"), std::string::npos) << e.what();
  }
}

// A reader that comes while the receiving program creates the file finds no tables yet.
TEST(MessageStore, AFileWithoutTheTablesIsNoStoreYet) {
  TTempDir dir;
  const std::string file = dir.File("s.db");
  { TSqliteDb(file).Execute("PRAGMA journal_mode = WAL"); }
  EXPECT_FALSE(TM2MMessageStore::OpenForReading(file)->HasSchema());
  auto writer = TM2MMessageStore::OpenForClient(file, false);
  EXPECT_TRUE(TM2MMessageStore::OpenForReading(file)->HasSchema());
}

TEST(MessageStore, HistoryFiltersByDirectionTimeAndSearch) {
  TTempDir dir;
  auto store = TM2MMessageStore::OpenForClient(dir.File("s.db"), false);
  TIntakeRun run(store.get());
  // Apart by a few milliseconds, so that the order by time is the order written.
  run.Take(Sms("1", "café €", "4711"));
  usleep(3000);
  store->AddSent("APP1:c1", "4712;4713", "hello Привет", "dcs=242");
  usleep(3000);
  run.Take(Report("2", "APP1:c1", "delivered"));
  const int64_t afterAll = TM2MMessageStore::NowMs() + 1;

  using TQuery = TM2MMessageStore::THistoryQuery;
  auto kinds = [&](const TQuery& query) {
    std::string text;
    for (const auto& row : store->History(query)) text += (row.Incoming ? "in:" : "out:") + row.Kind + " ";
    return text;
  };
  EXPECT_EQ(kinds({}), "in:message out:message in:report ");
  EXPECT_EQ(kinds({0, true, false, "", -1}), "in:message in:report ");
  EXPECT_EQ(kinds({0, false, true, "", -1}), "out:message ");
  EXPECT_EQ(kinds({0, true, true, "4713", -1}), "out:message ");
  EXPECT_EQ(kinds({0, true, true, "Привет", -1}), "out:message ");
  EXPECT_EQ(kinds({0, true, true, "é €", -1}), "in:message ");
  EXPECT_EQ(kinds({0, true, true, "%", -1}), "");                      // no pattern characters
  EXPECT_EQ(kinds({0, true, true, "", 2}), "out:message in:report ");  // the newest two
  EXPECT_EQ(kinds({afterAll, true, true, "", -1}), "");

  const auto rows = store->History({});
  EXPECT_EQ(rows[0].Originator, "4711");
  EXPECT_EQ(rows[0].Recipient, "1234");
  EXPECT_EQ(rows[0].Text, "café €");
  EXPECT_EQ(rows[1].Text, "hello Привет");
  EXPECT_EQ(rows[0].Id, "1");
  EXPECT_FALSE(rows[0].Processed);
  EXPECT_EQ(rows[2].Copy, "APP1:c1");
  EXPECT_EQ(rows[2].Status, "delivered");
}

// A message in the data form: a UCS-2 text reads as text, its concatenation header left out; other
// data stays in hexadecimal, header included.
TEST(MessageStore, HistoryShowsUcs2AsTextAndOtherDataInHexadecimal) {
  TTempDir dir;
  auto store = TM2MMessageStore::OpenForClient(dir.File("s.db"), false);
  TIntakeRun run(store.get());
  auto bin = [](const std::string& id, const std::string& header, int dcs, const std::string& hex) {
    return Body(id, "<sms:in msisdn=\"4711\" dest=\"1234\"><sms:bin header=\"" + header + "\" dcs=\"" +
                        std::to_string(dcs) + "\">" + hex + "</sms:bin></sms:in>");
  };
  run.Take(bin("1", "", 8, "00630061006600E9002020AC"));                    // "café €"
  run.Take(bin("2", "050003070201", 8, "041F04400438"));                    // "При", part 1 of 2
  run.Take(bin("3", "", 24, "D83DDE00"));                                   // UCS-2, class 0: an emoji
  run.Take(bin("4", "", 4, "0102FF"));                                      // 8-bit data
  run.Take(bin("5", "050003070201", 245, "0A0B"));                          // 8-bit data with a header
  std::vector<std::string> texts;
  for (const auto& row : store->History({})) texts.push_back(row.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"café €", "При", "\xF0\x9F\x98\x80", "0102FF",
                                              "0500030702010A0B"}));
}

// The Reports page of the window: the newest copies, each with its reports, whatever run sent them.
TEST(MessageStore, SentCopiesComeWithTheirReportsNewestWithinTheLimit) {
  TTempDir dir;
  const std::string file = dir.File("s.db");
  {
    auto store = TM2MMessageStore::OpenForClient(file, false);
    store->AddSent("APP1:c1", "4711", "first", "");
    store->AddSent("APP1:c2", "4712;4713", "second 100%", "");
    store->AddSent("APP1:c3", "4714", "third", "");
    TIntakeRun run(store.get());
    run.Take(Report("r1", "APP1:c2", "accepted"));
    run.Take(Report("r2", "APP1:c2", "delivered"));
    run.Take(Report("r3", "APP1:c1", "undeliverable"));
  }
  auto reader = TM2MMessageStore::OpenForReading(file);
  auto ids = [&](const std::string& search, int limit) {
    std::string text;
    for (const auto& copy : reader->SentCopies(search, limit)) text += copy.CopyId + " ";
    return text;
  };
  EXPECT_EQ(ids("", -1), "APP1:c1 APP1:c2 APP1:c3 ");
  EXPECT_EQ(ids("", 2), "APP1:c2 APP1:c3 ");
  EXPECT_EQ(ids("4713", -1), "APP1:c2 ");
  EXPECT_EQ(ids("0%", -1), "APP1:c2 ");  // "%" is a character like any other
  EXPECT_EQ(ids("c3", -1), "APP1:c3 ");
  EXPECT_EQ(ids("_", -1), "");
  const auto copies = reader->SentCopies("", -1);
  EXPECT_EQ(copies[1].Recipients, "4712;4713");
  using TReports = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(copies[1].Reports, (TReports{{"4711", "accepted"}, {"4711", "delivered"}}));
  EXPECT_EQ(copies[0].Reports, (TReports{{"4711", "undeliverable"}}));
  EXPECT_TRUE(copies[2].Reports.empty());
  EXPECT_GT(copies[0].AtMs, 0);
}

TEST(MessageStore, SentCopyIsFoundAfterARestart) {
  TTempDir dir;
  const std::string file = dir.File("s.db");
  TM2MMessageStore::OpenForClient(file, false)->AddSent("APP1:c9", "4711;4712", "t", "");
  auto store = TM2MMessageStore::OpenForClient(file, false);
  std::string recipients;
  EXPECT_TRUE(store->FindSent("APP1:c9", recipients));
  EXPECT_EQ(recipients, "4711;4712");
  EXPECT_FALSE(store->FindSent("APP1:other", recipients));
}

TEST(MessageStore, PruningKeepsUnprocessedMessages) {
  TTempDir dir;
  auto store = TM2MMessageStore::OpenForClient(dir.File("s.db"), false);
  TIntakeRun run(store.get());
  const std::string big(2000, 'x');
  for (int i = 0; i < 300; ++i) run.Take(Sms(std::to_string(i), big));
  for (size_t i = 1; i < run.Offered.size(); ++i) store->MarkProcessed(run.Offered[i]);
  for (int i = 0; i < 50; ++i) store->AddSent("c" + std::to_string(i), "4711", big, "");

  // By age: nothing is old yet, then everything handled is.
  EXPECT_EQ(store->Prune(0, 0), 0);
  // By size: the oldest handled rows go until the data fits.
  const int64_t removedForSize = store->Prune(0, 256 * 1024);
  EXPECT_GT(removedForSize, 0);
  EXPECT_LT(store->History({}).size(), 350u);
  EXPECT_EQ(store->Prune(TM2MMessageStore::NowMs() + 1, 0) + removedForSize, 349);
  ASSERT_EQ(store->History({}).size(), 1u);
  EXPECT_EQ(store->History({})[0].Id, "0");  // never processed: kept whatever its age
}

// The client at its opening: what the store kept but the application never handled is processed
// first, in its order, and marked processed then; new requests follow.
TEST(MessageStore, ClientOffersKeptRequestsAgainBeforeNewOnes) {
  TTempDir dir;
  const std::string file = dir.File("s.db");
  {
    auto store = TM2MMessageStore::OpenForClient(file, false);
    TIntakeRun run(store.get());
    for (const char* id : {"1", "2"}) run.Take(Sms(id, std::string("kept ") + id));
  }
  auto store = TM2MMessageStore::OpenForClient(file, false);
  TRecordingLogger log;
  engine_test::TTestClient client;
  client.Logger = &log;
  client.SetParams({"AUTH_CLIENT_ID=APP1", "SENDER_SESSION_MAX=1"});
  client.SetReceiverTimeout(20);  // polls on its own soon
  std::mutex lock;
  std::vector<std::string> processed;
  client.OnProcessM2MRequest = [&](TQuandorM2MClient&, TQuandorM2MPlugin& plugin) {
    std::lock_guard<std::mutex> guard(lock);
    processed.push_back(dynamic_cast<TQuandorM2MSMSDeliver&>(plugin).Data);
  };
  std::atomic<bool> polled{false};
  client.Polling = [&](TQuandorM2MClientThread& session) {
    if (polled.exchange(true)) return;
    bool confirm = false;
    client.DoHTTPProcessPolling(session, Sms("3", "new"), confirm);
    EXPECT_TRUE(confirm);
  };
  client.SetReceivedJournal(store);
  client.Open();
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> guard(lock);
    return processed.size() == 3;
  })) <<
      [&] {
        std::string text =
            std::to_string(processed.size()) + " processed, polled " + std::to_string(polled) + "\n";
        for (const auto& entry : log.Entries()) text += entry.Text + "\n";
        return text;
      }();
  ASSERT_TRUE(WaitFor([&] { return store->Unprocessed().empty(); }));
  client.Close();
  EXPECT_EQ(processed, (std::vector<std::string>{"kept 1", "kept 2", "new"}));
}

// A store on a small file system that fills up: a request that cannot be written is not
// confirmed, and once there is room again it is taken. Needs root to mount a tmpfs.
TEST(MessageStore, FullDiskLeavesRequestsUnconfirmedUntilThereIsRoom) {
  TTempDir dir;
  const std::string mountPoint = dir.File("small");
  std::filesystem::create_directory(mountPoint);
  if (geteuid() != 0 || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  struct TUnmount {
    std::string Path;
    ~TUnmount() { ::umount(Path.c_str()); }
  } unmount{mountPoint};
  {
    auto store = TM2MMessageStore::OpenForClient(mountPoint + "/s.db", false);
    TIntakeRun run(store.get());
    ASSERT_EQ(run.Take(Sms("1", "before")).Outcome, TIntakeOutcome::Offered);
    {
      std::ofstream filler(mountPoint + "/filler", std::ios::binary);
      const std::string block(4096, 'f');
      while (filler.write(block.data(), block.size())) {
      }
    }
    const std::string big(8000, 'y');
    TIntakeResult result;
    for (int i = 0; i < 200 && result.Outcome != TIntakeOutcome::Failed; ++i)
      result = run.Take(Sms("f" + std::to_string(i), big));
    ASSERT_EQ(result.Outcome, TIntakeOutcome::Failed);
    EXPECT_FALSE(result.Confirm);
    try {
      std::rethrow_exception(result.Error);
    } catch (const ESqliteError& e) {
      EXPECT_EQ(std::string(e.what()), "Message store \"" + mountPoint + "/s.db\": database or disk is full");
    }
    const size_t offeredBefore = run.Offered.size();
    std::filesystem::remove(mountPoint + "/filler");
    EXPECT_EQ(run.Take(Sms("again", big)).Outcome, TIntakeOutcome::Offered);
    EXPECT_EQ(run.Offered.size(), offeredBefore + 1);
  }
}
