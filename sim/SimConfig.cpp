/*
 * Turns ini text into a checked TSimConfig and raises ESimConfigError at the first fault.
 * ParseSimConfig keeps the current section while it walks the lines and hands each key to the
 * setter for that section. Defaults and rules that span several keys wait until the last line is
 * read, so keys may come in any order within a section. Text from a file and the demo text take
 * the same path.
 */
#include "SimConfig.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace m2msim {

namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A ";" or "#" that starts the line or follows white space opens a comment.
std::string StripComment(const std::string& line) {
  // A mark inside a word stays: "a#b" is kept whole, while "a #b" becomes "a ", which the caller
  // trims.
  for (size_t i = 0; i < line.size(); ++i) {
    if ((line[i] == ';' || line[i] == '#') && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
      return line.substr(0, i);
  }
  return line;
}

double ParseSeconds(const std::string& value, const std::string& where) {
  char* end = nullptr;
  const double seconds = std::strtod(value.c_str(), &end);
  // Empty text needs its own test, because strtod then leaves end on the terminating zero as if
  // all had been read. "30s" stops at "s" and is refused. Written as !(seconds >= 0), the test
  // also refuses NaN, and the upper limit refuses infinity.
  if (value.empty() || *end != '\0' || !(seconds >= 0) || seconds > 1e7)
    throw ESimConfigError(where + ": not a number of seconds: " + value);
  return seconds;
}

bool ParseFlag(const std::string& value, const std::string& where) {
  if (value == "1" || value == "true" || value == "yes") return true;
  if (value == "0" || value == "false" || value == "no") return false;
  throw ESimConfigError(where + ": expected 0 or 1: " + value);
}

std::string ParseMapping(const std::string& value, const std::string& where) {
  if (value.empty() || value[0] != '/' || value.find_first_of("?# ") != std::string::npos)
    throw ESimConfigError(where + ": a mapping is a path starting with \"/\": " + value);
  return value;
}

void SetGatewayKey(TSimConfig& config, const std::string& key, const std::string& value,
                   const std::string& where) {
  if (key == "id")
    config.Id = value;
  else if (key == "receiver")
    config.Receiver = ParseMapping(value, where);
  else if (key == "sender")
    config.Sender = ParseMapping(value, where);
  else if (key == "confirmer")
    config.Confirmer = ParseMapping(value, where);
  else if (key == "loopback")
    config.Loopback = value;
  else if (key == "undeliverable")
    config.Undeliverable = value;
  else if (key == "redelivery")
    config.Redelivery = ParseSeconds(value, where);
  else if (key == "default-client")
    config.DefaultClient = value;
  else if (key == "namespace-host")
    config.NamespaceHost = value;
  else if (key == "threads") {
    const int threads = std::atoi(value.c_str());
    if (threads < 2 || threads > 1024) throw ESimConfigError(where + ": threads must be 2..1024");
    config.Threads = threads;
  } else
    throw ESimConfigError(where + ": unknown key \"" + key + "\" in [gateway]");
}

// Writes into the client whose header was read last. A password without a bar fills both
// BasicPassword and HashKey, so "auth" may come before or after it.
void SetClientKey(TSimClient& client, const std::string& key, const std::string& value,
                  const std::string& where) {
  if (key == "auth") {
    if (value == "none")
      client.Auth = TSimAuth::None;
    else if (value == "basic")
      client.Auth = TSimAuth::Basic;
    else if (value == "hash")
      client.Auth = TSimAuth::Hash;
    else
      throw ESimConfigError(where + ": auth is none, basic or hash: " + value);
  } else if (key == "password")
    SplitPassword(value, client.BasicPassword, client.HashKey);
  else if (key == "number")
    client.Number = value;
  else if (key == "cram")
    client.Cram = ParseFlag(value, where);
  else if (key == "cram-id")
    client.CramId = value;
  else if (key == "cram-key")
    client.CramKey = value;
  else if (key == "cram-expiration")
    client.CramExpiration = ParseSeconds(value, where);
  else
    throw ESimConfigError(where + ": unknown key \"" + key + "\" in [client:" + client.Id + "]");
}

}  // namespace

