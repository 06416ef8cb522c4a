// The client against the gateway simulator on loopback, each figure beside two raw libcurl loops
// (one reused handle, keep-alive) that make the same HTTP requests to the same simulator in the
// same run: one sends exactly the client's request (its header lines, taken from a real exchange
// of the client), the other libcurl's plain request (Host and Accept only):
//   receive  incoming messages polled, read, processed and confirmed per second, 1 and 4
//            sessions, the client logging to a file or not; the raw loops poll and confirm;
//            again with the message store (each message written before its confirmation and
//            marked processed after it), its ratio against the same client without it
//   send     SubmitSMS calls per second; the raw loops post the same document, one of them
//            after keeping its CPU busy for 4 us (about the time the client's own work per copy
//            takes beyond the loop's)
//   idle     8 sessions with a receiver time-out of 1 s: polls and CPU time in 10 s
// Rounds alternate between the cases, every other round in reverse order, so that neither of
// two cases always runs first; the medians are printed, with the ratio against the raw loop
// that sends the client's request: the median of the rounds' own ratios (a case's rate over its
// baseline's in the same round, which shares that round's load on the machine), and their
// range. CPU time per message is this process's (getrusage); system calls per message come from
// a further, untimed pass of each case under "strace -c -f" attached to this process (the
// simulator is another process and not counted).
//   client_bench [MESSAGES [ROUNDS [IDLE_SECONDS]]]
// CLIENT_BENCH_ONLY="NAME[;NAME...]" runs only the rows of those names, without the counting pass,
// so that a profiler sees one case alone (or two compared in turn).
// CLIENT_BENCH_CPU=N runs this process, its threads and the simulator on CPU N alone: the two sides
// of an exchange then take turns on one core, so the rates follow the CPU time of each side rather
// than the wake-ups across cores.
#include <curl/curl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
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
#include "transport/HttpExchange.h"
#include "transport/LogChannels.h"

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

