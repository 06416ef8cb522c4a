// The two terminal views under a gateway's log load. Four threads, one step below normal priority
// like the client's sender sessions, log texts of 80 to 400 bytes (start lines, header blocks and
// XML bodies, sent and received in turns) as fast as they can, each text alternately through the
// client log (divisions by name, channel and stream, fed to its view character by character) and
// the application log (the same with time stamps and automatic line ends), both writing their
// files. The user-interface thread runs its event loop with a precise 1 ms timer that stamps its
// turns. Printed for the two views and for a baseline in which the loggers have no view: the
// longest gap between two stamps, the 99th percentile, the producers' lines per second and the
// CPU time of the user-interface thread. Rounds alternate between the two, after a short round
// with the views that is not counted (the first text shown loads fonts and glyphs).
//   gui_terminal_bench [LINES_PER_THREAD [ROUNDS]]
// It runs on the offscreen platform unless QT_QPA_PLATFORM names another one (under xvfb-run, xcb).
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "components/LogTerm.h"
#include "gui/Terminal.h"
#include "fixtures/TestFixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kThreads = 4;

// Channel bytes: direction 1 sent / 2 received, 8 start line, 16 header block, exchange in bits 5-6.
constexpr uint8_t kChannels[] = {0x29, 0x31, 0x21, 0x2A, 0x32, 0x22, 0x49, 0x51, 0x4A, 0x52, 0x42, 0x6A};

// Texts of the kinds the client logs, 80 to 400 bytes.
std::vector<std::string> MakeTexts() {
  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i) {
    std::string text;
    switch (i % 3) {
      case 0:
        text = "GET /m2m/sender?session=" + std::to_string(i % 8 + 1) +
               " HTTP/1.1 -> 200 OK, 0 ms since the last poll of this session; content follows";
        break;
      case 1:
        text =
            "Host: 127.0.0.1:8080\r\nAccept: */*\r\nContent-Type: text/xml; charset=UTF-8\r\n"
            "X-Auth-Alg: CRAM-SHA1\r\nX-Auth-Id: APP1\r\nContent-Length: " +
            std::to_string(180 + i);
        break;
      default:
        text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><m2m:request from-client=\"GATEWAY\" from-id=\"GW:" +
            std::to_string(100000 + i) + "\"><sms:in msisdn=\"4917" + std::to_string(1000000 + i) +
            "\" dest=\"1234\"><sms:text>";
        break;
    }
    const size_t size = 80 + static_cast<size_t>(i) * 5;  // 80 .. 395
    while (text.size() < size) text += " payload text of the message";
    text.resize(std::min(text.size(), size));
    texts.push_back(text);
  }
  return texts;
}

double ThreadCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The client's sender sessions run one step below normal priority.
void LowerThreadPriority() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, tid, ::getpriority(PRIO_PROCESS, tid) + 1);
}

struct TRun {
  double LongestGapMs = 0;
  double Gap99Ms = 0;
  double LinesPerSecond = 0;  // of the producers
  double DrainedMs = 0;       // from the start until both views have shown everything
  long Updates = 0;           // text changes of the two views
  double UiCpuMs = 0;         // CPU time of the user-interface thread, the timer included
};

