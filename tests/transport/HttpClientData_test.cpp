#include "transport/HttpClientData.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <mutex>
#include <thread>
#include <vector>

#include "fixtures/ErrorText.h"
#include "fixtures/HostileServer.h"
#include "transport/HttpExchange.h"
#include "transport/LogChannels.h"

namespace {

// A GET of "/poll" on the server through a holder with those extra parameters.
std::string Get(const std::string& host, const TStringList& params, THttpResponse& response) {
  TStringList all = params;
  all.push_back("HOST=" + host);
  TQuandorM2MHttpClientData client(1, TQuandorM2MHttpClientData::RoleGet,
                                   TM2MTransportSettings::FromParams(all));
  THttpRequest request;
  request.Url = "http://" + host + "/poll";
  std::lock_guard<std::mutex> guard(client.Lock);
  return ErrorOf([&] { client.Perform(request, response); });
}

// A GET of "/poll" on the host through the holder, with the request's other parts as given.
THttpResponse Poll(TQuandorM2MHttpClientData& client, const std::string& host, THttpRequest request) {
  request.Url = "http://" + host + "/poll";
  THttpResponse response;
  std::lock_guard<std::mutex> guard(client.Lock);
  client.Perform(request, response);
  return response;
}

// A port on 127.0.0.1 where nobody listens.
uint16_t ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace

// An answer whose body does not end (chunked, or with a length beyond the limit) fails at the
// size limit instead of growing without bound.
TEST(HttpClientData, AnAnswerLargerThanTheLimitFailsAtTheLimit) {
  struct Case {
    const char* name;
    bool chunked;
    TStringList params;
    size_t limit;
  };
  const Case cases[] = {
      {"endless chunks, default limit", true, {}, 1u << 20},
      {"endless chunks, limit of 10000", true, {"RESPONSE_SIZE_LIMIT=10000"}, 10000},
      {"announced length of 8 MiB", false, {}, 1u << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool chunked = c.chunked;
    // At most 8 MiB, so that a client without a limit ends as well.
    THostileServer server([chunked](THostileServer& s, int fd, const std::string&) {
      const std::string chunk(64 * 1024, 'x');
      if (!s.Write(fd, chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               : "HTTP/1.1 200 OK\r\nContent-Length: 8388608\r\n\r\n"))
        return false;
      for (int i = 0; i < 128; ++i)
        if (!s.Write(fd, chunked ? "10000\r\n" + chunk + "\r\n" : chunk)) return false;
      if (chunked) s.Write(fd, "0\r\n\r\n");
      return false;
    });
    THttpResponse response;
    EXPECT_EQ(Get(server.Host(), c.params, response),
              "The answer is larger than the limit of " + std::to_string(c.limit) + " bytes");
    EXPECT_LE(response.Body.size(), c.limit);
  }
}

// A gateway that trickles its answer, a byte at a time within the read time-out, is cut at the
// exchange's deadline.
TEST(HttpClientData, AnExchangeEndsAtItsDeadlineHoweverTheAnswerTrickles) {
  THostileServer server([](THostileServer& s, int fd, const std::string&) {
    if (!s.Write(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")) return false;
    for (int i = 0; i < 100 && s.Write(fd, "x"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return false;
  });
  THttpResponse response;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(server.Host(), {"REQUEST_DEADLINE=1", "GET_REQUEST_TIMEOUT=1"}, response),
            "The exchange did not end within its deadline of 1 s");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(9)) << "the trickle lasts 10 s";
  EXPECT_TRUE(response.HasStatus);
}

// A gateway that takes the request and never answers ends in the read time-out, also when
// nothing watches the exchange (no debug output then tells of the request going out).
TEST(HttpClientData, AGatewayThatNeverAnswersEndsInTheReadTimeOut) {
  THostileServer server([](THostileServer& s, int, const std::string&) {
    while (!s.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return false;
  });
  THttpResponse response;
  const auto start = std::chrono::steady_clock::now();
  // The deadline only bounds the test should the time-out not come.
  EXPECT_EQ(Get(server.Host(), {"GET_REQUEST_TIMEOUT=1", "REQUEST_DEADLINE=10"}, response),
            "Read timed out.");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_FALSE(response.HasStatus);
}

// The connect time-out handed to libcurl: its own 0 would mean 300 s, not "no limit".
TEST(HttpClientData, ConnectTimeoutZeroMeansNoLimit) {
  EXPECT_EQ(CurlConnectTimeoutMs(10), 10000);
  EXPECT_EQ(CurlConnectTimeoutMs(0), INT32_MAX);
  EXPECT_EQ(CurlConnectTimeoutMs(-5), INT32_MAX);
  EXPECT_EQ(CurlConnectTimeoutMs(INT32_MAX), INT32_MAX);
}

// A request that cannot even connect still shows which request it was: the header block that
// was to go out, and its body.
TEST(HttpClientData, ARequestThatFailsBeforeItIsSentIsLoggedAllTheSame) {
  struct TOwner : TM2MExchangeOwner {
    void CheckExchangeAllowed() const override {}
    void IncBusy() override {}
    void DecBusy() override {}
    void LogExchangeText(uint8_t channel, const std::string& text) override {
      Texts.push_back({channel, text});
    }
    void ExchangeCompleted() override {}
    std::vector<std::pair<uint8_t, std::string>> Texts;
  } owner;
  const std::string host = "127.0.0.1:" + std::to_string(ClosedPort());
  TQuandorM2MHttpClientData client(
      1, TQuandorM2MHttpClientData::RolePost,
      TM2MTransportSettings::FromParams({"HOST=" + host, "RECEIVER_MAPPING=/in"}));
  const std::string body = "<?xml version=\"1.0\"?><m2m:request/>";
  std::string answer;
  const std::string error = ErrorOf([&] { DoRequest(owner, RECEIVER, client, answer, &body, VERB_POST); });
  EXPECT_EQ(error.rfind("HttpClient.DoRequest(HTTP_POST_1):", 0), 0u) << error;
  using namespace LogChannel;
  std::string headers, logged;
  bool failed = false;
  for (const auto& [channel, text] : owner.Texts) {
    if (channel == (Receiver | Headers | Sent)) headers = text;
    if (channel == (Receiver | Sent)) logged = text;
    if (channel == (Receiver | Error)) failed = true;
  }
  EXPECT_EQ(headers.rfind("Host: " + host + "\r\nUser-Agent: Skorvalen_Quandor_M2M/1.02\r\n", 0), 0u)
      << headers;
  EXPECT_EQ(headers.find("User-Agent:"), headers.rfind("User-Agent:")) << headers;
  EXPECT_NE(headers.find("Content-Type: text/xml"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Content-Length: " + std::to_string(body.size())), std::string::npos) << headers;
  EXPECT_EQ(headers.find("Expect:"), std::string::npos) << "a header libcurl drops is not shown";
  EXPECT_EQ(logged, body);
  EXPECT_TRUE(failed);
}

// The fixed header lines are built once per holder and each request's own lines replace the
// previous request's: nothing is left over and nothing is sent twice.
TEST(HttpClientData, EachRequestSendsTheFixedLinesOnceAndOnlyItsOwnLines) {
  std::mutex lock;
  std::vector<std::string> requests;
  THostileServer server([&](THostileServer& s, int fd, const std::string& request) {
    {
      std::lock_guard<std::mutex> guard(lock);
      requests.push_back(request);
    }
    return s.Write(fd, THostileServer::Answer("200 OK", "ok"));
  });
  TQuandorM2MHttpClientData client(1, TQuandorM2MHttpClientData::RoleGet,
                                   TM2MTransportSettings::FromParams({"HOST=" + server.Host()}));
  const TStringList lines[] = {{"X-First: 1", "X-Both: a"}, {"X-Both: b"}, {}};
  for (const TStringList& own : lines) {
    THttpRequest request;
    request.Headers = own;
    EXPECT_EQ(Poll(client, server.Host(), request).Body, "ok");
  }
  const auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  std::lock_guard<std::mutex> guard(lock);
  ASSERT_EQ(requests.size(), 3u);
  for (const std::string& r : requests) {
    // The user agent right after Host, as gateways have always seen it, and once only.
    EXPECT_EQ(r.rfind("GET /poll HTTP/1.1\r\nHost: " + server.Host() +
                          "\r\nUser-Agent: Skorvalen_Quandor_M2M/1.02\r\nContent-Type: text/xml\r\n",
                      0),
              0u)
        << r;
    EXPECT_EQ(count(r, "User-Agent:"), 1u) << r;
    EXPECT_EQ(count(r, "Content-Type: text/xml\r\n"), 1u) << r;
    EXPECT_EQ(count(r, "Accept-Encoding: identity\r\n"), 1u) << r;
  }
  EXPECT_EQ(count(requests[0], "X-First: 1\r\n") + count(requests[0], "X-Both: a\r\n"), 2u) << requests[0];
  EXPECT_EQ(count(requests[1], "X-First"), 0u) << requests[1];
  EXPECT_EQ(count(requests[1], "X-Both: b\r\n"), 1u) << requests[1];
  EXPECT_EQ(count(requests[2], "X-"), 0u) << requests[2];
}

// The answer's header lines are kept only for a request that asks for them (the log and the
// challenge read them); its status and body arrive either way.
TEST(HttpClientData, AnswerHeaderLinesAreKeptOnlyWhenAskedFor) {
  THostileServer server([](THostileServer& s, int fd, const std::string&) {
    return s.Write(fd, "HTTP/1.1 201 Made\r\nX-One: 1\r\nContent-Length: 2\r\n\r\nok");
  });
  TQuandorM2MHttpClientData client(1, TQuandorM2MHttpClientData::RoleGet,
                                   TM2MTransportSettings::FromParams({"HOST=" + server.Host()}));
  for (const bool keep : {true, false}) {
    THttpRequest request;
    request.KeepResponseHeaders = keep;
    const THttpResponse response = Poll(client, server.Host(), request);
    EXPECT_EQ(response.Status, 201) << keep;
    EXPECT_EQ(response.StatusLine, "HTTP/1.1 201 Made") << keep;
    EXPECT_EQ(response.Body, "ok") << keep;
    EXPECT_EQ(response.Headers, keep ? TStringList({"X-One: 1", "Content-Length: 2"}) : TStringList())
        << keep;
  }
}

// Without a log or an intercept nothing watches the bytes going out; a large body that the
// gateway takes slowly, but steadily, is still activity and no read time-out.
TEST(HttpClientData, ABodyTheGatewayTakesSlowlyIsNoReadTimeoutWhenNothingWatches) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // A small receive buffer, so that the body waits in the client rather than in the kernel.
  const int small = 64 * 1024;
  ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  ASSERT_EQ(::listen(listener, 1), 0);
  const std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const std::string body(12 << 20, 'x');
  std::thread gateway([&] {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    // About 2.5 s in all, a slice every 100 ms: longer than the time-out of 1 s.
    std::vector<char> slice(512 * 1024);
    size_t taken = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool open = true;
    while (open && taken < body.size() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (size_t inSlice = 0; inSlice < slice.size();) {
        const ssize_t n = ::recv(fd, slice.data(), slice.size() - inSlice, 0);
        if (n <= 0) {
          open = false;
          break;
        }
        inSlice += static_cast<size_t>(n);
        taken += static_cast<size_t>(n);
      }
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(fd);
  });
  TQuandorM2MHttpClientData client(
      1, TQuandorM2MHttpClientData::RolePost,
      TM2MTransportSettings::FromParams({"HOST=" + host, "POST_REQUEST_TIMEOUT=1"}));
  THttpRequest request;
  request.Post = true;
  request.Url = "http://" + host + "/in";
  request.Body = &body;
  THttpResponse response;
  const auto start = std::chrono::steady_clock::now();
  const std::string error = ErrorOf([&] {
    std::lock_guard<std::mutex> guard(client.Lock);
    client.Perform(request, response);
  });
  const auto took = std::chrono::steady_clock::now() - start;
  gateway.join();
  ::close(listener);
  EXPECT_EQ(error, "<no error>");
  EXPECT_EQ(response.Body, "ok");
  EXPECT_GT(took, std::chrono::milliseconds(1500)) << "the body went out faster than the test means";
}
