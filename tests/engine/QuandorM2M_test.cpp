/*
 * Runs the client's life cycle without a gateway: opening, failing to open, closing, destruction,
 * statistics, busy counting, posting and answering pings. A test sets the parameters first, since
 * they are refused once the client is open, and then opens it, which creates one post client and
 * one HTTP client per session. Sessions run on threads of their own and call the test's polling
 * callback, so a test waits for a state or an event before it wakes a session or reads what one
 * did. HttpClientsAlive rises and falls with each HTTP client, so zero at the end shows that none
 * was left behind.
 */
#include "engine/QuandorM2M.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <regex>
#include <thread>

#include "engine/ClientThread.h"
#include "engine/EngineTestSupport.h"
#include "fixtures/ErrorText.h"
#include "fixtures/RecordingLogger.h"
#include "fixtures/TestFixtures.h"
#include "message/Ping.h"

using namespace engine_test;

// A missing count and one that is not a number end in the same error as 0 and -3: there is no
// default to fall back on.
TEST(QuandorM2MClient, RefusesAMissingOrNonPositiveSessionCount) {
  for (const char* line : {"", "SENDER_SESSION_MAX=0", "SENDER_SESSION_MAX=-3", "SENDER_SESSION_MAX=abc"}) {
    TTestClient client;
    client.SetParams({line});
    try {
      client.Open();
      FAIL() << line;
    } catch (const EQuandorM2MError& e) {
      // The text is compared character for character, so rewording the message breaks this test.
      EXPECT_STREQ(e.what(), "SENDER_SESSION_MAX parameter does not in range [1..Max])");
    }
    EXPECT_FALSE(client.Active());
    EXPECT_TRUE(client.Sessions().empty());
    EXPECT_EQ(client.PostClient(), nullptr);
    EXPECT_EQ(client.HttpClientsAlive, 0);
    EXPECT_FALSE(client.Opening());
  }
}

TEST(QuandorM2MClient, OpenCreatesNamedHttpClientsAndCascadedSessionSettings) {
  TTestClient client;
  client.SetParams({"SENDER_SESSION_MAX=3", "SENDER_SESSION_START_LIMIT_2=5", "SENDER_SESSION_TIMESLOT=500",
                    "sender_session_timeslot_3=2000"});
  client.Open();
  ASSERT_EQ(client.Sessions().size(), 3u);
  EXPECT_EQ(client.PostClient()->Name(), "HTTP_POST_1");
  EXPECT_EQ(client.PostClient()->SessionId, "");
  EXPECT_EQ(client.PostClient()->Role(), TQuandorM2MHttpClientData::RolePost);
  // A session without a setting of its own takes that of the session before it. The limit is given
  // for session 2 only, so session 1 has 0 and session 3 inherits 5. The time slot without a
  // suffix gives 500 to sessions 1 and 2, and session 3 has its own 2000, found although its name
  // is in lower case.
  const int32_t limits[] = {0, 5, 5};
  const uint32_t slots[] = {500, 500, 2000};
  for (size_t i = 0; i < 3; ++i) {
    auto& session = *client.Sessions()[i];
    EXPECT_EQ(session.Index(), i + 1);
    EXPECT_EQ(session.HttpClient().Name(), "HTTP_GET_" + std::to_string(i + 1));
    EXPECT_EQ(session.HttpClient().SessionId, std::to_string(i + 1));
    EXPECT_EQ(session.HttpClient().Role(), TQuandorM2MHttpClientData::RoleGet);
    EXPECT_EQ(session.StartLimit(), limits[i]);
    EXPECT_EQ(session.TimeSlot(), slots[i]);
  }
  EXPECT_EQ(ErrorOf([&] { client.SetParams({}); }), "Connection is active");
  // The refused call must leave the four lines set before opening untouched, not clear them first.
  EXPECT_EQ(client.Params().size(), 4u);
  TConnectionIntercept intercept;
  EXPECT_EQ(ErrorOf([&] { client.SetClientIntercepts(&intercept); }), "Connection is active");
  EXPECT_EQ(client.ClientIntercepts(), nullptr);
  client.Close();
  EXPECT_TRUE(client.Sessions().empty());
  EXPECT_EQ(client.PostClient(), nullptr);
  EXPECT_EQ(client.HttpClientsAlive, 0);
}

