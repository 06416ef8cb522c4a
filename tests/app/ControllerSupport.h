#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/SessionController.h"
#include "fixtures/SimulatorFixture.h"
#include "fixtures/TestFixtures.h"

namespace controller_test {

using json = nlohmann::json;

// Runs Qt's events until the condition holds or the deadline passes.
bool PumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));
// Runs Qt's events for a while.
void Pump(std::chrono::milliseconds duration);

// Collects what a logger hands its view, split into lines.
class TRecordingView : public TTerminalSink {
 public:
  void AddLine(const std::string& aText) override;
  void AddChars(const std::string& aText) override;
  // The whole lines so far, time stamps cut off (everything up to the first ")").
  std::vector<std::string> Lines(bool cutStamps = true) const;
  bool Has(const std::string& line) const;

 private:
  mutable std::mutex Lock;
  std::string Text;
};

// A front end that records what the controller tells it.
class TRecordingFrontEnd : public TM2MFrontEnd {
 public:
  void UpdateButtons() override { ++ButtonUpdates; }
  void SetStatusText(int aPanel, const std::string& aText) override { Status[aPanel] = aText; }
  TAutoReplySettings AutoReplySnapshot() const override {
    std::lock_guard<std::mutex> guard(Lock);
    return AutoReply;
  }
  void SetAutoReply(const TAutoReplySettings& settings) {
    std::lock_guard<std::mutex> guard(Lock);
    AutoReply = settings;
  }
  void TransmitProgress(int aSent, int) override { Progress = aSent; }
  void TransmitFinished(int aSent, int, bool aFailed, const std::string&) override {
    Finished = true;
    Sent = aSent;
    Failed = aFailed;
  }
  void PingSent(const std::string& aId, bool aFailed, const std::string&) override {
    PingId = aId;
    PingFailed = aFailed;
  }
  void PingAnswered(const std::string& aToRef, const std::string&, int) override { AnsweredRef = aToRef; }
  void ReportsChanged() override { ++ReportChanges; }
  void ReportReceived(const TM2MStatusReport& aReport) override { ReceivedReports.push_back(aReport); }
  void MessageReceived(const TM2MIncomingMessage& aMessage) override { Messages.push_back(aMessage); }

  int ButtonUpdates = 0;
  std::string Status[2];
  int Progress = 0, Sent = 0;
  bool Finished = false, Failed = false;
  std::string PingId, AnsweredRef;
  bool PingFailed = false;
  int ReportChanges = 0;
  std::vector<TM2MStatusReport> ReceivedReports;
  std::vector<TM2MIncomingMessage> Messages;

 private:
  mutable std::mutex Lock;
  TAutoReplySettings AutoReply;
};

// A simulator, a settings file pointing at it and a controller with a recording front end and
// recording views of both logs.
class TControllerFixture : public TSimulatorFixture {
 protected:
  void TearDown() override;
  // The settings: the client section's lines, then the parameters, which point at the
  // simulator unless overridden by the extra lines (listed first, the first line wins).
  void WriteSettings(const std::string& clientLines, const TStringList& extraParams = {});
  TM2MDM& CreateController();
  TM2MDM& Dm() { return *FDm; }

  TTempDir Dir;
  std::unique_ptr<TProjectSettings> Settings;
  TRecordingFrontEnd FrontEnd;
  TRecordingView AppView, ClientView;
  std::unique_ptr<TM2MDM> FDm;
};

}  // namespace controller_test
