/*
 * Drives the program's widgets with simulated mouse and key events, and builds the settings,
 * controller and window those events act on. A test writes the settings file first, then creates
 * the window, which reads it, and connects last. Waits run the event loop, so timers and queued
 * calls go on meanwhile. A click that opens a modal window may not return until that window
 * closes, so its TModalScript must be prepared before the click.
 */
#include "GuiSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <ostream>

#include "gui/Terminal.h"

void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace gui_test {

// False means the deadline passed; nothing fails here, so callers assert on the result.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  return QTest::qWaitFor(condition, static_cast<int>(deadline.count()));
}

// For a check box x is min(8, width / 2): 8 when it is 100 wide, 5 when it is 10 wide.
void Click(QWidget* widget) {
  // A check box takes clicks on its box and its caption only, which begin at its left edge.
  const QPoint point = qobject_cast<QCheckBox*>(widget) != nullptr
                           ? QPoint(std::min(8, widget->width() / 2), widget->height() / 2)
                           : widget->rect().center();
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point);
}

void Type(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 128)
      QTest::keyClick(widget, c.toLatin1());
    else  // a key the test's keyboard has no code for, with its character
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

void TypeOver(QWidget* widget, const QString& text) {
  widget->setFocus();
  QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
  // Typing an empty text sends no key and would leave the old text selected but present.
  if (text.isEmpty())
    QTest::keyClick(widget, Qt::Key_Delete);
  else
    Type(widget, text);
}

void ClickTab(QTabBar* tabs, int index) {
  QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(index).center());
}

void Choose(QComboBox* list, const QString& item) {
  list->setFocus();
  Type(list, item);
  EXPECT_EQ(list->currentText(), item) << "the list did not take the item typed";
}

TModalScript::TModalScript() {
  connect(&Timer, &QTimer::timeout, this, &TModalScript::Tick);
  Timer.start(10);
}

TModalScript& TModalScript::AnswerMessageBox() {
  return On<QMessageBox>([this](QMessageBox& box) {
    // With no informative text the entry still ends in a line break: "handler failed" is kept as
    // "handler failed\n".
    Texts << box.text() + "\n" + box.informativeText();
    Click(box.button(QMessageBox::Ok));
  });
}

void TModalScript::Tick() {
  QWidget* window = QApplication::activeModalWidget();
  // Only the front step is tried, so a window of another kind holds back all later steps.
  if (window == nullptr || Steps.empty() || !Steps.front().Matches(window)) return;
  // Removed before it runs, so the next tick cannot start it twice. Done() thus tells that the
  // last step was scheduled, not that it has finished.
  TStep step = Steps.front();
  Steps.pop_front();
  // From the event loop, not from this timer: the step may open a modal window of its own.
  QTimer::singleShot(0, window, [step, window] { step.Act(window); });
}

void TDesktopFixture::TearDown() {
  DestroyWindow();
  TSimulatorFixture::TearDown();
}

void TDesktopFixture::WriteSettings(const std::string& clientLines, const std::string& saveLines,
                                    const std::vector<std::string>& extraParams) {
  // The caller's lines precede the zeros because the first line of a key wins: "ReceiverTimeout=5"
  // given there takes effect.
  std::string text =
      "[QX_M2M-Client]\n" + clientLines + "\nReceiverTimeout=0\nInquireLinkTimeout=0\n[QX_M2M]\n";
  for (const auto& line : extraParams) text += line + "\n";
  text += DemoClientSettings(FSimulator ? Simulator().GatewayHost() : "") + "[M2M-Save]\n" + saveLines + "\n";
  WriteWholeFile(SettingsFile(), text);
}

TM2MForm& TDesktopFixture::CreateWindow() {
  // Call DestroyWindow() before a second call: replacing Settings frees the object the earlier
  // controller and window were built on.
  Settings = std::make_unique<TProjectSettings>(SettingsFile());
  FDm = std::make_unique<TM2MDM>(*Settings);
  FForm = std::make_unique<TM2MForm>(*FDm, *Settings);
  FForm->show();
  QApplication::setActiveWindow(FForm.get());
  EXPECT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
  return *FForm;
}

void TDesktopFixture::DestroyWindow() {
  // Does nothing when no window exists, so TearDown() may follow a test's own call. The window
  // goes before the controller it was built on; Settings stays.
  if (FForm) FForm->close();
  FForm.reset();
  FDm.reset();
}

std::vector<std::string> TDesktopFixture::AppLog() {
  EXPECT_TRUE(PumpUntil([this] { return !FForm->Log1->HasPendingText(); })) << "the view never updated";
  std::vector<std::string> lines;
  for (const QString& line : FForm->Log1->toPlainText().split('\n')) {
    // Only the first ")" counts: "(t)a (b)" becomes "a (b)". A line without one is kept whole.
    const qsizetype stamp = line.indexOf(')');
    const QString text = stamp >= 0 ? line.mid(stamp + 1) : line;
    if (!text.isEmpty()) lines.push_back(text.toStdString());
  }
  return lines;
}

size_t TDesktopFixture::Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

void TDesktopFixture::Connect() {
  Click(FForm->ConnectButton);
  // A failed ASSERT leaves only this method; the calling test runs on.
  ASSERT_TRUE(FDm->M2MClient.Active()) << "the client did not open";
  // The sessions begin their wait on their own threads, and a wake-up ("Receive") reaches only
  // a session that waits: a click right after opening waits for them, not for luck.
  TQuandorM2MClient& client = FDm->M2MClient;
  ASSERT_TRUE(WaitFor([&] {
    // One lock covers both numbers compared, and is released between polls so the sessions can
    // proceed.
    std::lock_guard<std::mutex> guard(client.Lock());
    return client.CountSessions(SessionStates({ssWaiting, ssReceiving})) ==
           static_cast<int32_t>(client.Sessions().size());
  })) << "the sessions never waited";
}

bool TDesktopFixture::WaitTransmitted(std::chrono::milliseconds deadline) {
  // The controller can finish before the window has enabled Button3 again, so both are awaited.
  return PumpUntil([this] { return !FDm->Transmitting() && FForm->Button3->isEnabled(); }, deadline);
}

}  // namespace gui_test

int main(int argc, char** argv) {
  // Listing the tests at build time runs without the test environment: no display needed there either.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Widgets need the application object, so it is created before the tests run and outlives them.
  TM2MApplication application(argc, argv);
  QApplication::setApplicationName("Quandor M2M Client");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
