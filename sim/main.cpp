// m2m-gateway-sim: the gateway side of the M2M protocol on one machine.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "SimConfig.h"
#include "SimServer.h"

namespace {

const char* const kUsage =
    "usage: m2m-gateway-sim [--config FILE] [--listen HOST:PORT] [--admin HOST:PORT] [--ports-file FILE]\n"
    "                       [--tls-cert FILE --tls-key FILE [--tls-client-ca FILE]] [--quiet]\n";

// Splits at the last colon, so "[::1]:8080" gives the host "[::1]", brackets included, and port
// 8080. An empty host is refused; port 0 is accepted.
bool SplitHostPort(const std::string& text, std::string& host, int& port) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string portText = text.substr(colon + 1);
  // Five digits at most keep std::stoi from overflowing: 99999 still converts and is then refused
  // by the range check. By that point host and port are already overwritten, so a caller must not
  // use them after false.
  if (portText.empty() || portText.size() > 5 ||
      portText.find_first_not_of("0123456789") != std::string::npos)
    return false;
  host = text.substr(0, colon);
  port = std::stoi(portText);
  return port <= 65535;
}

// Written beside the target and renamed, so a reader never sees half a file.
bool WritePortsFile(const std::string& name, int gateway, int admin) {
  const std::string temporary = name + ".tmp";
  {
    // The inner scope closes the stream, and so writes out its buffer, before the rename.
    std::ofstream out(temporary, std::ios::trunc);
    out << "{\"gateway\": " << gateway << ", \"admin\": " << admin << "}\n";
    if (!out) return false;
  }
  return std::rename(temporary.c_str(), name.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  m2msim::TSimOptions options;
  std::string configFile, portsFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the option and moves i onto it, so that the loop does not read the
    // value as an option of its own. A missing value ends the program with status 2, as other
    // command line and configuration errors do.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << arg << " needs a value\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--config")
      configFile = value();
    else if (arg == "--listen" || arg == "--admin") {
      const std::string text = value();
      // References to the chosen pair let one parse fill either address in place.
      auto& host = arg == "--listen" ? options.ListenHost : options.AdminHost;
      auto& port = arg == "--listen" ? options.ListenPort : options.AdminPort;
      if (!SplitHostPort(text, host, port)) {
        std::cerr << arg << ": expected HOST:PORT, got " << text << "\n";
        return 2;
      }
    } else if (arg == "--ports-file")
      portsFile = value();
    else if (arg == "--tls-cert")
      options.TlsCert = value();
    else if (arg == "--tls-key")
      options.TlsKey = value();
    else if (arg == "--tls-client-ca")
      options.TlsClientCa = value();
    else if (arg == "--quiet")
      options.Quiet = true;
    else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "unknown argument " << arg << "\n" << kUsage;
      return 2;
    }
  }

  m2msim::TSimConfig config;
  try {
    config = configFile.empty() ? m2msim::DemoSimConfig() : m2msim::LoadSimConfig(configFile);
  } catch (const m2msim::ESimConfigError& error) {
    std::cerr << "m2m-gateway-sim: " << (configFile.empty() ? "" : configFile + ": ") << error.what() << "\n";
    return 2;
  }

  // Termination signals are taken by sigwait below, not by whichever thread they hit.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the server is created, because a new thread inherits the mask of the one that
  // starts it; a thread started earlier could still be ended by the signal's default action.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the peer has closed then fails with EPIPE instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  m2msim::TSimServer server(config, options);
  try {
    server.Start();
  } catch (const std::exception& error) {
    std::cerr << "m2m-gateway-sim: " << error.what() << "\n";
    return 1;
  }
  const bool tls = !options.TlsCert.empty();
  // The port numbers come from the started server, not from the options.
  std::printf("gateway %s://%s:%d\nadmin http://%s:%d\n", tls ? "https" : "http", options.ListenHost.c_str(),
              server.GatewayPort(), options.AdminHost.c_str(), server.AdminPort());
  // Into a pipe or file stdout is buffered in full, and main is about to block in sigwait: without
  // the flush a program waiting for these lines would not see them.
  std::fflush(stdout);
  if (!portsFile.empty() && !WritePortsFile(portsFile, server.GatewayPort(), server.AdminPort())) {
    std::cerr << "m2m-gateway-sim: cannot write " << portsFile << ": " << std::strerror(errno) << "\n";
    return 1;
  }

  int received = 0;
  // Main sleeps here until SIGINT or SIGTERM is pending; both lead to the same exit with status 0.
  sigwait(&signals, &received);
  // Idle keep-alive connections would hold a graceful stop for their whole time-out; the
  // simulator keeps nothing worth saving, so it ends at once.
  std::fflush(stdout);
  // _Exit runs no destructors or exit handlers, so the server is not torn down, and it need not
  // flush stdio, hence the flush before it.
  std::_Exit(0);
}
