// m2m-client: the desktop program. Its settings file is m2m-client.ini beside it unless the
// command line names another ("-I:FILE" or "/I:FILE").
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <exception>
#include <memory>

#include "app/M2MClntF.h"
#include "app/core/AuxProj.h"
#include "app/core/CmdLine.h"
#include "app/dm_M2M.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  (void)!::write(gSignalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM close the main window as the user would, so that the client is closed and
// the settings are saved.
void CloseOnSignals(QWidget& window) {
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char drained[16];
    while (::read(gSignalPipe[0], drained, sizeof drained) > 0) {
    }
    window.close();
  });
}

}  // namespace

int main(int argc, char** argv) {
  TM2MApplication application(argc, argv);
  // A peer that closes a connection must not end the program.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    ProjectSettings =
        std::make_unique<TProjectSettings>(SettingsFileName(CmdLineArgs(argc, argv), "m2m-client.ini"));
  } catch (const std::exception& e) {
    ShowErrorMessage(nullptr, e.what());
    return 1;
  }
  QApplication::setApplicationName("Quandor M2M Client");
  int status = 0;
  {
    TM2MDM dm(*ProjectSettings);
    TM2MForm form(dm, *ProjectSettings);
    CloseOnSignals(form);
    form.show();
    status = QApplication::exec();
    // Closing the window closed the client; the window goes before the controller.
  }
  try {
    ProjectSettings->Save();
  } catch (...) {
    // The last save at the end is done on a best-effort basis: its failure is not reported.
  }
  ProjectSettings.reset();
  return status;
}
