// m2m-client: the desktop program. Its settings file is m2m-client.ini beside it unless the
// command line names another ("-I:FILE" or "/I:FILE").
#include <exception>
#include <memory>

#include "gui/MainWindow.h"
#include "app/TerminationSignals.h"
#include "app/core/SettingsFile.h"
#include "app/core/CmdLine.h"
#include "app/SessionController.h"

int main(int argc, char** argv) {
  TM2MApplication application(argc, argv);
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
    // SIGINT and SIGTERM close the window as the user would: the client closes, the settings
    // are saved.
    WatchTerminationSignals(form, [&form] { form.close(); });
    form.show();
    status = QApplication::exec();
    // Closing the window closed the client; the window goes before the controller.
  }
  try {
    // Only what changed is written: an untouched file stays as the operator wrote it.
    ProjectSettings->SaveIfModified();
  } catch (...) {
    // The last save at the end is done on a best-effort basis: its failure is not reported.
  }
  ProjectSettings.reset();
  return status;
}
