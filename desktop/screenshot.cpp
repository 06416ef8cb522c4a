// m2m-client-screenshot: the desktop program's window at work, for the documentation. It starts
// like m2m-client on the settings file it is given, at 1280x1024, connects and transmits what the
// saved composer holds. While the copies go out it pictures the Reports page; once every copy
// has its final report and the loopback's echoes are in, the composer, the Received page (with
// the first message that is not one of the echoes selected) and the window at its minimum size.
// The setup dialog, loaded from the same file, is pictured first. Then the window starts again on
// the same message store and pictures the Reports page and the Received page with a search.
//   m2m-client-screenshot -I:FILE OUTPUT_FOLDER [SECONDS]
// Exit status 0 when every picture was written, 1 when the traffic did not complete in time
// (the pictures are written all the same), 2 for bad usage.
#include <QDir>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/ReportTracker.h"
#include "app/SessionController.h"
#include "app/core/CmdLine.h"
#include "app/core/SettingsFile.h"
#include "gui/MainWindow.h"
#include "gui/SetupDialog.h"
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

// Selects the first row of the Received page that did not come from the number the copies went
// to, so that the pane shows a message of its own.
void SelectForeignMessage(TM2MForm& form) {
  const QAbstractItemModel* model = form.ReceivedView->model();
  const QString echoes = form.MSISDN->text().trimmed();
  for (int r = 0; r < model->rowCount(); ++r) {
    const QString originator = model->index(r, 1).data().toString();
    if (originator.isEmpty() || originator == echoes) continue;
    form.ReceivedView->selectRow(r);
    form.ReceivedView->scrollTo(model->index(r, 0));
    return;
  }
}

// The window where and as large as every picture shows it.
void ShowForPictures(TM2MForm& form) {
  form.resize(1280, 1024);
  form.move(0, 0);
  form.show();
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
    ShowForPictures(form);
    QElapsedTimer clock;
    QTimer step;
    int stage = 0;
    const auto save = [&](QWidget& window, const char* name) {
      QDir().mkpath(folder);
      if (!Save(window, folder + "/" + name)) status = 1;
    };
    QObject::connect(&step, &QTimer::timeout, &form, [&] {
      const bool late = clock.elapsed() > seconds * 1000;
      switch (stage) {
        case 0: {
          // The setup dialog as the Setup command shows it, before connecting.
          TM2MSetupDlg dialog(*ProjectSettings, &form);
          dialog.LoadSettings();
          dialog.show();
          QApplication::processEvents();
          save(dialog, "setup-dialog.png");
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
          form.TabSet1->setCurrentIndex(TM2MForm::pgReports);
          form.Button3->click();
          stage = 2;
          break;
        case 2: {
          // The Reports page while the copies go out: from a third of them on.
          const QString progress = form.TransmitStatus->text();
          const int sent = progress.startsWith("copy ") ? progress.section(' ', 1, 1).toInt() : 0;
          if (dm.Transmitting() && sent * 3 < form.MassNumber->value() && !late) break;
          save(form, "main-window-reports.png");
          stage = 3;
          break;
        }
        case 3:
          if (!TrafficComplete(dm, form) && !late) {
            form.Button2->click();  // poll for the reports now
            break;
          }
          if (late) {
            std::fprintf(stderr, "the traffic did not complete within %d s\n", seconds);
            status = 1;
          }
          stage = 4;
          break;
        case 4:
          // The uptime panel has been written and the views show everything handed to them.
          if (clock.elapsed() < 2500 || form.Log1->HasPendingText() || form.Log2->HasPendingText()) break;
          {
            QMouseEvent click(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                              Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(form.StatusBar, &click);
          }
          form.TabSet1->setCurrentIndex(TM2MForm::pgSMS);
          stage = 5;
          break;
        case 5:
          save(form, "main-window.png");
          form.TabSet1->setCurrentIndex(TM2MForm::pgReceived);
          SelectForeignMessage(form);
          stage = 6;
          break;
        case 6:
          save(form, "main-window-received.png");
          form.TabSet1->setCurrentIndex(TM2MForm::pgSMS);
          form.resize(form.minimumSize());
          stage = 7;
          break;
        case 7:
          save(form, "main-window-minimum.png");
          step.stop();
          form.close();
          break;
      }
    });
    step.start(300);
    QApplication::exec();
  }
  {
    // A second start on the same message store: the pages show the run before, the Reports page
    // its copies with their states, the Received page what a search finds.
    TM2MDM dm(*ProjectSettings);
    TM2MForm form(dm, *ProjectSettings);
    ShowForPictures(form);
    QElapsedTimer clock;
    clock.start();
    QTimer step;
    int stage = 0;
    QObject::connect(&step, &QTimer::timeout, &form, [&] {
      if (form.HistoryLoading() && clock.elapsed() < seconds * 1000) return;
      QDir().mkpath(folder);
      switch (stage++) {
        case 0:
          form.TabSet1->setCurrentIndex(TM2MForm::pgReports);
          break;
        case 1:
          if (!Save(form, folder + "/main-window-history-reports.png")) status = 1;
          form.TabSet1->setCurrentIndex(TM2MForm::pgReceived);
          form.ReceivedSearch->setText("Привет");
          break;
        case 2:
          SelectForeignMessage(form);
          break;
        default:
          if (!Save(form, folder + "/main-window-history.png")) status = 1;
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
