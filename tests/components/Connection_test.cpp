/*
 * Checks in which order a connection runs its opening and closing steps, which state a failure
 * leaves behind, and how log texts pass a format hook on their way to a logger. The probe
 * connection writes its events and its DoOpen and DoClose calls into a journal owned by the test,
 * so one comparison shows both what ran and in what order. The journal has to be declared before
 * the probe, because the probe may still write to it while it is destroyed.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "components/LogConnection.h"
#include "fixtures/RecordingLogger.h"

namespace {

// Records the order of every open/close step and event.
class TProbeConnection : public TLogConnection {
 public:
  // The handlers write through the probe's reference to the journal. A test that replaces one of
  // them also loses its entry, so a missing name can mean either a skipped event or a replaced
  // handler.
  explicit TProbeConnection(std::vector<std::string>& journal) : Journal(journal) {
    BeforeOpen = [this](TConnection&) { Journal.push_back("BeforeOpen"); };
    AfterOpen = [this](TConnection&) { Journal.push_back("AfterOpen"); };
    BeforeClose = [this](TConnection&) { Journal.push_back("BeforeClose"); };
    AfterClose = [this](TConnection&) { Journal.push_back("AfterClose"); };
  }
  // Closing has to start in this destructor: once it has finished, a virtual call from a base
  // class no longer reaches the DoClose below.
  ~TProbeConnection() override { CloseForDestruction(); }

  bool FailOpen = false;
  // Tests that set this clear it again before the probe goes away, so that a DoClose run by the
  // destructor does not throw.
  bool FailClose = false;
  using TConnection::Loaded;

 protected:
  // The entry is written before the throw, so a failed attempt shows up in the journal too.
  void DoOpen() override {
    Journal.push_back("DoOpen");
    if (FailOpen) throw std::runtime_error("open failed");
  }
  void DoClose() override {
    Journal.push_back("DoClose");
    if (FailClose) throw std::runtime_error("close failed");
  }

 private:
  std::vector<std::string>& Journal;
};

using Journal = std::vector<std::string>;

}  // namespace

TEST(Connection, OpenAndCloseRunTheirSequences) {
  Journal journal;
  TProbeConnection c(journal);
  c.Open();
  EXPECT_TRUE(c.Active());
  c.Open();  // same value: nothing happens
  c.Close();
  c.Close();
  EXPECT_FALSE(c.Active());
  // Four calls leave six entries: the second Open and the second Close add none.
  EXPECT_EQ(journal, (Journal{"BeforeOpen", "DoOpen", "AfterOpen", "BeforeClose", "DoClose", "AfterClose"}));
}

TEST(Connection, FailedOpenClosesAgainAndRaises) {
  Journal journal;
  TProbeConnection c(journal);
  c.FailOpen = true;
  // The inner catch checks the message and throws again, so that the outer check still sees the
  // exception type.
  EXPECT_THROW(
      {
        try {
          c.Open();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "open failed");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_FALSE(c.Active());
  // DoClose runs although DoOpen never finished, so an implementation must cope with a half-opened
  // state. AfterOpen and both close events are left out.
  EXPECT_EQ(journal, (Journal{"BeforeOpen", "DoOpen", "DoClose"}));
}

TEST(Connection, FailedOpenReportsTheOpenFailureEvenWhenTheCleanUpFails) {
  Journal journal;
  TProbeConnection c(journal);
  c.FailOpen = true;
  c.FailClose = true;
  try {
    c.Open();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    // Both steps throw here, and the caller gets the first failure, not the one from the clean-up.
    EXPECT_STREQ(e.what(), "open failed");
  }
  EXPECT_FALSE(c.Active());
  EXPECT_EQ(journal, (Journal{"BeforeOpen", "DoOpen", "DoClose"}));
  c.FailClose = false;
}

TEST(Connection, FailedCloseStaysOpen) {
  Journal journal;
  TProbeConnection c(journal);
  c.Open();
  c.FailClose = true;
  EXPECT_THROW(c.Close(), std::runtime_error);
  EXPECT_TRUE(c.Active());
  c.FailClose = false;
}

TEST(Connection, AnEventHandlerThatRaisesStopsTheTransition) {
  Journal journal;
  TProbeConnection c(journal);
  // This takes the place of the probe's own handler. The journal stays empty, so a failure this
  // early runs neither DoOpen nor the clean-up through DoClose.
  c.BeforeOpen = [](TConnection&) { throw std::runtime_error("no"); };
  EXPECT_THROW(c.Open(), std::runtime_error);
  EXPECT_FALSE(c.Active());
  EXPECT_TRUE(journal.empty());
}

TEST(Connection, ARaisingBeforeCloseLeavesTheConnectionOpen) {
  Journal journal;
  TProbeConnection c(journal);
  c.Open();
  journal.clear();
  c.BeforeClose = [](TConnection&) { throw std::runtime_error("stay"); };
  EXPECT_THROW(c.Close(), std::runtime_error);
  EXPECT_TRUE(c.Active());
  EXPECT_EQ(journal, (Journal{}));
  c.BeforeClose = nullptr;
}

TEST(Connection, DestroyingAnOpenConnectionClosesWithoutEvents) {
  Journal journal;
  {
    TProbeConnection c(journal);
    c.Open();
    journal.clear();
  }
  EXPECT_EQ(journal, (Journal{"DoClose"}));
}

TEST(Connection, StoredActiveIsAppliedWhenLoadingEnds) {
  Journal journal;
  TProbeConnection stored(journal);
  stored.BeginLoading();
  // While loading, the value is merely stored. EndLoading then applies it through the normal
  // opening sequence, events included.
  stored.SetActive(true);
  EXPECT_FALSE(stored.Active());
  EXPECT_TRUE(journal.empty());
  stored.EndLoading();
  EXPECT_TRUE(stored.Active());
  EXPECT_EQ(journal, (Journal{"BeforeOpen", "DoOpen", "AfterOpen"}));

  Journal quiet;
  // A stored false equals the current state, so the end of loading triggers nothing.
  TProbeConnection storedFalse(quiet);
  storedFalse.BeginLoading();
  storedFalse.SetActive(false);
  storedFalse.EndLoading();
  EXPECT_FALSE(storedFalse.Active());
  EXPECT_TRUE(quiet.empty());
}

TEST(Connection, GuardsRaiseTheirMessages) {
  Journal journal;
  TProbeConnection c(journal);
  EXPECT_NO_THROW(c.CheckInactive());
  try {
    c.CheckActive();
    FAIL();
  } catch (const EConnectError& e) {
    EXPECT_STREQ(e.what(), "Connection is inactive");
  }
  c.Open();
  EXPECT_NO_THROW(c.CheckActive());
  try {
    c.CheckInactive();
    FAIL();
  } catch (const EConnectError& e) {
    EXPECT_STREQ(e.what(), "Connection is active");
  }
  // A client error is caught as a connection error.
  EXPECT_THROW(throw EComError("x"), EConnectError);
}

TEST(LogConnection, FormatHookRunsWithoutLoggerAndMayEmptyTheText) {
  Journal journal;
  TProbeConnection c(journal);
  std::vector<std::pair<int, std::string>> seen;
  c.OnFormatLog = [&](TLogConnection&, uint8_t channel, std::string& text) {
    seen.emplace_back(channel, text);
    text.clear();
  };
  c.LogText(7, "hello");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_pair(7, std::string("hello")));

  TRecordingLogger logger;
  c.Logger = &logger;
  c.LogName = "M2M";
  c.LogText(42, "dropped by the hook");
  auto entries = logger.Entries();
  // Emptying the text does not suppress the record: it still arrives with its name and channel.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "M2M");
  EXPECT_EQ(entries[0].Channel, 42);
  EXPECT_EQ(entries[0].Text, "");
}

TEST(LogConnection, ABatchPassesTheHookRecordByRecordAndIsLoggedAsGivenWithoutIt) {
  Journal journal;
  TProbeConnection c(journal);
  TRecordingLogger logger;
  c.Logger = &logger;
  const std::vector<TLogRecord> records{{9, "request"}, {17, "headers"}};
  c.LogTexts(records);
  c.OnFormatLog = [](TLogConnection&, uint8_t channel, std::string& text) {
    text = std::to_string(channel) + ":" + text;
  };
  c.LogTexts(records);
  c.LogText(3, "single");
  const auto entries = logger.Entries();
  // Two records from the batch without a hook, two from the batch with it, and one single text.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].Text, "request");
  EXPECT_EQ(entries[1].Text, "headers");
  EXPECT_EQ(entries[2].Text, "9:request");
  EXPECT_EQ(entries[3].Channel, 17);
  EXPECT_EQ(entries[3].Text, "17:headers");
  EXPECT_EQ(entries[4].Text, "3:single");
  // The hook rewrote copies: the caller's records are as they were.
  EXPECT_EQ(records[0].Text, "request");
}

TEST(LogConnection, LogStreamLogsEverythingAndKeepsThePosition) {
  Journal journal;
  TProbeConnection c(journal);
  TRecordingLogger logger;
  c.Logger = &logger;
  // The explicit length keeps the zero byte inside the text: 4 + 1 + 4 = 9. Reading starts at
  // offset 5, yet all nine bytes are logged and the position is put back.
  std::stringstream stream(std::string("head\0tail", 9));
  stream.seekg(5);
  c.LogStream(34, stream);
  EXPECT_EQ(stream.tellg(), 5);
  ASSERT_EQ(logger.Entries().size(), 1u);
  EXPECT_EQ(logger.Entries()[0].Text, std::string("head\0tail", 9));

  std::stringstream empty;
  c.LogStream(34, empty);
  // The last entry differs from the one before, which proves that an empty stream is logged as an
  // empty record.
  EXPECT_EQ(logger.Entries().back().Text, "");
}
