/*
 * Runs a real client against a simulated gateway and collects what both sides saw, so that tests
 * can compare them. OpenClient wires the client's handlers to copy requests and notices into
 * lists, which the test thread reads through locked accessors. Other helpers queue messages and
 * read delivery records over the simulator's admin interface, or search the recorded log. A test
 * starts the simulator before it opens the client, because the parameters need the gateway's host.
 */
#include "IntegrationSupport.h"

#include <regex>

#include "components/CodePage.h"
#include "message/Ping.h"
#include "message/SMS.h"

namespace integration {

std::string SimConfig(const std::string& gatewayLines, const std::string& clientLines) {
  return "[gateway]\n" + gatewayLines + "\n[client:APP1]\n" + clientLines + "\n";
}

void TClientFixture::TearDown() {
  // The client must go before the fixture's members do: its handlers use FLock and the two lists,
  // which are declared after FClient and so would be destroyed before it.
  FClient.reset();
  TSimulatorFixture::TearDown();
}

TStringList TClientFixture::GatewayParams() const {
  return {"HOST=" + FSimulator->GatewayHost(),
          "RECEIVER_MAPPING=/m2m/receiver",
          "SENDER_MAPPING=/m2m/sender",
          "CONFIRMER_MAPPING=/m2m/confirmer",
          "AUTH_CLIENT_ID=APP1",
          "HOST_CLIENT_ID=GATEWAY",
          "SENDER_SESSION_MAX=1",
          "GET_REQUEST_TIMEOUT=10",
          "POST_REQUEST_TIMEOUT=10"};
}

TQuandorM2MClient& TClientFixture::OpenClient(const TStringList& extra, uint32_t receiverTimeoutMs) {
  // A second call replaces the former client, but FLog, FProcessed and FNotices are kept, so
  // counts run on across both clients.
  FClient = std::make_unique<TQuandorM2MClient>();
  TStringList params = extra;
  const TStringList base = GatewayParams();
  params.insert(params.end(), base.begin(), base.end());
  FClient->SetParams(params);
  FClient->Logger = &FLog;
  FClient->SetReceiverTimeout(receiverTimeoutMs);
  FClient->OnProcessM2MRequest = [this](TQuandorM2MClient&, TQuandorM2MPlugin& plugin) {
    TProcessed p;
    p.Action = plugin.Action;
    p.FromClient = WideToCodePage(plugin.Attribs.FromClient);
    p.FromId = WideToCodePage(plugin.Attribs.FromId);
    p.ToClient = WideToCodePage(plugin.Attribs.ToClient);
    p.ToRef = WideToCodePage(plugin.Attribs.ToRef);
    if (auto* d = dynamic_cast<TQuandorM2MSMSDeliver*>(&plugin)) {
      p.Kind = "deliver";
      p.MSISDN = d->MSISDN;
      p.Dest = d->Dest;
      p.Data = d->Data;
      p.DCS = d->DCS;
      p.PID = d->PID;
      p.UDHI = d->UDHI;
    } else if (auto* r = dynamic_cast<TQuandorM2MSMSStatusReport*>(&plugin)) {
      p.Kind = "report";
      p.MSISDN = r->MSISDN;
      p.Status = r->Status;
      p.Text = WideToCodePage(r->Text);
    } else if (auto* ping = dynamic_cast<TQuandorM2MPing*>(&plugin)) {
      p.Kind = "ping";
      p.Hops = ping->Hops.size();
    } else {
      p.Kind = "other";
    }
    // The copy is built before the lock is taken, so a test polling Processed() waits only for the
    // push.
    std::lock_guard<std::mutex> guard(FLock);
    FProcessed.push_back(std::move(p));
  };
  FClient->OnLinkNotice = [this](TQuandorM2MClient&, const std::string& text) {
    std::lock_guard<std::mutex> guard(FLock);
    FNotices.push_back(text);
  };
  FClient->Open();
  return *FClient;
}

void TClientFixture::CloseClient() {
  if (FClient) FClient->Close();
}

std::vector<TProcessed> TClientFixture::Processed() {
  std::lock_guard<std::mutex> guard(FLock);
  return FProcessed;
}

std::vector<std::string> TClientFixture::Notices() {
  std::lock_guard<std::mutex> guard(FLock);
  return FNotices;
}

void TClientFixture::ClearProcessed() {
  std::lock_guard<std::mutex> guard(FLock);
  FProcessed.clear();
}

bool TClientFixture::WaitProcessed(size_t count, std::chrono::milliseconds deadline) {
  return WaitFor([&] { return Processed().size() >= count; }, deadline);
}

std::string TClientFixture::QueueMO(const json& body) {
  return json::parse(AdminPost("/mo", body))["from_id"];
}

json TClientFixture::Delivery(const std::string& fromId) {
  for (const json& d : AdminJson("/deliveries"))
    if (d["from_id"] == fromId) return d;
  // Becomes a JSON null, on which ["confirmed"] gives null again, so a test can poll for a
  // confirmation before the record exists.
  return nullptr;
}

std::vector<std::string> TClientFixture::LogTexts(uint8_t channel) const {
  std::vector<std::string> texts;
  for (const auto& e : FLog.Entries())
    if (e.Channel == channel) texts.push_back(e.Text);
  return texts;
}

bool TClientFixture::Logged(uint8_t channel, const std::string& part) const {
  for (const auto& text : LogTexts(channel))
    if (text.find(part) != std::string::npos) return true;
  return false;
}

uint32_t TClientFixture::SessionCounter(const std::string& name) const {
  // Each matching text adds its first match: "ErrorCount: 2" in one and "ErrorCount: 3" in another
  // give 5, and no match at all gives 0.
  const std::regex counter(name + ": (\\d+)");
  uint32_t sum = 0;
  for (const auto& text : LogTexts(LogChannel::Statistics)) {
    std::smatch m;
    if (std::regex_search(text, m, counter)) sum += static_cast<uint32_t>(std::stoul(m[1]));
  }
  return sum;
}

}  // namespace integration
