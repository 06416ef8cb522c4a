#include "engine/ClientThread.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <set>
#include <thread>

#include "engine/EngineTestSupport.h"
#include "engine/QuandorM2M.h"
#include "fixtures/RecordingLogger.h"
#include "fixtures/TestFixtures.h"

using namespace engine_test;

namespace {

bool EventSet(TQuandorM2MClient& client, size_t index) {
  return client.Sessions()[index]->Event().IsSet();
}

// A polling cycle that blocks until released, so a test can hold sessions in states 3 and 4.
struct TBlockingPoll {
  TEvent Release;
  std::atomic<int> Polls{0};
  std::atomic<int> Inside{0};
  void operator()(TQuandorM2MClientThread&) {
    ++Polls;
    ++Inside;
    Release.WaitFor(kInfinite);
    --Inside;
  }
};

}  // namespace

TEST(SenderSessions, OneSessionReceivesWhileTheOthersWaitWithoutLimit) {
  TTestClient client;
  client.SetReceiverTimeout(15000);
  client.SetParams({"SENDER_SESSION_MAX=3"});
  client.Open();
  ASSERT_TRUE(WaitFor([&] { return CountStates(client, {2}) == 1 && CountStates(client, {1}) == 2; }))
      << ::testing::PrintToString(States(client));
  client.Close();
}

TEST(SenderSessions, OnlyTheReceivingSessionPollsWhileIdle) {
  TTestClient client;
  std::mutex pollersLock;
  std::set<uint32_t> pollers;
  std::atomic<int> polls{0};
  client.Polling = [&](TQuandorM2MClientThread& s) {
    std::lock_guard<std::mutex> guard(pollersLock);
    pollers.insert(s.Index());
    ++polls;
  };
  client.SetReceiverTimeout(20);
  client.SetParams({"SENDER_SESSION_MAX=3"});
  client.Open();
  EXPECT_TRUE(WaitFor([&] { return polls >= 3; }));
  client.Close();
  // After its cycle the receiver becomes the receiver again; the others stay parked.
  std::lock_guard<std::mutex> guard(pollersLock);
  EXPECT_EQ(pollers.size(), 1u);
}

// A receiving session held in its poll (a gateway that trickles, a half-open connection) does
// not stop receiving: after a receiver time-out another session polls in its place.
TEST(SenderSessions, AnotherSessionReceivesWhileTheReceiverIsHeldInItsPoll) {
  TTestClient client;
  std::atomic<int> othersPolls{0};
  std::atomic<bool> first{true};
  // The first poll, the receiving session's, is held until the close.
  client.Polling = [&](TQuandorM2MClientThread& s) {
    if (first.exchange(false))
      static_cast<TTestClient::TCountedHttpClient&>(s.HttpClient()).BlockUntilDisconnected();
    else
      ++othersPolls;
  };
  client.SetReceiverTimeout(50);
  client.SetParams({"SENDER_SESSION_MAX=3"});
  client.Open();
  EXPECT_TRUE(WaitFor([&] { return othersPolls >= 3; })) << othersPolls;
  client.Close();
}

TEST(SenderSessions, WithoutReceiverTimeoutNothingPollsUntilWoken) {
  TTestClient client;
  std::atomic<int> polls{0};
  client.Polling = [&](TQuandorM2MClientThread&) { ++polls; };
  client.SetParams({"SENDER_SESSION_MAX=3"});
  client.Open();
  ASSERT_TRUE(WaitFor([&] { return States(client) == std::vector<int>{1, 1, 1}; }));
  EXPECT_EQ(polls, 0);
  EXPECT_FALSE(EventSet(client, 0) || EventSet(client, 1) || EventSet(client, 2));

  EXPECT_TRUE(client.WakeSession(false));
  ASSERT_TRUE(WaitFor([&] { return polls == 1; }));
  ASSERT_TRUE(WaitFor([&] { return States(client) == std::vector<int>{1, 1, 1}; }));
  EXPECT_EQ(polls, 1);
  client.Close();
}

