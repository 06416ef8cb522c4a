// The client against the gateway simulator on loopback, each figure beside a raw libcurl loop
// (one reused handle, keep-alive) that makes the same HTTP requests to the same simulator in the
// same run:
//   receive  incoming messages polled, read, processed and confirmed per second, 1 and 4
//            sessions, the client logging to a file; the raw loop polls and confirms; again with
//            the message store (each message written before its confirmation and marked
//            processed after it), as a ratio to the same client without it
//   send     SubmitSMS calls per second; the raw loop posts the same document
//   idle     8 sessions with a receiver time-out of 1 s: polls and CPU time in 10 s
// Rounds alternate between client and raw loop; the medians are printed.
//   client_bench [MESSAGES [ROUNDS [IDLE_SECONDS]]]
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "components/CodePage.h"
#include "components/FileLogger.h"
#include "engine/ClientThread.h"
#include "engine/QuandorM2M.h"
#include "fixtures/SimulatorFixture.h"
#include "fixtures/TestFixtures.h"
#include "message/M2MRequest.h"
#include "message/SMSSubmit.h"
#include "store/MessageStore.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct TFigure {
  double Rate = 0;        // per second
  double CpuPerItem = 0;  // microseconds of this process
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs the work, which handles count items, and measures it.
TFigure Measure(int count, const std::function<void()>& work) {
  const double cpu = CpuSeconds();
  const auto start = Clock::now();
  work();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return {count / elapsed, (CpuSeconds() - cpu) * 1e6 / count};
}

