#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gui/MainWindow.h"
#include "app/core/SettingsFile.h"
#include "app/SessionController.h"
#include "fixtures/SimulatorFixture.h"
#include "fixtures/TestFixtures.h"

class QAbstractButton;
class QWidget;

// Failures show the text, not its bytes.
void PrintTo(const QString& text, std::ostream* out);

namespace gui_test {

using json = nlohmann::json;

// Runs the user-interface thread's events until the condition holds or the deadline passes.
bool PumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

// A left click in the middle of a button, check box or other widget.
void Click(QWidget* widget);
// Types the text into the widget, key by key.
void Type(QWidget* widget, const QString& text);
// Selects the whole text of an edit or spin box and types the text over it.
void TypeOver(QWidget* widget, const QString& text);
// A click on that tab of a tab strip.
void ClickTab(class QTabBar* tabs, int index);
// Chooses the item of a drop-down list with the keyboard, as a user picks it.
void Choose(class QComboBox* list, const QString& item);

// Acts on the modal windows that a step of the test opens, in order: each step waits until a
// window of its kind is the active modal window, then runs (from the event loop, so that it may
// open further modal windows in turn). Message boxes are answered with OK and their texts kept.
class TModalScript : public QObject {
 public:
  TModalScript();

  template <typename TWindow>
  TModalScript& On(std::function<void(TWindow&)> action) {
    Steps.push_back({[](QWidget* w) { return qobject_cast<TWindow*>(w) != nullptr; },
                     [action](QWidget* w) { action(*qobject_cast<TWindow*>(w)); }});
    return *this;
  }
  // Presses OK of the next message box; its text and informative text join Texts.
  TModalScript& AnswerMessageBox();

  bool Done() const { return Steps.empty(); }
  QStringList Texts;

 private:
  struct TStep {
    std::function<bool(QWidget*)> Matches;
    std::function<void(QWidget*)> Act;
  };
  void Tick();
  std::deque<TStep> Steps;
  QTimer Timer;
};

// A settings file in a temporary folder, a controller and the main window on it; with a
// simulator when the test starts one. The window is shown and active.
class TDesktopFixture : public TSimulatorFixture {
 protected:
  void TearDown() override;

  // Writes the settings: "QX_M2M-Client" with the lines given (no polling, no link checks
  // unless they say otherwise), "QX_M2M" pointing at the simulator when one runs (extra
  // parameter lines go first: the first line of a key wins), then "M2M-Save" with its lines.
  void WriteSettings(const std::string& clientLines = "", const std::string& saveLines = "",
                     const std::vector<std::string>& extraParams = {});
  // Loads the settings file anew and creates the controller and the window on it.
  TM2MForm& CreateWindow();
  // Destroys the window and the controller, as the program does when it ends.
  void DestroyWindow();

  TM2MForm& Form() { return *FForm; }
  TM2MDM& Dm() { return *FDm; }
  std::string SettingsFile() const { return Dir.File("m2m-client.ini"); }

  // The application log as its view shows it, time stamps cut off (everything up to the first
  // ")"), once the view has shown everything handed to it.
  std::vector<std::string> AppLog();
  bool AppLogHas(const std::string& line) { return Count(AppLog(), line) > 0; }
  static size_t Count(const std::vector<std::string>& lines, const std::string& line);

  // Connects with the Connect button and waits for the client to be open.
  void Connect();
  // Waits until the transmission the window started has ended.
  bool WaitTransmitted(std::chrono::milliseconds deadline = std::chrono::seconds(20));


  TTempDir Dir;
  std::unique_ptr<TProjectSettings> Settings;
  std::unique_ptr<TM2MDM> FDm;
  std::unique_ptr<TM2MForm> FForm;
};

}  // namespace gui_test
