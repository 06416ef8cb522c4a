#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "components/Params.h"

// The gateway's three endpoints, by their role: the receiver takes the client's requests, the
// sender hands out the gateway's, the confirmer takes the confirmations.
enum TM2MEndpoint : uint8_t { RECEIVER = 0, SENDER = 1, CONFIRMER = 2 };
extern const char* const M2MEndpointNames[3];
// Names of the "SSL_VERIFY_MODE" values by index: 0 no verification, 1 the gateway's certificate
// and host name are verified.
extern const char* const SSLVerifyModeNames[2];

// Splits "host:port" with everything after a ";" dropped; host and port trimmed, an empty
// port is 0, a port that is not an integer -1. True when the host is not empty and the port is
// 0 or more.
bool ParseHostPort(std::string_view text, std::string& host, int32_t& port);

// What the HTTP exchange and the HTTP clients need of the client's parameters, read once when
// the client opens (the parameters cannot change while it is open).
struct TM2MTransportSettings {
  // "HOST": usable when HostDefined; the exchange raises "No host defined" otherwise.
  bool HostDefined = false;
  std::string Host;
  int32_t Port = 0;
  // "RECEIVER_MAPPING", "SENDER_MAPPING", "CONFIRMER_MAPPING", each with a leading "/".
  std::string Mappings[3];
  // "SSL_METHOD": 0 plain HTTP; anything else HTTPS (2 and 4 negotiate the highest TLS version
  // both sides have; 1 and 3, SSL 2 and 3, and any other value fail the connection).
  int32_t SslMethod = 0;
  std::string SslCrt, SslKey, SslRootCrt;
  // "SSL_VERIFY_MODE" on its lowest eight bits equal to 1: the gateway's certificate and host
  // name are verified.
  bool VerifyPeer = false;
  // "SSL_VERIFY_DEPTH": certificates deeper in the chain than this are refused.
  int32_t VerifyDepth = 2;
  // "GET_REQUEST_TIMEOUT" / "POST_REQUEST_TIMEOUT": the read time-out in seconds, 0 no limit.
  int32_t GetRequestTimeout = 0;
  int32_t PostRequestTimeout = 0;
  // "CONNECT_TIMEOUT": seconds a connection may take to open; 10 by default, 0 no limit.
  int32_t ConnectTimeout = 10;
  // "REQUEST_DEADLINE": seconds a whole exchange may take, from connecting to the last byte of
  // the answer, however the gateway trickles it; 60 by default, 0 no limit.
  int32_t RequestDeadline = 60;
  // "RESPONSE_SIZE_LIMIT": the largest answer body taken, in bytes; 1 MiB by default.
  int64_t ResponseSizeLimit = 1 << 20;
  // "CRAM_ALG", "CRAM_ID", "CRAM_KEY", "CRAM_CHALLENGE_EXPIRATION" (seconds).
  int32_t CramAlgorithm = 0;
  std::string CramId;
  std::string CramKey;
  int32_t CramChallengeExpiration = 0;

  static TM2MTransportSettings FromParams(const TStringList& params);
  // "https://" or "http://".
  const char* Scheme() const { return SslMethod != 0 ? "https://" : "http://"; }
};