TEST(SenderSessions, WakeSessionPrefersTheReceiverAndRespectsPollingSessions) {
  TTestClient client;
  TBlockingPoll poll;
  client.Polling = std::ref(poll);
  client.SetReceiverTimeout(60000);
  client.SetParams({"SENDER_SESSION_MAX=3"});
  client.Open();
  ASSERT_TRUE(WaitFor([&] { return CountStates(client, {2}) == 1 && CountStates(client, {1}) == 2; }));

  // The first wake-up goes to the receiving session, which becomes the first poller (state 3).
  const auto before = States(client);
  const size_t receiver = std::find(before.begin(), before.end(), 2) - before.begin();
  EXPECT_TRUE(client.WakeSession(false));
  ASSERT_TRUE(WaitFor([&] { return CountStates(client, {3}) == 1 && poll.Inside == 1; }));
  EXPECT_EQ(States(client)[receiver], 3);

  // While one session polls, an unforced wake-up is refused and sets no event.
  ASSERT_TRUE(WaitFor([&] { return CountStates(client, {1, 2}) == 2; }));
  EXPECT_FALSE(client.WakeSession(false));
  const std::vector<int> states = States(client);
  for (size_t i = 0; i < 3; ++i)
    if (states[i] != 3) {
      EXPECT_FALSE(EventSet(client, i));
    }

  // A forced one wakes a waiting session, which takes state 4 since another polls.
  EXPECT_TRUE(client.WakeSession(true));
  ASSERT_TRUE(WaitFor(
      [&] { return CountStates(client, {3}) == 1 && CountStates(client, {4}) == 1 && poll.Inside == 2; }));
  EXPECT_TRUE(client.WakeSession(true));
  ASSERT_TRUE(WaitFor(
      [&] { return CountStates(client, {3}) == 1 && CountStates(client, {4}) == 2 && poll.Inside == 3; }));

  // Every session polls: nothing left to wake.
  EXPECT_FALSE(client.WakeSession(true));
  EXPECT_FALSE(client.WakeSession(false));

  poll.Release.Set();
  ASSERT_TRUE(WaitFor([&] { return poll.Inside == 0; }));
  client.Close();
}

TEST(SenderSessions, WakeSessionOnAClosedClientRaises) {
  TTestClient client;
  try {
    client.WakeSession(true);
    FAIL();
  } catch (const EConnectError& e) {
    EXPECT_STREQ(e.what(), "Connection is inactive");
  }
}

TEST(SenderSessions, ClosingDisconnectsASessionBlockedInAnExchange) {
  // The cycle blocks the way a request on the network does: only the HTTP client's
  // disconnection ends it, not the terminate request or the wake-up event.
  TTestClient client;
  ASSERT_TRUE(HoldASessionInAnExchange(client));
  const auto start = std::chrono::steady_clock::now();
  client.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(client.Sessions().empty());
  EXPECT_EQ(client.HttpClientsAlive, 0);
}

TEST(SenderSessions, ClosingStopsTheSessionsOneAtATime) {
  TRecordingLogger logger;
  TTestClient client;
  client.Logger = &logger;
  TEvent stopSeen, release;
  client.Polling = [&](TQuandorM2MClientThread& s) {
    while (!s.Terminated()) s.Event().WaitFor(kInfinite);
    stopSeen.Set();
    release.WaitFor(kInfinite);
  };
  client.SetParams({"SENDER_SESSION_MAX=2"});
  client.Open();
  ASSERT_TRUE(WaitFor([&] { return States(client) == std::vector<int>{1, 1}; }));
  ASSERT_TRUE(client.WakeSession(false));  // session 1, the first waiting one
  ASSERT_TRUE(WaitFor([&] { return States(client) == std::vector<int>{3, 1}; }));
  TQuandorM2MClientThread& second = *client.Sessions()[1];

  std::thread closer([&] { client.Close(); });
  EXPECT_TRUE(stopSeen.WaitFor(10000));
  // Session 1 is stopped and waited for; session 2 keeps running and nothing is logged yet.
  EXPECT_FALSE(second.Terminated());
  EXPECT_FALSE(second.Finished());
  EXPECT_TRUE(logger.Entries().empty());
  release.Set();
  closer.join();
  EXPECT_FALSE(client.Active());
  const auto entries = logger.Entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Text.rfind("HTTP_GET_1: FiredCount: 1,", 0), 0u) << entries[0].Text;
  EXPECT_EQ(entries[2].Text.rfind("HTTP_GET_2: FiredCount: 0,", 0), 0u) << entries[2].Text;
}

TEST(SenderSessions, IdleSessionsUseNoMeasurableCpu) {
  TTestClient client;
  client.SetParams({"SENDER_SESSION_MAX=8"});
  client.Open();
  ASSERT_TRUE(WaitFor([&] { return CountStates(client, {1}) == 8; }));
  timespec before{}, after{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
  const double cpuMs = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
  // Eight parked threads and a parked processing thread: CPU time stays at scheduler noise.
  EXPECT_LT(cpuMs, 20.0);
  client.Close();
}

TEST(ProcessingThread, ProcessesOneAtATimeInOrderAndSurvivesARaisingHandler) {
  TRecordingLogger logger;
  TTestClient client;
  client.Logger = &logger;
  std::atomic<int> released{0};
  std::atomic<int> inside{0};
  std::atomic<int> maxInside{0};
  std::vector<int> order;
  std::mutex orderLock;
  TEvent startGate;
  client.OnProcessM2MRequest = [&](TQuandorM2MClient&, TQuandorM2MPlugin& plugin) {
    startGate.WaitFor(kInfinite);
    const int now = ++inside;
    maxInside = std::max(maxInside.load(), now);
    const int id = static_cast<TCountedPlugin&>(plugin).Id;
    {
      std::lock_guard<std::mutex> guard(orderLock);
      order.push_back(id);
    }
    --inside;
    if (id == 2) throw std::runtime_error("handler failed");
  };
  for (int id = 1; id <= 5; ++id)
    client.QueueThread().Enqueue(std::make_unique<TCountedPlugin>(id, released));
  startGate.Set();
  ASSERT_TRUE(WaitFor([&] { return released == 5; }));
  std::lock_guard<std::mutex> guard(orderLock);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(maxInside, 1);
  // The failure is not lost: it is logged on the error channel.
  const auto entries = logger.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Channel, LogChannel::Error);
  EXPECT_EQ(entries[0].Text, "DoProcessM2MRequest:handler failed");
}