size_t Collect(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// A raw libcurl client: one reused handle, keep-alive.
class TRawClient {
 public:
  TRawClient() {
    Handle = curl_easy_init();
    curl_easy_setopt(Handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(Handle, CURLOPT_WRITEDATA, &Body);
    curl_easy_setopt(Handle, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(Handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(Handle, CURLOPT_NOSIGNAL, 1L);
  }
  ~TRawClient() { curl_easy_cleanup(Handle); }
  const std::string& Get(const std::string& url) {
    Body.clear();
    curl_easy_setopt(Handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(Handle, CURLOPT_URL, url.c_str());
    Check(curl_easy_perform(Handle));
    return Body;
  }
  void Post(const std::string& url, const std::string& body) {
    Body.clear();
    curl_easy_setopt(Handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(Handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(Handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    Check(curl_easy_perform(Handle));
  }

 private:
  void Check(CURLcode code) {
    long status = 0;
    curl_easy_getinfo(Handle, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || status != 200) {
      std::fprintf(stderr, "raw request failed: %s %ld\n", curl_easy_strerror(code), status);
      std::exit(1);
    }
  }
  CURL* Handle;
  std::string Body;
};

class TBench {
 public:
  explicit TBench(int messages) : Messages(messages) {
    TGatewaySimulator::TOptions options;
    options.Quiet = true;
    Sim = std::make_unique<TGatewaySimulator>(options);
    Base = "http://" + Sim->GatewayHost();
  }

  void QueueMessages() {
    TRawClient admin;
    for (int i = 0; i < Messages; ++i)
      admin.Post(Sim->AdminUrl() + "/mo",
                 "{\"msisdn\": \"4711\", \"text\": \"message " + std::to_string(i) + "\"}");
  }

  TFigure RawReceive() {
    QueueMessages();
    TRawClient raw;
    int received = 0;
    const TFigure figure = Measure(Messages, [&] {
      while (!raw.Get(Base + "/m2m/sender?session=1").empty()) {
        raw.Get(Base + "/m2m/confirmer?session=1");
        ++received;
      }
    });
    if (received != Messages) std::fprintf(stderr, "raw loop received %d of %d\n", received, Messages);
    return figure;
  }

  TFigure ClientReceive(int sessions, bool logging = true, bool store = false) {
    QueueMessages();
    TFileLogger logger;
    logger.LogFlags = TLogFormatFlags{lfDivideNames, lfDivideChannels, lfDivideStream};
    logger.MaxLineLength = 0;
    logger.SetLogFile(Dir.File("client.log"));
    logger.Open();
    TQuandorM2MClient client;
    if (logging) client.Logger = &logger;
    client.SetParams(Params(sessions));
    client.SetReceiverTimeout(1000);
    if (store) {
      // A fresh store each round, in WAL mode with normal synchronisation, as by default.
      const std::string file = Dir.File("bench.db");
      for (const char* suffix : {"", "-wal", "-shm"}) std::remove((file + suffix).c_str());
      client.SetReceivedJournal(TM2MMessageStore::OpenForClient(file, false));
    }
    std::atomic<int> processed{0};
    TEvent done;
    client.OnProcessM2MRequest = [&](TQuandorM2MClient&, TQuandorM2MPlugin&) {
      if (++processed == Messages) done.Set();
    };
    client.Open();
    // Timing starts with the wake-up of a session that waits already.
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(client.Lock());
        if (client.CountSessions(SessionStates({ssWaiting, ssReceiving})) == sessions) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const TFigure figure = Measure(Messages, [&] {
      client.WakeSession(false);
      done.WaitFor(120000);
    });
    client.Close();
    if (processed != Messages)
      std::fprintf(stderr, "client processed %d of %d\n", processed.load(), Messages);
    return figure;
  }

  TFigure RawSend() {
    const std::string body = SubmitDocument();
    TRawClient raw;
    return Measure(Messages, [&] {
      for (int i = 0; i < Messages; ++i) raw.Post(Base + "/m2m/receiver", body);
    });
  }

  TFigure ClientSend() {
    TQuandorM2MClient client;
    client.SetParams(Params(1));
    client.Open();
    TQuandorM2MSMSSubmit submit;
    submit.Recipients = "111";
    submit.Data = "benchmark";
    const TFigure figure = Measure(Messages, [&] {
      for (int i = 0; i < Messages; ++i) client.SubmitSMS(submit);
    });
    client.Close();
    return figure;
  }

  // Polls of 8 idle sessions in the time, and this process's CPU time meanwhile.
  std::pair<long, double> Idle(int seconds) {
    const long before = SenderPolls();
    TQuandorM2MClient client;
    client.SetParams(Params(8));
    client.SetReceiverTimeout(1000);
    client.Open();
    const double cpu = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double used = CpuSeconds() - cpu;
    client.Close();
    return {SenderPolls() - before, used * 1000};
  }

 private:
  TStringList Params(int sessions) const {
    return {"HOST=" + Sim->GatewayHost(), "RECEIVER_MAPPING=/m2m/receiver",
            "SENDER_MAPPING=/m2m/sender", "CONFIRMER_MAPPING=/m2m/confirmer",
            "AUTH_CLIENT_ID=APP1",        "SENDER_SESSION_MAX=" + std::to_string(sessions)};
  }
  std::string SubmitDocument() const {
    TQuandorM2MSMSSubmit submit;
    submit.Recipients = "111";
    submit.Data = "benchmark";
    submit.ReplyTo(submit);
    submit.Attribs.FromClient = u"APP1";
    submit.Action = true;
    return WideToUtf8(BuildM2MRequest({"AUTH_CLIENT_ID=APP1"}, submit));
  }
  long SenderPolls() const {
    const std::string stats = Sim->AdminGet("/stats");
    const size_t sender = stats.find("\"sender\"");
    if (sender == std::string::npos) return 0;
    const size_t ok = stats.find("\"200\":", sender);
    return ok == std::string::npos ? 0 : std::atol(stats.c_str() + ok + 6);
  }

  int Messages;
  TTempDir Dir;
  std::unique_ptr<TGatewaySimulator> Sim;
  std::string Base;
};

void Report(const char* what, const std::vector<TFigure>& client, const std::vector<TFigure>& raw) {
  std::vector<double> clientRates, rawRates, clientCpu, rawCpu;
  for (const auto& f : client) clientRates.push_back(f.Rate), clientCpu.push_back(f.CpuPerItem);
  for (const auto& f : raw) rawRates.push_back(f.Rate), rawCpu.push_back(f.CpuPerItem);
  const double c = Median(clientRates), r = Median(rawRates);
  std::printf("%-22s client %8.0f/s  raw %8.0f/s  ratio %.2f   CPU/item client %6.1f us  raw %6.1f us\n",
              what, c, r, c / r, Median(clientCpu), Median(rawCpu));
}

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::atoi(argv[1]) : 3000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 10;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  TBench bench(messages);
  std::vector<TFigure> raw, one, four, unlogged, rawSend, send, oneStored, fourStored;
  for (int round = 0; round < rounds; ++round) {
    raw.push_back(bench.RawReceive());
    one.push_back(bench.ClientReceive(1));
    four.push_back(bench.ClientReceive(4));
    oneStored.push_back(bench.ClientReceive(1, true, true));
    fourStored.push_back(bench.ClientReceive(4, true, true));
    unlogged.push_back(bench.ClientReceive(1, false));
    rawSend.push_back(bench.RawSend());
    send.push_back(bench.ClientSend());
  }
  std::printf("%d messages, median of %d rounds\n", messages, rounds);
  Report("receive, 1 session", one, raw);
  Report("receive, 4 sessions", four, raw);
  Report("receive, 1 session, no log", unlogged, raw);
  Report("receive, 1 session, store", oneStored, raw);
  Report("receive, 4 sessions, store", fourStored, raw);
  const auto rate = [](const std::vector<TFigure>& figures) {
    std::vector<double> rates;
    for (const auto& f : figures) rates.push_back(f.Rate);
    return Median(rates);
  };
  std::printf("store on / off: 1 session %.2f, 4 sessions %.2f\n", rate(oneStored) / rate(one),
              rate(fourStored) / rate(four));
  Report("send (SubmitSMS)", send, rawSend);
  const auto [polls, cpuMs] = bench.Idle(idleSeconds);
  std::printf("idle, 8 sessions, %d s  %ld polls, %.1f ms CPU\n", idleSeconds, polls, cpuMs);
  return 0;
}
