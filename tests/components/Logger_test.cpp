/*
 * Checks how TLogger takes a text from Log or LogBatch through the open check, the channel filter,
 * formatting and writing, and what happens when a step fails. TProbeLogger replaces the opening,
 * closing, formatting and writing steps with counters and records, and TEvents collects events and
 * errors in the order they fire. Failures while opening, while writing or in an event go to
 * OnException, whereas an exception from the channel filter reaches the caller. The last tests
 * cover threads and batches.
 */
#include "components/Logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "components/Threading.h"

namespace {

// A logger that records what reaches it and fails on request.
class TProbeLogger : public TLogger {
 public:
  using TLogger::TLogger;
  // Has to happen here: once the base destructor runs, virtual calls no longer reach this class,
  // so its DoClose would be skipped.
  ~TProbeLogger() override { CloseForDestruction(); }

  bool FailOpen = false;
  bool FailWrite = false;
  int Opens = 0;
  int Closes = 0;
  // Has no lock of its own; it relies on the logger letting one thread at a time into DoWrite.
  std::vector<std::string> Written;
  std::atomic<bool> Writing{false};
  std::atomic<bool> Overlapped{false};

 protected:
  void DoOpen() override {
    // Counted before the possible throw, so Opens includes failed attempts.
    ++Opens;
    if (FailOpen) throw std::runtime_error("open failed");
  }
  void DoClose() override { ++Closes; }
  std::string DoFormat(const std::string& aLogName, uint8_t aChannel, const std::string& aText) override {
    return aLogName + "/" + std::to_string(aChannel) + "/" + aText;
  }
  void DoWrite(const std::string& aText) override {
    // exchange returns the former value, so true means another thread is still inside DoWrite.
    if (Writing.exchange(true)) Overlapped = true;
    if (FailWrite) {
      // Cleared before the throw, or the next write would be taken for an overlap.
      Writing = false;
      throw std::runtime_error("write failed");
    }
    Written.push_back(aText);
    // Gives other threads a chance to run while Writing is set, which makes a missing lock more
    // likely to show.
    std::this_thread::yield();
    Writing = false;
  }
};

struct TEvents {
  std::vector<std::string> Seen;
  std::vector<std::string> Errors;
  // The handlers capture this object, so it must stay in place for as long as the logger can fire
  // them.
  void Attach(TLogger& logger) {
    logger.BeforeOpen = [this](TConnection&) { Seen.push_back("BeforeOpen"); };
    logger.AfterOpen = [this](TConnection&) { Seen.push_back("AfterOpen"); };
    logger.BeforeClose = [this](TConnection&) { Seen.push_back("BeforeClose"); };
    logger.AfterClose = [this](TConnection&) { Seen.push_back("AfterClose"); };
    logger.OnException = [this](TLogger&, const std::exception& e) { Errors.push_back(e.what()); };
  }
};

}  // namespace

TEST(Logger, ClosedLoggerWithoutAutoOpenIgnoresEveryText) {
  TProbeLogger logger;
  int filterCalls = 0;
  logger.AcceptChannel = [&](TLogger&, const std::string&, uint8_t, bool&) { ++filterCalls; };
  logger.Log("X", 1, "text");
  // The open check comes before the filter, so a closed logger does not even ask.
  EXPECT_EQ(filterCalls, 0);
  EXPECT_EQ(logger.Opens, 0);
  EXPECT_TRUE(logger.Written.empty());
}

TEST(Logger, AutoOpenOpensAndClosesAroundEachWriteWithEvents) {
  TProbeLogger logger;
  TEvents events;
  events.Attach(logger);
  logger.SetAutoOpen(true);
  logger.Log("X", 7, "a");
  logger.Log("Y", 8, "b");
  EXPECT_FALSE(logger.Active());
  EXPECT_EQ(logger.Written, (std::vector<std::string>{"X/7/a", "Y/8/b"}));
  const std::vector<std::string> once = {"BeforeOpen", "AfterOpen", "BeforeClose", "AfterClose"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(events.Seen, twice);
  EXPECT_TRUE(events.Errors.empty());
}

TEST(Logger, ActiveLoggerStaysOpenAndAutoOpenCannotChangeThen) {
  TProbeLogger logger;
  logger.Open();
  logger.Log("X", 1, "a");
  logger.Log("X", 1, "b");
  EXPECT_TRUE(logger.Active());
  EXPECT_EQ(logger.Opens, 1);
  EXPECT_EQ(logger.Closes, 0);
  try {
    // SetAutoOpen throws while the connection is active and leaves the setting as it was, here
    // false.
    logger.SetAutoOpen(true);
    FAIL() << "no exception";
  } catch (const EConnectError& e) {
    EXPECT_STREQ(e.what(), "Connection is active");
  }
  EXPECT_FALSE(logger.AutoOpen());
}

TEST(Logger, ChannelFilterRunsFirstAndOnlyItsExceptionReachesTheCaller) {
  TProbeLogger logger;
  logger.Open();
  std::vector<std::pair<std::string, int>> asked;
  logger.AcceptChannel = [&](TLogger&, const std::string& name, uint8_t channel, bool& accept) {
    // The flag arrives as true, so a filter that does not touch it lets the text through.
    EXPECT_TRUE(accept);
    asked.emplace_back(name, channel);
    if (channel == 99) throw std::runtime_error("filter failed");
    accept = channel != 2;
  };
  logger.Log("A", 1, "kept");
  logger.Log("B", 2, "dropped");
  EXPECT_THROW(logger.Log("C", 99, "x"), std::runtime_error);
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{{"A", 1}, {"B", 2}, {"C", 99}}));
  EXPECT_EQ(logger.Written, (std::vector<std::string>{"A/1/kept"}));
}