// Counts the system calls of this process, all its threads, while it lives: "strace -c -f"
// attached to it. Count() is -1 when strace is missing or could not attach.
class TSyscallCounter {
 public:
  explicit TSyscallCounter(const std::string& outputFile) : Output(outputFile) {
    const std::string self = std::to_string(getpid());
    Pid = fork();
    if (Pid == 0) {
      std::freopen("/dev/null", "w", stderr);
      execlp("strace", "strace", "-c", "-f", "-o", Output.c_str(), "-p", self.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // Attached once this thread has a tracer; strace attaches to every thread before it.
    for (int i = 0; i < 500 && Pid > 0 && !Traced(); ++i) {
      int status = 0;
      if (waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Detaches strace and returns the calls it counted.
  long Count() {
    if (Pid <= 0 || !Traced()) return -1;
    kill(Pid, SIGINT);
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = -1;
    std::ifstream in(Output);
    std::string line;
    long total = -1;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
      // "100.00  0.012  1  12345  67 total": the calls are the fourth column.
      if (w.size() >= 5 && w.back() == "total") total = std::atol(w[3].c_str());
    }
    return total;
  }
  ~TSyscallCounter() {
    if (Pid > 0) {
      kill(Pid, SIGINT);
      int status = 0;
      waitpid(Pid, &status, 0);
    }
  }

 private:
  static bool Traced() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("TracerPid:", 0) == 0) return std::atol(line.c_str() + 10) != 0;
    return false;
  }
  std::string Output;
  pid_t Pid = -1;
};

// Set for the pass that counts system calls: the file strace writes, and the calls of the last
// measured work (-1 when they could not be counted).
const std::string* TraceFile = nullptr;
long TracedCalls = -1;

// Runs the work, which handles count items, and measures it; in the counting pass it counts the
// work's system calls instead.
TFigure Measure(int count, const std::function<void()>& work) {
  if (TraceFile != nullptr) {
    TSyscallCounter counter(*TraceFile);
    work();
    TracedCalls = counter.Count();
    return {};
  }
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

// The header lines the client sends with one exchange (Host left off, libcurl adds it), taken
// from the client's own log of an exchange with the simulator.
class THeaderCapture : public TM2MExchangeOwner {
 public:
  TStringList Capture(const TStringList& params, TM2MEndpoint endpoint, const std::string* body) {
    TQuandorM2MHttpClientData data(
        1, body != nullptr ? TQuandorM2MHttpClientData::RolePost : TQuandorM2MHttpClientData::RoleGet,
        TM2MTransportSettings::FromParams(params));
    data.SessionId = body != nullptr ? "" : "1";
    std::string response;
    try {
      DoRequest(*this, endpoint, data, response, body, body != nullptr ? VERB_POST : VERB_GET);
    } catch (const std::exception&) {
      // A confirmation with nothing to confirm may be refused; its headers went out all the same.
    }
    TStringList lines;
    std::istringstream in(Block);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line.rfind("Host:", 0) == 0 || line.rfind("Content-Length:", 0) == 0) continue;
      lines.push_back(line);
    }
    if (lines.empty()) {
      std::fprintf(stderr, "the client's request headers could not be captured\n");
      std::exit(1);
    }
    return lines;
  }

  void CheckExchangeAllowed() const override {}
  void IncBusy() override {}
  void DecBusy() override {}
  void LogExchangeText(uint8_t channel, const std::string& text) override {
    if ((channel & ~LogChannel::ExchangeMask) == (LogChannel::Headers | LogChannel::Sent)) Block = text;
  }
  void ExchangeCompleted() override {}

 private:
  std::string Block;
};

// A raw libcurl client: one reused handle, keep-alive, with libcurl's own headers or with the
// header lines given for each URL (built once).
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
  ~TRawClient() {
    curl_easy_cleanup(Handle);
    for (auto& [url, list] : Lists) curl_slist_free_all(list);
  }
  // Requests to the URL send these header lines in place of libcurl's own.
  void SetHeaders(const std::string& url, const TStringList& lines) {
    curl_slist* list = nullptr;
    // libcurl's own Accept goes when the lines do not name it.
    list = curl_slist_append(list, "Accept:");
    for (const std::string& line : lines) list = curl_slist_append(list, line.c_str());
    Lists.emplace_back(url, list);
  }
  const std::string& Get(const std::string& url) {
    Body.clear();
    curl_easy_setopt(Handle, CURLOPT_HTTPGET, 1L);
    Prepare(url);
    Check(curl_easy_perform(Handle));
    return Body;
  }
  void Post(const std::string& url, const std::string& body) {
    Body.clear();
    Prepare(url);
    curl_easy_setopt(Handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(Handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    Check(curl_easy_perform(Handle));
  }

 private:
  void Prepare(const std::string& url) {
    curl_easy_setopt(Handle, CURLOPT_URL, url.c_str());
    curl_slist* list = nullptr;
    for (auto& [known, lines] : Lists)
      if (known == url) list = lines;
    curl_easy_setopt(Handle, CURLOPT_HTTPHEADER, list);
  }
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
  std::vector<std::pair<std::string, curl_slist*>> Lists;
};

class TBench {
 public:
  explicit TBench(int messages) : Messages(messages) {
    TGatewaySimulator::TOptions options;
    options.Quiet = true;
    Sim = std::make_unique<TGatewaySimulator>(options);
    Base = "http://" + Sim->GatewayHost();
    THeaderCapture capture;
    const std::string document = SubmitDocument();
    PollHeaders = capture.Capture(Params(1), SENDER, nullptr);
    ConfirmHeaders = capture.Capture(Params(1), CONFIRMER, nullptr);
    SubmitHeaders = capture.Capture(Params(1), RECEIVER, &document);
  }

  // Every case starts on a simulator without records of the cases before it.
  void ResetSimulator() { Sim->AdminPost("/reset", "{}"); }

  void QueueMessages(int count) {
    ResetSimulator();
    TRawClient admin;
    for (int i = 0; i < count; ++i)
      admin.Post(Sim->AdminUrl() + "/mo",
                 "{\"msisdn\": \"4711\", \"text\": \"message " + std::to_string(i) + "\"}");
  }

  TFigure RawReceive(bool clientHeaders, int messages) {
    QueueMessages(messages);
    TRawClient raw;
    const std::string poll = Base + "/m2m/sender?session=1", confirm = Base + "/m2m/confirmer?session=1";
    if (clientHeaders) {
      raw.SetHeaders(poll, PollHeaders);
      raw.SetHeaders(confirm, ConfirmHeaders);
    }
    int received = 0;
    const TFigure figure = Measure(messages, [&] {
      while (!raw.Get(poll).empty()) {
        raw.Get(confirm);
        ++received;
      }
    });
    if (received != messages) std::fprintf(stderr, "raw loop received %d of %d\n", received, messages);
    return figure;
  }

  TFigure ClientReceive(int sessions, bool logging, int messages, bool store = false) {
    QueueMessages(messages);
    // The case's log and store go when it ends, before the kernel writes their pages back to
    // the disk in the middle of a later case.
    struct TCaseFiles {
      const TTempDir& Dir;
      ~TCaseFiles() {
        std::error_code ignored;
        for (const char* name : {"client.log", "bench.db", "bench.db-wal", "bench.db-shm", "bench.db-intake1",
                                 "bench.db-intake2"})
          std::filesystem::remove(Dir.File(name), ignored);
      }
    } caseFiles{Dir};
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
      client.SetReceivedJournal(TM2MMessageStore::OpenForClient(Dir.File("bench.db"), false));
    }
    std::atomic<int> processed{0};
    TEvent done;
    client.OnProcessM2MRequest = [&](TQuandorM2MClient&, TQuandorM2MPlugin&) {
      if (++processed == messages) done.Set();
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
    const TFigure figure = Measure(messages, [&] {
      client.WakeSession(false);
      done.WaitFor(120000);
    });
    client.Close();
    if (processed != messages)
      std::fprintf(stderr, "client processed %d of %d\n", processed.load(), messages);
    return figure;
  }

  // busyBefore: time the loop keeps its CPU busy before each request, a yardstick of what the
  // client's own work per copy may cost in the rate on the machine at hand.
  TFigure RawSend(bool clientHeaders, int messages, std::chrono::nanoseconds busyBefore = {}) {
    const std::string body = SubmitDocument();
    const std::string url = Base + "/m2m/receiver";
    ResetSimulator();
    TRawClient raw;
    if (clientHeaders) raw.SetHeaders(url, SubmitHeaders);
    return Measure(messages, [&] {
      for (int i = 0; i < messages; ++i) {
        if (busyBefore.count() > 0) {
          const auto until = std::chrono::steady_clock::now() + busyBefore;
          while (std::chrono::steady_clock::now() < until) {
          }
        }
        raw.Post(url, body);
      }
    });
  }

  TFigure ClientSend(int messages) {
    ResetSimulator();
    TQuandorM2MClient client;
    client.SetParams(Params(1));
    client.Open();
    TQuandorM2MSMSSubmit submit;
    submit.Recipients = "111";
    submit.Data = "benchmark";
    const TFigure figure = Measure(messages, [&] {
      for (int i = 0; i < messages; ++i) {
        // Each copy a new action, as a mass send makes it: without "to-client" and "to-ref".
        submit.Attribs.FromClient.clear();
        submit.Attribs.FromId.clear();
        client.SubmitSMS(submit);
      }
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

  std::string TraceFile() const { return Dir.File("strace.txt"); }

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
    // As the client addresses it: its own id in front of the identifier.
    submit.Attribs.FromClient = u"APP1";
    submit.Attribs.FromId = u"APP1:" + submit.Attribs.FromId;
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
  TStringList PollHeaders, ConfirmHeaders, SubmitHeaders;
};

// One row of the table: a case, run once per round with the given count of messages.
struct TCase {
  const char* Name;
  std::function<TFigure(int messages)> Run;
  int Baseline;  // index of the raw loop with the client's request it is compared with; -1 none
  std::vector<TFigure> Figures;
  double SyscallsPerItem = -1;
};

}  // namespace

int main(int argc, char** argv) {
  // A count that is not a positive number (or "--help") would run every case on nothing.
  const auto usage = [] {
    std::fprintf(stderr,
                 "usage: client_bench [MESSAGES [ROUNDS [IDLE_SECONDS]]]  (MESSAGES and ROUNDS >= 1)\n");
    std::exit(2);
  };
  const auto count = [&](int index, int fallback, int least) {
    if (argc <= index) return fallback;
    char* end = nullptr;
    const long value = std::strtol(argv[index], &end, 10);
    if (*argv[index] == '\0' || *end != '\0' || value < least || value > 1000000) usage();
    return static_cast<int>(value);
  };
  if (argc > 4) usage();
  const int messages = count(1, 3000, 1);
  const int rounds = count(2, 5, 1);
  const int idleSeconds = count(3, 10, 0);
  if (const char* cpu = std::getenv("CLIENT_BENCH_CPU")) {
    // Set before the simulator is started and any thread made, which inherit it.
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(std::atoi(cpu), &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
      std::perror("CLIENT_BENCH_CPU");
      return 2;
    }
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  TBench bench(messages);
  std::vector<TCase> cases;
  const int rawEqual = 0, rawSendEqual = 10;
  const auto add = [&cases](const char* name, int baseline, std::function<TFigure(int)> run) {
    cases.push_back(TCase{name, std::move(run), baseline, {}, -1});
  };
  add("receive raw, client's request", -1, [&](int n) { return bench.RawReceive(true, n); });
  add("receive raw, plain request", rawEqual, [&](int n) { return bench.RawReceive(false, n); });
  add("receive 1 session, log", rawEqual, [&](int n) { return bench.ClientReceive(1, true, n); });
  add("receive 4 sessions, log", rawEqual, [&](int n) { return bench.ClientReceive(4, true, n); });
  add("receive 1 session, no log", rawEqual, [&](int n) { return bench.ClientReceive(1, false, n); });
  add("receive 4 sessions, no log", rawEqual, [&](int n) { return bench.ClientReceive(4, false, n); });
  // The store's rows: their ratio is against the same client without the store.
  const int oneLogged = 2, fourLogged = 3;
  add("receive 1 session, log, store", oneLogged,
      [&](int n) { return bench.ClientReceive(1, true, n, true); });
  add("receive 4 sessions, log, store", fourLogged,
      [&](int n) { return bench.ClientReceive(4, true, n, true); });
  add("send raw, plain request", rawSendEqual, [&](int n) { return bench.RawSend(false, n); });
  // The loop below kept busy for 4 us before each request, about the time the client's own work
  // per copy takes beyond the loop's: what that much work costs in the rate here.
  add("send raw, busy 4 us more", rawSendEqual,
      [&](int n) { return bench.RawSend(true, n, std::chrono::microseconds(4)); });
  add("send raw, client's request", -1, [&](int n) { return bench.RawSend(true, n); });
  add("send (SubmitSMS)", rawSendEqual, [&](int n) { return bench.ClientSend(n); });
  const char* only = std::getenv("CLIENT_BENCH_ONLY");
  if (only != nullptr) {
    // Rows named, separated by ";" (a row's name has commas of its own).
    const std::string wanted = std::string(";") + only + ";";
    for (TCase& c : cases)
      if (wanted.find(std::string(";") + c.Name + ";") == std::string::npos) c.Run = nullptr;
  }
  for (int round = 0; round < rounds; ++round)
    for (size_t i = 0; i < cases.size(); ++i) {
      TCase& c = cases[round % 2 == 0 ? i : cases.size() - 1 - i];
      if (c.Run) c.Figures.push_back(c.Run(messages));
    }

  // System calls: each case once more, untimed, under strace.
  const int traced = std::min(messages, 1000);
  bool counted = true;
  const std::string traceFile = bench.TraceFile();
  TraceFile = &traceFile;
  for (TCase& c : cases) {
    if (!c.Run || only != nullptr) continue;
    TracedCalls = -1;
    c.Run(traced);
    const long calls = TracedCalls;
    if (calls < 0) counted = false;
    c.SyscallsPerItem = calls < 0 ? -1 : static_cast<double>(calls) / traced;
  }

  std::printf(
      "%d messages, median of %d interleaved rounds; ratio against the raw loop with the client's "
      "request\n",
      messages, rounds);
  std::printf("%-30s %9s %6s %11s %12s %13s\n", "", "msg/s", "ratio", "range", "CPU us/msg", "syscalls/msg");
  for (const TCase& c : cases) {
    if (!c.Run) continue;
    std::vector<double> rates, cpu;
    for (const TFigure& f : c.Figures) rates.push_back(f.Rate), cpu.push_back(f.CpuPerItem);
    const double rate = Median(rates);
    std::printf("%-30s %9.0f ", c.Name, rate);
    if (c.Baseline >= 0 && cases[static_cast<size_t>(c.Baseline)].Figures.empty()) {
      std::printf("%6s %11s ", "-", "");
    } else if (c.Baseline >= 0) {
      const std::vector<TFigure>& base = cases[static_cast<size_t>(c.Baseline)].Figures;
      std::vector<double> ratios;
      for (size_t round = 0; round < c.Figures.size(); ++round)
        ratios.push_back(c.Figures[round].Rate / base[round].Rate);
      const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
      char range[32];
      std::snprintf(range, sizeof range, "%.2f-%.2f", *low, *high);
      std::printf("%6.2f %11s ", Median(ratios), range);
    } else {
      std::printf("%6s %11s ", "1", "");
    }
    std::printf("%12.1f ", Median(cpu));
    if (c.SyscallsPerItem >= 0)
      std::printf("%13.1f\n", c.SyscallsPerItem);
    else
      std::printf("%13s\n", "n/a");
  }
  if (!counted && only == nullptr)
    std::printf("(system calls not counted: strace is missing or may not attach to this process)\n");
  const auto [polls, cpuMs] = bench.Idle(idleSeconds);
  std::printf("idle, 8 sessions, %d s  %ld polls, %.1f ms CPU\n", idleSeconds, polls, cpuMs);
  return 0;
}