void SplitPassword(const std::string& value, std::string& basic, std::string& hash) {
  // Only the first bar splits: "s|k|x" gives basic "s" and hash "k|x". value must not be the same
  // string as basic, which is overwritten before value is read again.
  const auto bar = value.find('|');
  basic = bar == std::string::npos ? value : value.substr(0, bar);
  hash = bar == std::string::npos ? value : value.substr(bar + 1);
}

// The pointer leads into Clients, so adding a client or destroying the config ends its validity.
// No match gives nullptr.
const TSimClient* TSimConfig::FindClient(const std::string& id) const {
  for (const auto& client : Clients)
    if (client.Id == id) return &client;
  return nullptr;
}

// Clients without CRAM are passed over even if their CramId matches. If two share an identifier,
// the first in file order wins.
const TSimClient* TSimConfig::FindCramClient(const std::string& cramId) const {
  for (const auto& client : Clients)
    if (client.Cram && client.CramId == cramId) return &client;
  return nullptr;
}

TSimConfig ParseSimConfig(const std::string& text) {
  TSimConfig config;
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  enum { kNone, kGateway, kClient } section = kNone;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::string where = "line " + std::to_string(lineNumber);
    line = Trim(StripComment(line));
    if (line.empty()) continue;
    if (line.front() == '[') {
      // A lone "[" ends here, since its last character is not "]"; size() - 2 below therefore
      // cannot wrap around.
      if (line.back() != ']') throw ESimConfigError(where + ": bad section header");
      const std::string name = Trim(line.substr(1, line.size() - 2));
      if (name == "gateway") {
        section = kGateway;
      } else if (name.rfind("client:", 0) == 0 && name.size() > 7) {
        TSimClient client;
        client.Id = name.substr(7);
        if (config.FindClient(client.Id))
          throw ESimConfigError(where + ": client listed twice: " + client.Id);
        // Stored before its keys are read, because they are written through Clients.back().
        config.Clients.push_back(client);
        section = kClient;
      } else {
        throw ESimConfigError(where + ": unknown section [" + name + "]");
      }
      continue;
    }
    // The first "=" splits, so a value may hold more of them: "cram-key=ab==" gives the value
    // "ab==".
    const auto equals = line.find('=');
    if (equals == std::string::npos) throw ESimConfigError(where + ": expected key=value");
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    if (section == kGateway)
      SetGatewayKey(config, key, value, where);
    else if (section == kClient)
      SetClientKey(config.Clients.back(), key, value, where);
    else
      throw ESimConfigError(where + ": key outside a section");
  }
  for (auto& client : config.Clients)
    if (client.CramId.empty()) client.CramId = client.Id;
  if (config.Clients.empty()) throw ESimConfigError("no [client:NAME] section");
  // front() relies on the check above that at least one client exists.
  if (config.DefaultClient.empty()) config.DefaultClient = config.Clients.front().Id;
  if (!config.Default())
    throw ESimConfigError("default-client names no configured client: " + config.DefaultClient);
  for (const auto& client : config.Clients)
    if (client.Cram && client.CramKey.empty())
      throw ESimConfigError("client " + client.Id + ": cram=1 needs a cram-key");
  return config;
}

// Binary mode leaves "\r" in place, and Trim removes it at the line ends. An empty file ends in
// the error about the missing client section.
TSimConfig LoadSimConfig(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw ESimConfigError("cannot read " + fileName);
  std::ostringstream text;
  text << in.rdbuf();
  return ParseSimConfig(text.str());
}

// Parsing fills DefaultClient and CramId with "APP1", which a bare TSimConfig would lack.
TSimConfig DemoSimConfig() {
  return ParseSimConfig("[gateway]\n[client:APP1]\nauth=none\n");
}

}  // namespace m2msim