TEST(Logger, FailuresGoToOnExceptionAndTheNextWriteTriesAgain) {
  TProbeLogger logger;
  TEvents events;
  events.Attach(logger);
  logger.SetAutoOpen(true);
  logger.FailOpen = true;
  EXPECT_NO_THROW(logger.Log("X", 1, "lost"));
  EXPECT_FALSE(logger.Active());
  EXPECT_EQ(events.Errors, (std::vector<std::string>{"open failed"}));
  // A failed open releases what it acquired and fires no close events.
  EXPECT_EQ(logger.Closes, 1);
  EXPECT_EQ(events.Seen, (std::vector<std::string>{"BeforeOpen"}));

  logger.FailOpen = false;
  logger.Log("X", 1, "kept");
  // The failed attempt counts too, so the second opening makes two.
  EXPECT_EQ(logger.Opens, 2);
  EXPECT_EQ(logger.Written, (std::vector<std::string>{"X/1/kept"}));

  logger.FailWrite = true;
  EXPECT_NO_THROW(logger.Log("X", 1, "lost"));
  EXPECT_FALSE(logger.Active());  // closed again after the failed write
  EXPECT_EQ(events.Errors.back(), "write failed");
}

TEST(Logger, FailingEventsAndFailingHandlerNeverReachTheCaller) {
  TProbeLogger logger;
  std::vector<std::string> errors;
  logger.OnException = [&](TLogger&, const std::exception& e) { errors.push_back(e.what()); };
  logger.SetAutoOpen(true);
  logger.AfterOpen = [](TConnection&) { throw std::runtime_error("after open"); };
  logger.AfterClose = [](TConnection&) { throw std::runtime_error("after close"); };
  EXPECT_NO_THROW(logger.Log("X", 1, "a"));
  // The error in AfterOpen does not keep the logger from closing again, so AfterClose fails as
  // well and both are reported in order.
  EXPECT_EQ(errors, (std::vector<std::string>{"after open", "after close"}));
  EXPECT_FALSE(logger.Active());

  logger.OnException = [](TLogger&, const std::exception&) { throw std::runtime_error("handler"); };
  EXPECT_NO_THROW(logger.Log("X", 1, "b"));
  // Without a handler the errors are dropped silently.
  logger.OnException = nullptr;
  EXPECT_NO_THROW(logger.Log("X", 1, "c"));
}

TEST(Logger, WritesFromSeveralThreadsNeverOverlap) {
  TProbeLogger logger;
  logger.SetAutoOpen(true);
  constexpr int kThreads = 4, kTexts = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < kTexts; ++i) logger.Log("T" + std::to_string(t), 1, std::to_string(i));
    });
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(logger.Overlapped);
  // 4 threads with 300 texts each make 1200 writes, and auto-open adds one opening and one closing
  // to each.
  EXPECT_EQ(logger.Written.size(), size_t{kThreads * kTexts});
  EXPECT_EQ(logger.Opens, kThreads * kTexts);
  EXPECT_EQ(logger.Closes, kThreads * kTexts);
}

TEST(Logger, ATextThatArrivesWhileTheLoggerIsClosedIsIgnored) {
  // The writer passes the open check, then the logger is closed before the writer takes the
  // lock: the closed logger must neither write nor open itself again.
  TProbeLogger logger;
  TEvents events;
  logger.Open();
  // Attached after Open, so only the closing events are recorded.
  events.Attach(logger);
  // inFilter tells the test that the writer is past the open check, and goOn holds it there until
  // Close has finished.
  TEvent inFilter, goOn;
  logger.AcceptChannel = [&](TLogger&, const std::string&, uint8_t, bool&) {
    inFilter.Set();
    goOn.WaitFor(kInfinite);
  };
  std::thread writer([&] { logger.Log("X", 1, "late"); });
  ASSERT_TRUE(inFilter.WaitFor(10000));
  logger.Close();
  goOn.Set();
  writer.join();
  EXPECT_FALSE(logger.Active());
  EXPECT_TRUE(logger.Written.empty());
  EXPECT_EQ(logger.Opens, 1);
  EXPECT_EQ(events.Seen, (std::vector<std::string>{"BeforeClose", "AfterClose"}));
}

// A batch passes each text through the channel filter, formats the rest in order and writes
// them under one opening of a logger that opens for each write.
TEST(Logger, ABatchIsFilteredAndFormattedTextByTextUnderOneOpening) {
  TProbeLogger logger;
  logger.SetAutoOpen(true);
  logger.AcceptChannel = [](TLogger&, const std::string&, uint8_t channel, bool& accept) {
    accept = channel != 2;
  };
  logger.LogBatch("n", {{1, "a"}, {2, "dropped"}, {3, "b"}});
  EXPECT_EQ(logger.Written, (std::vector<std::string>{"n/1/a", "n/3/b"}));
  // One opening serves both remaining texts; two Log calls would have opened twice.
  EXPECT_EQ(logger.Opens, 1);
  EXPECT_EQ(logger.Closes, 1);
  logger.LogBatch("n", {{2, "dropped"}});
  EXPECT_EQ(logger.Opens, 1) << "a batch with nothing left opens nothing";
}