TEST(QuandorM2MClient, AFailureWhileOpeningReleasesWhatWasCreated) {
  TTestClient client;
  client.SetParams({"SENDER_SESSION_MAX=3"});
  // Only the polling client numbered 2 fails. The post client has another role, so the failure
  // comes from a session, part way through opening.
  client.FailSession = 2;
  EXPECT_THROW(client.Open(), EQuandorM2MError);
  EXPECT_FALSE(client.Active());
  EXPECT_TRUE(client.Sessions().empty());
  EXPECT_EQ(client.PostClient(), nullptr);
  EXPECT_EQ(client.HttpClientsAlive, 0);
}

TEST(QuandorM2MClient, OpeningReadsTrueOnlyWhileDoOpenRuns) {
  TTestClient client;
  client.SetParams({"SENDER_SESSION_MAX=2"});
  EXPECT_FALSE(client.Opening());
  client.Open();
  // One entry for the post client and one for each of the two sessions.
  EXPECT_EQ(client.OpeningWhileCreating, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(client.Opening());
  client.Close();
}

TEST(QuandorM2MClient, ClosingReleasesEverythingWhenLoggingTheStatisticsFails) {
  TRecordingLogger logger;
  TTestClient client;
  client.Logger = &logger;
  int formatted = 0;
  client.OnFormatLog = [&](TLogConnection&, uint8_t, std::string&) {
    // Only the first line formatted throws. Later lines, and those of the second closing below, go
    // through.
    if (++formatted == 1) throw std::runtime_error("formatter failed");
  };
  int afterClose = 0;
  client.AfterClose = [&](TConnection&) { ++afterClose; };
  client.SetParams({"SENDER_SESSION_MAX=3"});
  client.Open();
  // The formatter's error still reaches the caller of Close, but it may not cut the cleanup short,
  // as the checks below show.
  EXPECT_EQ(ErrorOf([&] { client.Close(); }), "formatter failed");
  // Every session stopped, joined and released, the post client too, and the client closed.
  EXPECT_FALSE(client.Active());
  EXPECT_EQ(afterClose, 1);
  EXPECT_TRUE(client.Sessions().empty());
  EXPECT_EQ(client.PostClient(), nullptr);
  EXPECT_EQ(client.HttpClientsAlive, 0);
  // Session 1's first line threw and its second was skipped with it, so of six lines four remain.
  EXPECT_EQ(logger.Entries().size(), 4u);  // the lines of sessions 2 and 3
  // The next opening starts afresh instead of adding sessions beside old ones.
  client.Open();
  // Three, not six: a session left over from the failed closing would show up here.
  EXPECT_EQ(client.Sessions().size(), 3u);
  client.Close();
}

TEST(QuandorM2MClient, DestroyingAnOpenClientStopsItsSessionsWithoutCloseEvents) {
  TRecordingLogger logger;
  int closeEvents = 0;
  {
    // The logger and the event counter are declared outside this block because the client still
    // logs while it is destroyed.
    TTestClient client;
    client.Logger = &logger;
    client.BeforeClose = client.AfterClose = [&](TConnection&) { ++closeEvents; };
    // Session 1 is now blocked until its HTTP client is disconnected. Destruction has to
    // disconnect before it joins the thread, or the test would hang at the end of this block.
    ASSERT_TRUE(HoldASessionInAnExchange(client));
  }
  EXPECT_EQ(closeEvents, 0);
  EXPECT_EQ(logger.Entries().size(), 4u);  // two statistics lines per session
}

TEST(QuandorM2MClient, ReceiverTimeoutZeroMeansNoLimit) {
  TTestClient client;
  EXPECT_EQ(client.ReceiverTimeout(), 0u);
  client.SetReceiverTimeout(0);
  // Zero is stored as the largest 32-bit value, so the getter does not return what was set. The 0
  // read above is the state before any call.
  EXPECT_EQ(client.ReceiverTimeout(), 4294967295u);
  client.SetReceiverTimeout(15000);
  EXPECT_EQ(client.ReceiverTimeout(), 15000u);
}

TEST(QuandorM2MClient, ClosingLogsTwoStatisticsLinesPerSessionInOrder) {
  TRecordingLogger logger;
  TTestClient client;
  client.Logger = &logger;
  client.SetParams({"SENDER_SESSION_MAX=3"});
  client.Open();
  // Closing starts once all three threads have reached state 1. None is ever woken, which is why
  // the counters below are exactly 0.
  ASSERT_TRUE(WaitFor([&] { return States(client) == std::vector<int>{1, 1, 1}; }));
  client.Close();

  const auto entries = logger.Entries();
  ASSERT_EQ(entries.size(), 6u);
  // Tick totals that depend on elapsed time match any digits. Everything else is fixed, and ratios
  // without a single request must print as 0.00.
  const std::regex first(
      "HTTP_GET_(\\d): FiredCount: 0, RequestCount: 0, ConfirmCount: 0, ErrorCount: 0, ThreadTicks: \\d+, "
      "RunningTicks: \\d+, RequestTicks: 0, ConfirmTicks: 0, ProcessTicks: 0\r\n");
  const std::regex second(
      "HTTP_GET_(\\d): Running \\d+\\.\\d\\d%, Request/Process/Confirm: 0.00/0.00/0.00%, 0.00 request/sec, "
      "0.00 confirm/sec, Polling speed done/theoretic: 0.00/0.00\r\n");
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(entries[i].Channel, 4);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(entries[i].Text, match, i % 2 == 0 ? first : second)) << entries[i].Text;
    // Lines come in pairs: entries 0 and 1 belong to session 1, entries 4 and 5 to session 3.
    EXPECT_EQ(match[1].str(), std::to_string(i / 2 + 1));
  }
}