TEST(ProcessingThread, StoppedWhileWaitingLeavesEntriesUnprocessedAndReleasesThemWithTheClient) {
  std::atomic<int> released{0};
  std::atomic<int> processed{0};
  {
    TTestClient client;
    client.OnProcessM2MRequest = [&](TQuandorM2MClient&, TQuandorM2MPlugin&) { ++processed; };
    client.QueueThread().Stop();
    client.QueueThread().WaitFor();
    EXPECT_TRUE(client.QueueThread().Finished());
    client.QueueThread().Enqueue(std::make_unique<TCountedPlugin>(1, released));
    EXPECT_EQ(released, 0);
  }
  EXPECT_EQ(processed, 0);
  EXPECT_EQ(released, 1);
}

TEST(ProcessingThread, StoppedWhileDrainingFinishesTheDrain) {
  std::atomic<int> released{0};
  std::atomic<int> processed{0};
  TTestClient client;
  TEvent inFirst, goOn;
  client.OnProcessM2MRequest = [&](TQuandorM2MClient&, TQuandorM2MPlugin&) {
    if (++processed == 1) {
      inFirst.Set();
      goOn.WaitFor(kInfinite);
    }
  };
  client.QueueThread().Enqueue(std::make_unique<TCountedPlugin>(1, released));
  ASSERT_TRUE(inFirst.WaitFor(10000));
  client.QueueThread().Enqueue(std::make_unique<TCountedPlugin>(2, released));
  client.QueueThread().Enqueue(std::make_unique<TCountedPlugin>(3, released));
  client.QueueThread().Stop();
  goOn.Set();
  client.QueueThread().WaitFor();
  EXPECT_EQ(processed, 3);
  EXPECT_EQ(released, 3);
}

// A request queued while the thread waits for work wakes it at once, however long its batch
// wait: here an hour, so a request left to the batch wait would never be processed in time.
// Requests queued while it processes follow in the same drain, in order.
TEST(ProcessingThread, AnIdleThreadIsWokenAtOnceAndRequestsQueuedMeanwhileFollowInOrder) {
  std::atomic<int> released{0};
  std::vector<int> order;
  std::mutex orderLock;
  TQuandorM2MClientQueueThread* self = nullptr;
  TQuandorM2MClientQueueThread thread(
      [&](TQuandorM2MPlugin& plugin, TQuandorM2MClientQueueThread::TDone&) {
        const int id = static_cast<TCountedPlugin&>(plugin).Id;
        if (id == 1)
          for (int next = 2; next <= 50; ++next)
            self->Enqueue(std::make_unique<TCountedPlugin>(next, released));
        std::lock_guard<std::mutex> guard(orderLock);
        order.push_back(id);
      },
      [](const std::string&, std::exception_ptr) {}, 3600 * 1000);
  self = &thread;
  thread.Start();
  thread.Enqueue(std::make_unique<TCountedPlugin>(1, released));
  ASSERT_TRUE(WaitFor([&] { return released == 50; }));
  std::vector<int> expected(50);
  std::iota(expected.begin(), expected.end(), 1);
  std::lock_guard<std::mutex> guard(orderLock);
  EXPECT_EQ(order, expected);
}

// A producer queueing in bursts with pauses between them, as sessions do: every request is
// processed, in the order queued, whether it found the thread idle or in its batch wait.
TEST(ProcessingThread, BurstsAndPausesKeepEveryRequestInOrder) {
  std::atomic<int> released{0};
  std::vector<int> order;
  TQuandorM2MClientQueueThread thread(
      [&](TQuandorM2MPlugin& plugin, TQuandorM2MClientQueueThread::TDone&) {
        order.push_back(static_cast<TCountedPlugin&>(plugin).Id);
      },
      [](const std::string&, std::exception_ptr) {});
  thread.Start();
  constexpr int kRequests = 3000;
  for (int id = 1; id <= kRequests; ++id) {
    thread.Enqueue(std::make_unique<TCountedPlugin>(id, released));
    // Pauses of about a batch wait and longer, so that requests meet the thread in each state.
    if (id % 97 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(id % 5));
  }
  ASSERT_TRUE(WaitFor([&] { return released == kRequests; }));
  std::vector<int> expected(kRequests);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(order, expected);
}
