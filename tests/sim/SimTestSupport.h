#pragma once

#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string>

#include "fixtures/SimulatorFixture.h"

inline const std::string kM2MNs = "http://m2m.example.com/public/m2m-framework.xs";
inline const std::string kSmsNs = "http://m2m.example.com/public/sms.xs";
inline const std::string kPingNs = "http://m2m.example.com/public/ping.xs";

struct TReply {
  int Status = 0;  // 0: no HTTP answer at all
  std::string Body;
  httplib::Headers Headers;
  std::string Header(const std::string& name) const {
    auto found = Headers.find(name);
    return found == Headers.end() ? "" : found->second;
  }
};

// A keep-alive HTTP client for one listener of the simulator.
class TSimHttp {
 public:
  explicit TSimHttp(int port);
  TReply Get(const std::string& path, const httplib::Headers& headers = {});
  TReply Post(const std::string& path, const std::string& body, const httplib::Headers& headers = {});
  nlohmann::json Json(const std::string& path);
  TReply PostJson(const std::string& path, const nlohmann::json& body);

 private:
  std::unique_ptr<httplib::Client> FClient;
};

// A suite with a simulator of the given configuration and a client for each of its listeners.
class TSimSuite : public TSimulatorFixture {
 protected:
  void StartWith(const std::string& config) {
    StartSimulator(config);
    Gateway = std::make_unique<TSimHttp>(Simulator().GatewayPort());
    Admin = std::make_unique<TSimHttp>(Simulator().AdminPort());
  }
  TReply Poll(int session = 1) { return Gateway->Get("/m2m/sender?session=" + std::to_string(session)); }
  TReply Confirm(int session = 1) {
    return Gateway->Get("/m2m/confirmer?session=" + std::to_string(session));
  }

  std::unique_ptr<TSimHttp> Gateway;
  std::unique_ptr<TSimHttp> Admin;
};

// A request as a client writes it: declaration, root, auth block and one payload.
std::string ClientDocument(const std::string& fromClient, const std::string& fromId,
                           const std::string& authType, const std::string& authContent,
                           const std::string& payload, const std::string& toClient = "",
                           const std::string& toRef = "");
std::string SmsAction(const std::string& inner);
std::string TextSubmit(const std::string& text, const std::string& recipients,
                       const std::string& reports = "none");

// Base64 of HMAC-SHA1, computed here independently of the simulator.
std::string HmacBase64(const std::string& message, const std::string& key);

// A delivered document read with a standard XML reader.
struct TDelivered {
  pugi::xml_document Doc;
  pugi::xml_node Root() const { return Doc.child("m2m:request"); }
  pugi::xml_node Payload() const { return Root().first_child().next_sibling(); }
  std::string Attr(const char* name) const { return Root().attribute(name).value(); }
};
// False when the body is not a well-formed document.
bool ReadDelivered(const std::string& body, TDelivered& delivered);
