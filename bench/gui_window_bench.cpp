// The main window stays responsive during a mass send: the longest gap and the 99th percentile
// between two turns of the user-interface thread while the window transmits 999 copies (every
// report requested) to a simulator that holds each submit for 20 ms, with both log views taking
// the log lines, the sessions polling every second and the reports of the copies filling the
// Reports and the Received pages: once with the Reports page on screen, once with the Received
// page; beside the same window connected and idle, in the same run. A precise 1 ms timer stamps
// the turns.
//   gui_window_bench [COPIES]
// It runs on the offscreen platform unless QT_QPA_PLATFORM names another one (under xvfb-run, xcb).
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "EventLoopGaps.h"
#include "gui/MainWindow.h"
#include "app/core/SettingsFile.h"
#include "app/ReportTracker.h"
#include "app/SessionController.h"
#include "fixtures/SimulatorFixture.h"
#include "fixtures/TestFixtures.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int copies = std::clamp(argc > 1 ? std::atoi(argv[1]) : 999, 1, 999);
  TM2MApplication application(argc, argv);
  TGatewaySimulator::TOptions options;
  options.Quiet = true;
  TGatewaySimulator sim(options);
  const auto slowSubmits = [&sim] {
    sim.AdminPost("/faults", R"({"mapping": "receiver", "count": 1000, "delay_ms": 20})");
  };
  TTempDir dir;
  WriteWholeFile(
      dir.File("m2m.ini"),
      "[QX_M2M-Client]\nReceiverTimeout=1\nInquireLinkTimeout=0\nLogFile=" + dir.File("app.log") +
          "\nHttpLogFile=" + dir.File("client.log") + "\n[QX_M2M]\n" + DemoClientSettings(sim.GatewayHost()) +
          "[M2M-Save]\nMSISDN=4711\n"
          "Message=48656C6C6F2066726F6D207468652062656E63686D61726B\nReportRequest=4\nMass=" +
          std::to_string(copies) + "\n");
  TProjectSettings settings(dir.File("m2m.ini"));

  TGaps idle, sending, sendingReceived;
  size_t rows = 0, final = 0;
  {
    TM2MDM dm(settings);
    TM2MForm form(dm, settings);
    form.resize(960, 720);
    form.show();
    form.ConnectButton->click();
    if (!dm.Active()) {
      std::fprintf(stderr, "the client did not connect\n");
      return 1;
    }
    idle = MeasureTurns([] {}, [] { return false; }, 2);
    const auto transmit = [&] {
      return MeasureTurns([&] { form.Button3->click(); },
                          [&] { return !dm.Transmitting() && form.Button3->isEnabled(); }, 120);
    };
    form.TabSet1->setCurrentIndex(TM2MForm::pgReports);  // the reports table takes its share of the work
    slowSubmits();
    sending = transmit();
    slowSubmits();
    form.TabSet1->setCurrentIndex(TM2MForm::pgReceived);  // and then the received table
    sendingReceived = transmit();
    for (const auto& row : dm.Reports().Rows()) {
      ++rows;
      if (TM2MReportTracker::IsFinalStatus(row.Status)) ++final;
    }
    form.close();
  }
  const std::string submits = sim.AdminGet("/submits");
  size_t received = 0;
  for (size_t at = submits.find("\"from_id\""); at != std::string::npos;
       at = submits.find("\"from_id\"", at + 1))
    ++received;

  Print("idle window, connected", idle);
  Print(("sending " + std::to_string(copies) + " copies, 20 ms each, Reports").c_str(), sending);
  Print(("sending " + std::to_string(copies) + " copies, 20 ms each, Received").c_str(), sendingReceived);
  std::printf("%-46s %zu submits at the gateway, %zu report rows (%zu final when the last copy went)\n", "",
              received, rows, final);
  std::printf("%-46s target: longest gap under 50 ms\n", "");
  return 0;
}
