/*
 * Turns the client's text parameters into the settings the exchange and the HTTP clients work
 * from. An unusable HOST raises nothing here: it only leaves HostDefined false, and M2MAddress
 * raises on that when an exchange starts.
 */
#include "transport/TransportSettings.h"

#include "components/Convert.h"

// Indexed by TM2MEndpoint, so the order must match that enum: FromParams builds each parameter
// name and fills Mappings by the same index.
const char* const M2MEndpointNames[3] = {"RECEIVER", "SENDER", "CONFIRMER"};
const char* const SSLVerifyModeNames[2] = {"none", "verify-peer"};

bool ParseHostPort(std::string_view text, std::string& host, int32_t& port) {
  // Without a ";" find gives npos and the whole text stays.
  text = text.substr(0, text.find(';'));
  const size_t colon = text.find(':');
  host = std::string(TrimControls(text.substr(0, colon)));
  const std::string_view portText =
      colon == std::string_view::npos ? std::string_view() : TrimControls(text.substr(colon + 1));
  port = portText.empty() ? 0 : StrToIntDef(portText, -1);
  return !host.empty() && port >= 0;
}

TM2MTransportSettings TM2MTransportSettings::FromParams(const TStringList& params) {
  TM2MTransportSettings s;
  s.HostDefined = ParseHostPort(ParamValue(params, "HOST"), s.Host, s.Port);
  for (int endpoint = 0; endpoint < 3; ++endpoint) {
    std::string mapping = ParamValue(params, std::string(M2MEndpointNames[endpoint]) + "_MAPPING");
    // The empty test must come first, since front() needs a character; "m2m" becomes "/m2m", and
    // an empty mapping "/".
    if (mapping.empty() || mapping.front() != '/') mapping = "/" + mapping;
    s.Mappings[endpoint] = std::move(mapping);
  }
  s.SslMethod = ParamInteger(params, "SSL_METHOD", 0);
  s.SslCrt = ParamValue(params, "SSL_CRT");
  s.SslKey = ParamValue(params, "SSL_KEY");
  s.SslRootCrt = ParamValue(params, "SSL_ROOT_CRT");
  // 257 still verifies, as 257 & 0xFF is 1; 256 does not.
  s.VerifyPeer = (ParamInteger(params, "SSL_VERIFY_MODE", 0) & 0xFF) == 1;
  s.VerifyDepth = ParamInteger(params, "SSL_VERIFY_DEPTH", 2);
  s.GetRequestTimeout = ParamInteger(params, "GET_REQUEST_TIMEOUT", 0);
  s.PostRequestTimeout = ParamInteger(params, "POST_REQUEST_TIMEOUT", 0);
  s.ConnectTimeout = ParamInteger(params, "CONNECT_TIMEOUT", 10);
  s.RequestDeadline = ParamInteger(params, "REQUEST_DEADLINE", 60);
  s.ResponseSizeLimit = ParamInteger(params, "RESPONSE_SIZE_LIMIT", 1 << 20);
  // Unlike the time-outs, 0 does not lift this limit.
  if (s.ResponseSizeLimit <= 0) s.ResponseSizeLimit = 1 << 20;
  s.CramAlgorithm = ParamInteger(params, "CRAM_ALG", 0);
  s.CramId = ParamValue(params, "CRAM_ID");
  s.CramKey = ParamValue(params, "CRAM_KEY");
  s.CramChallengeExpiration = ParamInteger(params, "CRAM_CHALLENGE_EXPIRATION", 0);
  return s;
}