TEST(QuandorM2MClient, StatisticsLinesCarryTheCountersAndRatios) {
  TRecordingLogger logger;
  TTestClient client;
  client.Logger = &logger;
  client.SetParams({"SENDER_SESSION_MAX=1"});
  // The cycle fills the counters with known values; the tick totals of waiting stay the thread's own.
  TEvent polled;
  client.Polling = [&polled](TQuandorM2MClientThread& s) {
    s.RequestCount = 4;
    s.ConfirmCount = 3;
    s.ErrorCount = 1;
    // The three add up to 1000, the divisor of the done polling speed; the theoretic speed divides
    // by the 500 process ticks alone.
    s.RequestTicks = 200;
    s.ConfirmTicks = 300;
    s.ProcessTicks = 500;
    polled.Set();
  };
  client.Open();
  ASSERT_TRUE(WaitFor([&] { return States(client) == std::vector<int>{1}; }));
  ASSERT_TRUE(client.WakeSession(false));
  ASSERT_TRUE(polled.WaitFor(10000));
  // Closing joins the session before its counters are read.
  client.Close();
  const auto entries = logger.Entries();
  ASSERT_EQ(entries.size(), 2u);
  // FiredCount is 1 from the single wake-up. The search stops before the thread's own ticks, which
  // vary from run to run.
  EXPECT_NE(
      entries[0].Text.find("HTTP_GET_1: FiredCount: 1, RequestCount: 4, ConfirmCount: 3, ErrorCount: 1, "),
      std::string::npos);
  EXPECT_NE(entries[0].Text.find("RequestTicks: 200, ConfirmTicks: 300, ProcessTicks: 500\r\n"),
            std::string::npos);
  // 1000*4/200, 1000*3/300, 1000*4/1000, 1000*4/500
  EXPECT_NE(entries[1].Text.find(
                ", 20.00 request/sec, 10.00 confirm/sec, Polling speed done/theoretic: 4.00/8.00\r\n"),
            std::string::npos)
      << entries[1].Text;
}

