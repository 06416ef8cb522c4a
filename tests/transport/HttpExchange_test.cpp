#include "transport/HttpExchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "fixtures/ErrorText.h"
#include "fixtures/HostileServer.h"
#include "fixtures/TestFixtures.h"
#include "transport/LogChannels.h"
#include "transport/TransportSettings.h"

namespace {

// A POST holder on the test server, as the client's own posts to "/in".
TM2MTransportSettings PostSettings(const std::string& host) {
  return TM2MTransportSettings::FromParams({"HOST=" + host, "RECEIVER_MAPPING=/in"});
}

// Posts a small request document through the holder and returns the answer's body.
std::string PostDocument(TM2MExchangeOwner& owner, TQuandorM2MHttpClientData& client) {
  static const std::string kDocument = "<?xml version=\"1.0\"?><m2m:request/>";
  std::string answer;
  DoRequest(owner, RECEIVER, client, answer, &kDocument, VERB_POST);
  return answer;
}

}  // namespace

TEST(TransportSettings, HostPortAndAddresses) {
  struct Case {
    std::string host;
    std::string sessionId;
    std::string mapping;
    std::string address;  // empty: "No host defined"
  };
  const Case cases[] = {
      {"gw", "", "", "gw:0/"},
      {" gw : 8080 ;spare", "", "m2m/poll", "gw:8080/m2m/poll"},
      {"gw:80", "3", "/poll", "gw:80/poll?session=3"},
      {"gw:80", "3", "/poll?x=1", "gw:80/poll?x=1&session=3"},
      {":8080", "", "", ""},
      {"gw:x", "", "", ""},
      {"gw:-1", "", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    const auto settings =
        TM2MTransportSettings::FromParams({"HOST=" + c.host, "SENDER_MAPPING=" + c.mapping});
    const std::string got = ErrorOf([&] { M2MAddress(settings, SENDER, c.sessionId); });
    if (c.address.empty())
      EXPECT_EQ(got, "No host defined") << c.host;
    else
      EXPECT_EQ(M2MAddress(settings, SENDER, c.sessionId), c.address) << c.host;
  }
}

TEST(TransportSettings, ReadOnceFromTheParameters) {
  const auto s = TM2MTransportSettings::FromParams(
      {"SSL_METHOD=4", "SSL_VERIFY_MODE=257", "SSL_VERIFY_DEPTH=x", "GET_REQUEST_TIMEOUT=30",
       "POST_REQUEST_TIMEOUT=5", "CRAM_ALG=1", "CRAM_CHALLENGE_EXPIRATION=60"});
  EXPECT_STREQ(s.Scheme(), "https://");
  EXPECT_TRUE(s.VerifyPeer);  // only the lowest eight bits count
  EXPECT_EQ(s.VerifyDepth, 2);
  EXPECT_EQ(s.ConnectTimeout, 10);
  EXPECT_EQ(s.CramAlgorithm, 1);
  EXPECT_EQ(s.CramChallengeExpiration, 60);
  // The read time-out follows the client's name, not the verb.
  EXPECT_EQ(TQuandorM2MHttpClientData(2, TQuandorM2MHttpClientData::RoleGet, s).ReadTimeoutMs(), 30000u);
  EXPECT_EQ(TQuandorM2MHttpClientData(1, TQuandorM2MHttpClientData::RolePost, s).ReadTimeoutMs(), 5000u);
  EXPECT_STREQ(TM2MTransportSettings::FromParams({}).Scheme(), "http://");
  EXPECT_FALSE(TM2MTransportSettings::FromParams({"SSL_VERIFY_MODE=2"}).VerifyPeer);
}

TEST(MaskSecretHeaders, TheCramAnswerIsMaskedInEveryHeaderBlock) {
  struct Case {
    std::string block, logged;
  };
  const Case cases[] = {
      {"X-Auth-Alg: CRAM-SHA1\r\nX-Auth-Challenge: 3f9a==\r\nX-Auth-Id: APP1\r\n\r\n",
       "X-Auth-Alg: CRAM-SHA1\r\nX-Auth-Challenge: ********\r\nX-Auth-Id: APP1\r\n\r\n"},
      // Header names are case-insensitive; the last line may lack its break.
      {"x-auth-challenge:abc\nHost: gw", "x-auth-challenge: ********\nHost: gw"},
      {"X-Auth-Challenge: abc", "X-Auth-Challenge: ********"},
      {"X-Auth-Challenge:\r\n", "X-Auth-Challenge:\r\n"},
      {"X-Auth-Challenged: abc\r\nX-Debug: X-Auth-Challenge: abc\r\n",
       "X-Auth-Challenged: abc\r\nX-Debug: X-Auth-Challenge: abc\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSecretHeaders(c.block), c.logged) << c.block;
}

// The texts of each direction reach the log as one batch, in order: the request's while the
// gateway still holds its answer (so that they are in the file should the program die while
// waiting), the answer's once it is complete.
TEST(DoRequest, EachDirectionIsLoggedAsOneBatchTheRequestsBeforeTheAnswer) {
  struct TOwner : TM2MExchangeOwner {
    void CheckExchangeAllowed() const override {}
    void IncBusy() override {}
    void DecBusy() override {}
    void LogExchangeText(uint8_t, const std::string&) override { ++SingleTexts; }
    void LogExchangeTexts(const std::vector<TLogRecord>& records) override {
      std::vector<uint8_t> channels;
      std::lock_guard<std::mutex> guard(Lock);
      for (const TLogRecord& record : records) {
        channels.push_back(record.Channel);
        if (record.Channel == (LogChannel::Receiver | LogChannel::Headers | LogChannel::Received))
          AnswerHeaders = record.Text;
      }
      Batches.push_back(channels);
    }
    void ExchangeCompleted() override {}
    size_t BatchCount() {
      std::lock_guard<std::mutex> guard(Lock);
      return Batches.size();
    }
    std::mutex Lock;
    std::vector<std::vector<uint8_t>> Batches;
    std::string AnswerHeaders;
    int SingleTexts = 0;
  } owner;
  std::atomic<bool> loggedBeforeAnswer{false};
  THostileServer server([&](THostileServer& s, int fd, const std::string&) {
    loggedBeforeAnswer = WaitFor([&] { return owner.BatchCount() == 1; }, std::chrono::seconds(10));
    return s.Write(fd, THostileServer::Answer("200 OK", "<answer/>"));
  });
  TQuandorM2MHttpClientData client(1, TQuandorM2MHttpClientData::RolePost, PostSettings(server.Host()));
  EXPECT_EQ(PostDocument(owner, client), "<answer/>");
  EXPECT_TRUE(loggedBeforeAnswer);
  using namespace LogChannel;
  const std::vector<std::vector<uint8_t>> expected = {
      {Receiver | StartLine | Sent, Receiver | Headers | Sent, Receiver | Sent},
      {Receiver | StartLine | Received, Receiver | Headers | Received, Receiver | Received}};
  EXPECT_EQ(owner.Batches, expected);
  // The answer's header lines themselves, which an exchange keeps only for a log or a challenge.
  EXPECT_EQ(owner.AnswerHeaders, "Content-Type: text/xml\r\nContent-Length: 9\r\n");
  EXPECT_EQ(owner.SingleTexts, 0);
}

// An owner that logs nowhere gets no texts, single or batched, and its exchanges, failed ones
// included, behave as with a log.
TEST(DoRequest, AnOwnerThatLogsNowhereIsHandedNoTexts) {
  struct TOwner : TM2MExchangeOwner {
    void CheckExchangeAllowed() const override {}
    void IncBusy() override {}
    void DecBusy() override {}
    void LogExchangeText(uint8_t, const std::string&) override { ++Texts; }
    void LogExchangeTexts(const std::vector<TLogRecord>& records) override { Texts += records.size(); }
    bool LogsExchanges() const override { return false; }
    void ExchangeCompleted() override { ++Completed; }
    std::atomic<size_t> Texts{0};
    int Completed = 0;
  } owner;
  std::atomic<int> requests{0};
  THostileServer server([&](THostileServer& s, int fd, const std::string&) {
    return s.Write(fd, ++requests == 1 ? THostileServer::Answer("200 OK", "<answer/>")
                                       : THostileServer::Answer("500 Broken", "no"));
  });
  TQuandorM2MHttpClientData client(1, TQuandorM2MHttpClientData::RolePost, PostSettings(server.Host()));
  EXPECT_EQ(PostDocument(owner, client), "<answer/>");
  EXPECT_EQ(owner.Completed, 1);
  EXPECT_EQ(ErrorOf([&] { PostDocument(owner, client); }),
            "HttpClient.DoRequest(HTTP_POST_1):HTTP/1.1 500 Broken");
  EXPECT_EQ(owner.Texts, 0u);
}
