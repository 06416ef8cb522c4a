// m2m-client-screenshot: the desktop program's window at work, for the documentation. It starts
// like m2m-client on the settings file it is given, connects, transmits what the saved composer
// holds, polls until every copy has its final report and the loopback's echo is in the
// application log, then writes the window on the composer's tab and on the reports tab as PNG
// files and ends. The setup dialog, loaded from the same file, is pictured first.
//   m2m-client-screenshot -I:FILE OUTPUT_FOLDER [SECONDS]
// Exit status 0 when both pictures were written, 1 when the traffic did not complete in time
// (the pictures are written all the same), 2 for bad usage.
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gui/MainWindow.h"
#include "gui/SetupDialog.h"
#include "app/core/SettingsFile.h"
#include "app/core/CmdLine.h"
#include "app/ReportTracker.h"
#include "app/SessionController.h"
#include "gui/Terminal.h"

namespace {

bool TrafficComplete(TM2MDM& dm, const TM2MForm& form) {
  if (dm.Transmitting() || dm.Reports().Rows().empty() || !dm.Reports().AllFinal()) return false;
  return form.Log1->toPlainText().contains("Received:");
}

bool Save(QWidget& window, const QString& file) {
  const bool saved = window.grab().save(file, "PNG");
  std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  TM2MApplication application(argc, argv);
  const std::vector<std::string> args = CmdLineArgs(argc, argv);
  std::vector<std::string> positional;
  for (const auto& arg : args) {
    std::string value;
    if (!FindCmdLineSwitchValue({arg}, "I", value)) positional.push_back(arg);  // an absolute path too
  }
  if (positional.empty()) {
    std::fprintf(stderr, "usage: m2m-client-screenshot -I:FILE OUTPUT_FOLDER [SECONDS]\n");
    return 2;
  }
  const QString folder = QString::fromStdString(positional[0]);
  const int seconds = positional.size() > 1 ? std::atoi(positional[1].c_str()) : 30;
  ProjectSettings = std::make_unique<TProjectSettings>(SettingsFileName(args, "m2m-client.ini"));
  QApplication::setApplicationName("Quandor M2M Client");
  int status = 0;
  {
    TM2MDM dm(*ProjectSettings);
    TM2MForm form(dm, *ProjectSettings);
    form.show();
    QElapsedTimer clock;
    QTimer step;
    int stage = 0;
    QObject::connect(&step, &QTimer::timeout, &form, [&] {
      const bool late = clock.elapsed() > seconds * 1000;
      switch (stage) {
        case 0: {
          // The setup dialog as the Setup command shows it, before connecting.
          TM2MSetupDlg dialog(*ProjectSettings, &form);
          dialog.LoadSettings();
          dialog.show();
          QApplication::processEvents();
          QDir().mkpath(folder);
          if (!Save(dialog, folder + "/setup-dialog.png")) status = 1;
          dialog.close();
          clock.start();
          form.ConnectButton->click();
          stage = 1;
          break;
        }
        case 1:
          if (!dm.Active()) {
            if (late) stage = 3;
            break;
          }
          form.Button3->click();
          stage = 2;
          break;
        case 2:
          if (!TrafficComplete(dm, form) && !late) {
            form.Button2->click();  // poll for the reports now
            break;
          }
          if (late) {
            std::fprintf(stderr, "the traffic did not complete within %d s\n", seconds);
            status = 1;
          }
          stage = 3;
          break;
        case 3:
          // The uptime panel has been written and the views show everything handed to them.
          if (clock.elapsed() < 2500 || form.Log1->HasPendingText() || form.Log2->HasPendingText()) break;
          {
            QMouseEvent click(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                              Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(form.StatusBar, &click);
          }
          stage = 4;
          break;
        case 4:
          QDir().mkpath(folder);
          if (!Save(form, folder + "/main-window.png")) status = 1;
          form.TabSet1->setCurrentIndex(2);
          stage = 5;
          break;
        case 5:
          if (!Save(form, folder + "/main-window-reports.png")) status = 1;
          form.TabSet1->setCurrentIndex(0);
          step.stop();
          form.close();
          break;
      }
    });
    step.start(300);
    QApplication::exec();
  }
  ProjectSettings.reset();
  return status;
}
