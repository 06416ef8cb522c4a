/*
 * Declares the simulator's server: its options, its start error and the class that ties
 * configuration, shared state and CRAM challenges to two HTTP listeners. The owner constructs it,
 * calls Start once, reads the ports and lets Stop or the destructor end it. Handlers run on
 * httplib's worker threads, so they share the configuration as constants and leave the locking of
 * queues and records to TSimState.
 */
#pragma once

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "SimConfig.h"
#include "SimCram.h"
#include "SimDocument.h"
#include "SimState.h"

namespace m2msim {

struct TSimOptions {
  std::string ListenHost = "127.0.0.1";
  // With 0 the system picks a free port, which GatewayPort reports after Start.
  int ListenPort = 0;
  std::string AdminHost = "127.0.0.1";
  int AdminPort = 0;
  std::string TlsCert;
  std::string TlsKey;
  std::string TlsClientCa;  // set: clients must show a certificate issued by it
  bool Quiet = false;
};

// Raised for options that do not fit together, TLS files that cannot be used or a port that cannot
// be bound.
class ESimStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The gateway listener (the three mappings) and the admin listener, each on its own thread.
class TSimServer {
 public:
  TSimServer(TSimConfig config, TSimOptions options);
  ~TSimServer();
  // The listener threads and the route handlers hold the object's address, so it must not be
  // copied.
  TSimServer(const TSimServer&) = delete;
  TSimServer& operator=(const TSimServer&) = delete;

  // Binds both listeners (port 0 picks a free port) and starts serving; raises ESimStartError.
  void Start();
  void Stop();
  // Zero until Start has bound the listener.
  int GatewayPort() const { return FGatewayPort; }
  int AdminPort() const { return FAdminPort; }

 private:
  void SetUpGateway();
  void SetUpAdmin();
  static bool ReadBody(const httplib::ContentReader& reader, size_t limit, std::string& body,
                       httplib::Response& res);
  void HandleGateway(const httplib::Request& req, httplib::Response& res, const std::string& body);
  void Handle(const httplib::Request& req, httplib::Response& res, const std::string& mapping,
              const std::string& body);
  // Returns null when the request has no CRAM headers. When challengeOnly is set, the answer is
  // complete and the caller must stop.
  const TSimClient* CheckCram(const httplib::Request& req, httplib::Response& res, bool& challengeOnly);
  void Receive(const std::string& body, httplib::Response& res, const TSimClient* cramClient);
  void Submit(const TSimIncoming& in, const TSimClient& client);
  void AnswerPing(const TSimIncoming& in, const TSimClient& client);
  void PassPingOn(const TSimIncoming& in);
  void Poll(const httplib::Request& req, httplib::Response& res, const std::string& mapping,
            const TSimClient* cramClient);
  bool ApplyFault(const TSimFault& fault, httplib::Response& res);
  static void CutAnswer(httplib::Response& res);
  nlohmann::json QueueParts(const TSimClient& client, const TSimMO& whole, const nlohmann::json& how);
  std::string Queue(const TSimClient& to, const std::string& kind, const std::string& prefix, bool action,
                    const std::string& inner, const std::string& toRef);
  std::string MappingOf(const std::string& path) const;
  void LogLine(const std::string& listener, const httplib::Request& req, const httplib::Response& res);

  const TSimClient& AdminClient(const nlohmann::json& body) const;
  // Writes the note of the calling thread, so it must be called on the thread that handles the
  // request.
  static void LogNote(const std::string& reason);
  static void MarkLogged();
  void AdminMO(const std::string& body, httplib::Response& res);
  void AdminReport(const std::string& body, httplib::Response& res);
  void AdminPing(const std::string& body, httplib::Response& res);
  void AdminRaw(const std::string& body, httplib::Response& res);
  void AdminFaults(const std::string& body, httplib::Response& res);

  static constexpr size_t kMaxBody = 1024 * 1024;
  static constexpr size_t kMaxAdminBody = 4 * 1024 * 1024;

  // Must stay declared before FState, which the constructor builds from it: members are
  // initialised in the order of declaration.
  const TSimConfig FConfig;
  const TSimOptions FOptions;
  TSimState FState;
  TSimCram FCram;
  std::unique_ptr<httplib::Server> FGateway;
  std::unique_ptr<httplib::Server> FAdmin;
  std::thread FGatewayThread;
  std::thread FAdminThread;
  int FGatewayPort = 0;
  int FAdminPort = 0;
  // Keeps log lines from the threads of both listeners apart.
  std::mutex FLogLock;
};

}  // namespace m2msim
