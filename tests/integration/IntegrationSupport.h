#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "components/Params.h"
#include "engine/QuandorM2M.h"
#include "fixtures/RecordingLogger.h"
#include "fixtures/SimulatorFixture.h"
#include "fixtures/TestFixtures.h"

namespace integration {

using json = nlohmann::json;

// What the application was handed by OnProcessM2MRequest, copied out of the payload.
struct TProcessed {
  std::string Kind;  // "deliver", "report", "ping", "other"
  bool Action = false;
  std::string FromClient, FromId, ToClient, ToRef;
  std::string MSISDN, Dest, Data, Text;
  uint8_t DCS = 0, PID = 0, Status = 0;
  bool UDHI = false;
  size_t Hops = 0;
};

// A simulator and a client connected to it, the client logging into a recording logger and
// keeping what it processed.
class TClientFixture : public TSimulatorFixture {
 protected:
  void TearDown() override;

  // The parameters that point the client at the running simulator as APP1, one session.
  TStringList GatewayParams() const;
  // Creates the client with the gateway parameters, then the extra lines (which win, being
  // first), and opens it. The receiving session polls every receiverTimeoutMs.
  TQuandorM2MClient& OpenClient(const TStringList& extra = {}, uint32_t receiverTimeoutMs = 50);
  TQuandorM2MClient& Client() { return *FClient; }
  void CloseClient();

  std::vector<TProcessed> Processed();
  // What the client told the application through OnLinkNotice.
  std::vector<std::string> Notices();
  void ClearProcessed();
  bool WaitProcessed(size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10));

  // Queues an incoming SMS and returns its from_id.
  std::string QueueMO(const json& body);
  // The delivery record of a queued document, or null.
  json Delivery(const std::string& fromId);

  std::vector<TRecordingLogger::TEntry> LogEntries() const { return FLog.Entries(); }
  // Texts logged on a channel.
  std::vector<std::string> LogTexts(uint8_t channel) const;
  // True when a text on the channel contains the part.
  bool Logged(uint8_t channel, const std::string& part) const;
  // All sessions' counters, summed, once the client has closed: read from the statistics lines.
  uint32_t SessionCounter(const std::string& name) const;

  TRecordingLogger FLog;
  std::unique_ptr<TQuandorM2MClient> FClient;

 private:
  std::mutex FLock;
  std::vector<TProcessed> FProcessed;
  std::vector<std::string> FNotices;
};

// A simulator configuration: the [gateway] lines, then one [client:APP1] section with its lines.
std::string SimConfig(const std::string& gatewayLines, const std::string& clientLines);

}  // namespace integration
