// The rules by which sender sessions share the polling, against a scripted gateway inside the
// test: no socket, and every step waited for by an event, not by time.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>

#include "components/Threading.h"
#include "engine/QuandorM2M.h"
#include "fixtures/TestFixtures.h"

namespace {

const std::string kM2M = "http://m2m.example.com/public/m2m-framework.xs";
const std::string kSms = "http://m2m.example.com/public/sms.xs";

std::string Sms(int n) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<m2m:request from-client=\"GW\" from-id=\"GW:" +
         std::to_string(n) + "\" timestamp=\"2026-12-15T10:00:00\" to-client=\"APP1\" xmlns:m2m=\"" + kM2M +
         "\">\r\n<m2m:auth type=\"none\"/>\r\n<sms:action xmlns:sms=\"" + kSms +
         "\"><sms:in msisdn=\"4711\" dest=\"1234\"><sms:text-in>text " + std::to_string(n) +
         "</sms:text-in></sms:in></sms:action>\r\n</m2m:request>\r\n";
}

// The gateway's sender and confirmer: documents handed out in order, polls counted per
// session; a poll the test names is held until the test releases it or the client closes.
class TScriptedGateway {
 public:
  explicit TScriptedGateway(int documents) {
    for (int i = 1; i <= documents; ++i) Documents.push_back(Sms(i));
  }

  // Session id and its poll number (from 1) of the poll to hold; 0 holds none.
  std::string HoldSession;
  int HoldPoll = 0;
  TEvent Held, Release;

  int Polls(const std::string& session) {
    std::lock_guard<std::mutex> guard(Lock);
    return FPolls[session];
  }

  size_t Remaining() {
    std::lock_guard<std::mutex> guard(Lock);
    return Documents.size();
  }

  std::string Poll(const std::string& session) {
    bool hold = false;
    {
      std::lock_guard<std::mutex> guard(Lock);
      hold = session == HoldSession && ++FPolls[session] == HoldPoll;
      if (session != HoldSession) ++FPolls[session];
    }
    if (hold) {
      Held.Set();
      Release.WaitFor(kInfinite);
    }
    std::lock_guard<std::mutex> guard(Lock);
    if (Documents.empty()) return "";
    std::string body = std::move(Documents.front());
    Documents.pop_front();
    return body;
  }

 private:
  std::mutex Lock;
  std::deque<std::string> Documents;
  std::map<std::string, int> FPolls;
};

class TScriptedHttpClient : public TQuandorM2MHttpClientData {
 public:
  TScriptedHttpClient(TScriptedGateway& gateway, uint32_t number, uint8_t role,
                      const TM2MTransportSettings& settings)
      : TQuandorM2MHttpClientData(number, role, settings), Gateway(gateway) {}

  void Perform(const THttpRequest& aRequest, THttpResponse& aResponse) override {
    if (Disconnected()) throw EHttpError("closed");
    aResponse.HasStatus = true;
    aResponse.Status = 200;
    aResponse.StatusLine = "HTTP/1.1 200 OK";
    if (aRequest.Url.find("/sender") != std::string::npos) aResponse.Body = Gateway.Poll(SessionId);
  }
  void Disconnect() override {
    TQuandorM2MHttpClientData::Disconnect();
    Gateway.Release.Set();
  }

 private:
  TScriptedGateway& Gateway;
};

class TScriptedClient : public TQuandorM2MClient {
 public:
  explicit TScriptedClient(TScriptedGateway& gateway) : Gateway(gateway) {}
  ~TScriptedClient() override { Shutdown(); }

 protected:
  std::unique_ptr<TQuandorM2MHttpClientData> CreateHttpClient(uint32_t number, uint8_t role) override {
    return std::make_unique<TScriptedHttpClient>(Gateway, number, role,
                                                 TM2MTransportSettings::FromParams(Params()));
  }

 private:
  TScriptedGateway& Gateway;
};

int CountStates(TQuandorM2MClient& client, std::initializer_list<int> states) {
  std::lock_guard<std::mutex> guard(client.Lock());
  return client.CountSessions(SessionStates(states));
}

// Opens the client with two sessions and no receiver time-out, so that only wake-ups make a
// session poll, and wakes the first one once both wait.
void OpenAndWakeTheFirst(TScriptedClient& client, const TStringList& extra) {
  TStringList params = {"HOST=gateway.invalid:80", "SENDER_MAPPING=/sender", "CONFIRMER_MAPPING=/confirmer",
                        "SENDER_SESSION_MAX=2"};
  params.insert(params.end(), extra.begin(), extra.end());
  client.SetParams(params);
  client.SetReceiverTimeout(0);
  client.Open();
  ASSERT_TRUE(WaitFor([&] { return CountStates(client, {ssWaiting}) == 2; }));
  ASSERT_TRUE(client.WakeSession(false));
}

}  // namespace

TEST(PollingRules, ANonEmptyPollWakesAFurtherSessionWhichPollsOncePerWakeUp) {
  // The first session is held in its second poll, so it stays the first polling session while
  // the further one runs.
  TScriptedGateway gateway(5);
  gateway.HoldSession = "1";
  gateway.HoldPoll = 2;
  TScriptedClient client(gateway);
  OpenAndWakeTheFirst(client, {});
  ASSERT_TRUE(gateway.Held.WaitFor(10000));
  // Woken by the first session's document, the second polls once and waits again: only the
  // first polling session drains the gateway.
  ASSERT_TRUE(WaitFor([&] { return gateway.Polls("2") >= 1 && CountStates(client, {ssWaiting}) == 1; }));
  EXPECT_EQ(gateway.Polls("2"), 1);
  gateway.Release.Set();
  // Released, the first one drains the rest, with help from the second.
  EXPECT_TRUE(WaitFor([&] { return gateway.Remaining() == 0 && CountStates(client, {ssWaiting}) == 2; }));
  client.Close();
}

TEST(PollingRules, WithAStartLimitAFurtherSessionWakesWhenTheLimitIsReachedInTheTimeSlot) {
  struct Case {
    int documents;
    int furtherPolls;
  };
  // A limit of 2 within a minute: the second document in the slot reaches it, one alone does not.
  const Case cases[] = {{1, 0}, {2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.documents);
    TScriptedGateway gateway(c.documents);
    // Held at its last, empty poll, the first session keeps the further one from draining.
    gateway.HoldSession = "1";
    gateway.HoldPoll = c.documents + 1;
    TScriptedClient client(gateway);
    OpenAndWakeTheFirst(client, {"SENDER_SESSION_START_LIMIT=2", "SENDER_SESSION_TIMESLOT=60000"});
    ASSERT_TRUE(gateway.Held.WaitFor(10000));
    if (c.furtherPolls > 0) {
      ASSERT_TRUE(WaitFor([&] { return gateway.Polls("2") >= 1 && CountStates(client, {ssWaiting}) == 1; }));
    }
    EXPECT_EQ(CountStates(client, {ssWaiting}), 1);
    EXPECT_EQ(gateway.Polls("2"), c.furtherPolls);
    gateway.Release.Set();
    client.Close();
  }
}
