#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace m2msim {

enum class TSimAuth { None, Basic, Hash };

// One application client the simulated gateway knows.
struct TSimClient {
  std::string Id;
  TSimAuth Auth = TSimAuth::None;
  std::string BasicPassword;
  std::string HashKey;
  std::string Number = "1234";
  bool Cram = false;
  std::string CramId;
  std::string CramKey;
  double CramExpiration = 60;  // seconds a challenge may stay unused
};

struct TSimConfig {
  std::string Id = "GATEWAY";
  std::string Receiver = "/m2m/receiver";
  std::string Sender = "/m2m/sender";
  std::string Confirmer = "/m2m/confirmer";
  std::string Loopback = "999";
  std::string Undeliverable;  // recipient whose submits always fail; empty: none
  double Redelivery = 30;     // seconds before an unconfirmed request is queued again
  std::string DefaultClient;
  std::string NamespaceHost = "m2m.example.com";
  int Threads = 64;  // worker threads of the gateway listener, one per open connection
  std::vector<TSimClient> Clients;

  const TSimClient* FindClient(const std::string& id) const;
  const TSimClient* FindCramClient(const std::string& cramId) const;
  const TSimClient* Default() const { return FindClient(DefaultClient); }
  std::string M2MNamespace() const { return "http://" + NamespaceHost + "/public/m2m-framework.xs"; }
  std::string PingNamespace() const { return "http://" + NamespaceHost + "/public/ping.xs"; }
  std::string SmsNamespace() const { return "http://" + NamespaceHost + "/public/sms.xs"; }
};

class ESimConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the ini text; unknown sections or keys and bad values raise ESimConfigError naming the line.
TSimConfig ParseSimConfig(const std::string& text);
TSimConfig LoadSimConfig(const std::string& fileName);

// The configuration used without a file: client "APP1", no authentication, no CRAM.
TSimConfig DemoSimConfig();

// "secret|hashkey": basic password before the first bar, hash key after it; no bar: both.
void SplitPassword(const std::string& value, std::string& basic, std::string& hash);

}  // namespace m2msim