TEST(QuandorM2MClient, DesignTimeOpenRunsNothing) {
  TRecordingLogger logger;
  TTestClient client;
  client.Logger = &logger;
  client.SetDesigning(true);
  client.Open();  // no SENDER_SESSION_MAX needed: nothing runs
  EXPECT_TRUE(client.Active());
  EXPECT_TRUE(client.Sessions().empty());
  EXPECT_EQ(client.PostClient(), nullptr);
  client.Close();
  // Without sessions there are no statistics, so closing logs nothing either.
  EXPECT_TRUE(logger.Entries().empty());
}

TEST(QuandorM2MClient, OverlappingExchangesFireBusyOnceEachWay) {
  TTestClient client;
  std::vector<bool> changes;
  std::mutex changesLock;
  client.OnBusyChanged = [&](TQuandorM2MClient&, bool busy) {
    // The handler may run on either thread, hence the lock around the vector.
    std::lock_guard<std::mutex> guard(changesLock);
    changes.push_back(busy);
  };
  std::thread poll([&] { client.IncBusy(); });
  std::thread post([&] { client.IncBusy(); });
  poll.join();
  post.join();
  EXPECT_EQ(client.BusyCount(), 2);
  client.DecBusy();
  client.DecBusy();
  client.DecBusy();  // below zero: nothing
  EXPECT_EQ(client.BusyCount(), 0);
  // Only the steps from 0 to 1 and from 1 to 0 are reported; going to 2 and back to 1 is silent,
  // whichever thread came first.
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST(QuandorM2MClient, PostingOnAClosedClientRaisesInactive) {
  TTestClient client;
  EXPECT_EQ(ErrorOf([&] { client.PostRequest("<x/>"); }), "Connection is inactive");
}

namespace {

// Captures what the client posts, and lets the test hand it a received request.
class TReceivingClient : public TTestClient {
 public:
  std::vector<std::string> Posted;
  // Stands in for the real sending, so an automatic answer ends up in Posted.
  void PostRequest(const std::string& aBody) override { Posted.push_back(aBody); }
  // Needs an open client, as it borrows the first session. It runs on the test's thread, so the
  // answer is there on return.
  void Receive(TQuandorM2MPlugin& plugin, bool& handled) {
    DoReceivedM2MRequest(*Sessions().front(), plugin, handled);
  }
};

}  // namespace

TEST(QuandorM2MClient, AnUnhandledPingActionIsAnsweredAndCountsAsHandled) {
  TReceivingClient client;
  client.SetParams({"SENDER_SESSION_MAX=1", "AUTH_CLIENT_ID=APP1"});
  client.Open();
  struct Case {
    bool action;
    bool handledByApplication;
    bool expectAnswer;
  };
  // An action nobody handled is answered; one the application handled is not; a ping that is no
  // action gets no answer and stays unhandled.
  for (const Case& c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    client.Posted.clear();
    client.OnReceivedM2MRequest = [&](TQuandorM2MClient&, TQuandorM2MClientThread&, TQuandorM2MPlugin&,
                                      bool& handled) { handled = c.handledByApplication; };
    TQuandorM2MPing ping;
    ping.Action = c.action;
    ping.Attribs.FromClient = u"GATEWAY";
    ping.Attribs.FromId = u"GATEWAY:1";
    // Equals AUTH_CLIENT_ID, which makes this client the addressee.
    ping.Attribs.ToClient = u"APP1";
    bool handled = false;
    client.Receive(ping, handled);
    EXPECT_EQ(handled, c.expectAnswer || c.handledByApplication);
    ASSERT_EQ(client.Posted.size(), c.expectAnswer ? 1u : 0u);
    if (c.expectAnswer) {
      // Addressed to this client: an echo goes back to the sender as a result.
      EXPECT_NE(client.Posted[0].find("<ping:result"), std::string::npos) << client.Posted[0];
      EXPECT_NE(client.Posted[0].find("to-client=\"GATEWAY\""), std::string::npos);
      // The sender's name and identifier come back as the answer's addressee and reference.
      EXPECT_NE(client.Posted[0].find("to-ref=\"GATEWAY:1\""), std::string::npos);
    }
  }
  client.Close();
}