TRun RunRound(bool withViews, int linesPerThread, const std::vector<std::string>& texts,
              TTerminal& clientView, TTerminal& appView) {
  TTempDir dir;
  TFileTermLogger clientLog;
  clientLog.LogFlags = TLogFormatFlags{lfDivideNames, lfDivideChannels, lfDivideStream};
  clientLog.MaxLineLength = 0;
  clientLog.TermChar = true;
  TFileTermLogger appLog;
  appLog.LogFlags = TLogFormatFlags{lfDivideNames, lfDivideChannels, lfDivideStream, lfStamp, lfAutoCR};
  appLog.MaxLineLength = 0;
  appLog.TermChar = false;
  if (withViews) {
    clientLog.Terminal = &clientView;
    appLog.Terminal = &appView;
  }
  for (TFileTermLogger* log : {&clientLog, &appLog}) log->SetAutoOpen(true);
  clientLog.SetLogFile(dir.File("client.log"));
  appLog.SetLogFile(dir.File("app.log"));

  long updates = 0;
  const auto countChange = [&updates](int, int, int) { ++updates; };
  const QMetaObject::Connection c1 =
      QObject::connect(clientView.document(), &QTextDocument::contentsChange, countChange);
  const QMetaObject::Connection c2 =
      QObject::connect(appView.document(), &QTextDocument::contentsChange, countChange);

  std::vector<double> gaps;
  gaps.reserve(1 << 20);
  std::atomic<int> running{kThreads};
  Clock::time_point producersDone;
  Clock::time_point drained;
  const Clock::time_point start = Clock::now();
  Clock::time_point last = start;

  QEventLoop loop;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    gaps.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    if (running == 0 && !clientView.HasPendingText() && !appView.HasPendingText()) {
      drained = now;
      loop.quit();
    }
  });
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.start(1);

  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      LowerThreadPriority();
      const std::string name = "Session" + std::to_string(t + 1);
      for (int k = 0; k < linesPerThread; ++k) {
        const size_t pick = static_cast<size_t>(k * 7 + t * 13);
        TFileTermLogger& log = k % 2 == 0 ? clientLog : appLog;
        log.Log(name, kChannels[pick % sizeof kChannels], texts[pick % texts.size()]);
      }
      if (--running == 0) producersDone = Clock::now();
    });
  }
  const double cpu = ThreadCpuMs();
  loop.exec();
  ticker.stop();
  const double uiCpuMs = ThreadCpuMs() - cpu;
  for (std::thread& producer : producers) producer.join();
  QObject::disconnect(c1);
  QObject::disconnect(c2);
  clientLog.Terminal = nullptr;
  appLog.Terminal = nullptr;

  TRun run;
  std::sort(gaps.begin(), gaps.end());
  run.LongestGapMs = gaps.back();
  run.Gap99Ms = gaps[gaps.size() * 99 / 100];
  run.LinesPerSecond =
      kThreads * linesPerThread / std::chrono::duration<double>(producersDone - start).count();
  run.DrainedMs = std::chrono::duration<double, std::milli>(drained - start).count();
  run.Updates = updates;
  run.UiCpuMs = uiCpuMs;
  return run;
}

void Print(const char* what, const TRun& run) {
  std::printf(
      "%-10s longest gap %6.1f ms  p99 %5.2f ms  %7.0f lines/s  drained after %5.0f ms  %4ld view edits  "
      "UI thread CPU %4.0f ms\n",
      what, run.LongestGapMs, run.Gap99Ms, run.LinesPerSecond, run.DrainedMs, run.Updates, run.UiCpuMs);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int linesPerThread = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int rounds = std::max(argc > 2 ? std::atoi(argv[2]) : 5, 1);
  QApplication app(argc, argv);

  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* appView = new TTerminal;
  auto* clientView = new TTerminal;
  layout->addWidget(appView);
  layout->addWidget(clientView);
  window.resize(1000, 700);
  window.show();
  QCoreApplication::processEvents();

  const std::vector<std::string> texts = MakeTexts();
  std::printf("%d threads x %d lines, texts of 80..400 bytes, two loggers, MaxLines %d, %d rounds\n",
              kThreads, linesPerThread, clientView->MaxLines(), rounds);
  RunRound(true, linesPerThread / 20 + 1, texts, *clientView, *appView);
  std::vector<double> baseRates, viewRates, baseGaps, viewGaps;
  for (int round = 0; round < rounds; ++round) {
    const TRun base = RunRound(false, linesPerThread, texts, *clientView, *appView);
    Print("no view", base);
    const TRun views = RunRound(true, linesPerThread, texts, *clientView, *appView);
    Print("two views", views);
    baseRates.push_back(base.LinesPerSecond);
    viewRates.push_back(views.LinesPerSecond);
    baseGaps.push_back(base.LongestGapMs);
    viewGaps.push_back(views.LongestGapMs);
  }
  const long met = std::count_if(viewGaps.begin(), viewGaps.end(), [](double gap) { return gap < 50; });
  std::printf(
      "longest gap, median of rounds: two views %.1f ms, no view %.1f ms; worst: two views %.1f ms, no view "
      "%.1f ms\n",
      Median(viewGaps), Median(baseGaps), *std::max_element(viewGaps.begin(), viewGaps.end()),
      *std::max_element(baseGaps.begin(), baseGaps.end()));
  std::printf("rounds with two views whose longest gap is under 50 ms: %ld of %d\n", met, rounds);
  std::printf("median lines/s: two views %.0f, no view %.0f, ratio %.2f\n", Median(viewRates),
              Median(baseRates), Median(viewRates) / Median(baseRates));
  return 0;
}
