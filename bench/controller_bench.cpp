// The user-interface thread keeps turning while the controller checks a slow link: the longest
// gap between two turns of the event loop while link checks wait on a gateway that delays each
// answer by 2 s, beside the same loop with nothing running and with one ping posted on the
// user-interface thread itself (what a blocking link check would cost).
//   controller_bench [SECONDS]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "EventLoopGaps.h"
#include "app/SessionController.h"
#include "fixtures/SimulatorFixture.h"
#include "fixtures/TestFixtures.h"

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 6;
  QCoreApplication application(argc, argv);
  TGatewaySimulator::TOptions options;
  options.Quiet = true;
  TGatewaySimulator sim(options);
  sim.AdminPost("/faults", R"({"mapping": "receiver", "count": 1000, "delay_ms": 2000})");
  TTempDir dir;
  WriteWholeFile(dir.File("m2m.ini"),
                 "[QX_M2M-Client]\nReceiverTimeout=0\nInquireLinkTimeout=1\nReconnectTimeout=1\n"
                 "[QX_M2M]\nSENDER_SESSION_MAX=1\n" +
                     DemoClientSettings(sim.GatewayHost()));
  TProjectSettings settings(dir.File("m2m.ini"));

  struct TNoWindow : TM2MFrontEnd {
    void UpdateButtons() override {}
    void SetStatusText(int, const std::string&) override {}
    TAutoReplySettings AutoReplySnapshot() const override { return {}; }
  } frontEnd;

  const TGaps idle = MeasureTurns([] {}, [] { return false; }, 1);
  TGaps checking;
  {
    TM2MDM dm(settings);
    dm.SetFrontEnd(&frontEnd);
    checking = MeasureTurns([&] { dm.Connect(); }, [] { return false; }, seconds);
  }
  // The checks the gateway saw: each is a ping, held 2 s.
  const std::string requests = sim.AdminGet("/requests");
  size_t pings = 0;
  for (size_t at = requests.find("ping:action"); at != std::string::npos;
       at = requests.find("ping:action", at + 1))
    ++pings;
  TGaps blocking;
  {
    TM2MDM dm(settings);
    dm.SetFrontEnd(nullptr);
    blocking = MeasureTurns(
        [&] {
          dm.M2MClient.Open();
          try {
            dm.M2MClient.SendPing("");  // on the user-interface thread: what the loop would wait
          } catch (...) {
          }
        },
        [] { return false; }, 3);
  }
  Print("idle event loop", idle);
  Print("link checks on a gateway answering in 2 s", checking);
  std::printf("%-44s %zu pings held by the gateway\n", "", pings);
  Print("one ping posted on the user-interface thread", blocking);
  return 0;
}
