/*
 * Drives a session controller from a test by writing its settings file, building it over recording
 * views and turning Qt's events by hand until an awaited result shows. WriteSettings must come
 * before CreateController, which dereferences Settings. Log text is gathered under a lock and
 * split into lines only when read.
 */
#include "ControllerSupport.h"

#include <QCoreApplication>
#include <QThread>

namespace controller_test {

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    // Asks once more at the deadline, so a condition met since the loop's own test still counts.
    if (std::chrono::steady_clock::now() >= end) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

void Pump(std::chrono::milliseconds duration) {
  PumpUntil([] { return false; }, duration);
}

void TRecordingView::AddLine(const std::string& aText) {
  std::lock_guard<std::mutex> guard(Lock);
  Text += aText + "\r\n";
}

void TRecordingView::AddChars(const std::string& aText) {
  std::lock_guard<std::mutex> guard(Lock);
  Text += aText;
}

std::vector<std::string> TRecordingView::Lines(bool cutStamps) const {
  std::lock_guard<std::mutex> guard(Lock);
  std::vector<std::string> lines;
  size_t start = 0;
  // Text after the last line break is held back: "a\r\nb" yields only "a".
  for (size_t end; (end = Text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = Text.substr(start, end - start);
    if (cutStamps) {
      const size_t stamp = line.find(')');
      if (stamp != std::string::npos) line = line.substr(stamp + 1);
    }
    // Also drops a line that held nothing but its stamp.
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool TRecordingView::Has(const std::string& line) const {
  for (const auto& l : Lines())
    if (l == line) return true;
  return false;
}

void TControllerFixture::TearDown() {
  FDm.reset();
  TSimulatorFixture::TearDown();
}

void TControllerFixture::WriteSettings(const std::string& clientLines, const TStringList& extraParams) {
  std::string text = "[QX_M2M-Client]\n" + clientLines + "\n[QX_M2M]\n";
  for (const auto& line : extraParams) text += line + "\n";
  text += DemoClientSettings(Simulator().GatewayHost());
  WriteWholeFile(Dir.File("m2m-client.ini"), text);
  Settings = std::make_unique<TProjectSettings>(Dir.File("m2m-client.ini"));
}

TM2MDM& TControllerFixture::CreateController() {
  // A former controller is destroyed only after the new one is built, so a test of a restart
  // resets FDm first.
  FDm = std::make_unique<TM2MDM>(*Settings);
  FDm->Logger.Terminal = &AppView;
  FDm->HTTPLogger.Terminal = &ClientView;
  FDm->SetFrontEnd(&FrontEnd);
  return *FDm;
}

}  // namespace controller_test

int main(int argc, char** argv) {
  // Qt's event processing needs the application object, so it outlives every test.
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
