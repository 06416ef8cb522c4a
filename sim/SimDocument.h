#pragma once

#include <ctime>
#include <memory>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimConfig.h"

namespace m2msim {

// A request the gateway refuses: the HTTP status to answer and the reason for the log.
class ESimRefused : public std::runtime_error {
 public:
  ESimRefused(int status, const std::string& reason) : std::runtime_error(reason), Status(status) {}
  int Status;
};

struct TSimEnvelope {
  std::string FromClient;
  std::string FromId;
  std::string ToClient;
  std::string ToRef;
  std::time_t Timestamp = 0;
};

// The whole document for the addressee: declaration, root, auth block by the addressee's method,
// the payload element "<prefix>:<action|result>" with its namespace and the given inner markup.
std::string WriteDocument(const TSimConfig& config, const TSimClient& addressee, const TSimEnvelope& envelope,
                          const std::string& prefix, bool action, const std::string& inner);

struct TSimMO {
  std::string Msisdn;
  std::string Dest;
  bool Binary = false;
  std::string Text;  // UTF-8, text messages
  std::string Udh;   // octets of the user data header, binary messages
  std::string Body;  // octets after the header, binary messages
  int Dcs = 0;
  int Pid = 0;
  std::string Imsi;
  std::string MscAddr;
};

struct TSimHop {
  bool Echo = false;
  std::string Name;
  std::string Timestamp;
};

std::string MOInner(const TSimMO& mo);
std::string ReportInner(const std::string& msisdn, const std::string& status, const std::string& text);
std::string PingInner(const std::vector<TSimHop>& hops);

extern const char* const kReportNames[5];
extern const char* const kStatusNames[7];
extern const char* const kValidityNames[13];

struct TSimSubmit {
  std::string Reports = "none";
  std::string Suffix;
  std::string ValidityPeriod = "default";
  bool SameReplyPath = false;
  int Pid = 0;
  std::string Category;
  bool Binary = false;
  std::string Text;
  std::string Udh;
  std::string Body;
  int Dcs = 0;
  std::vector<std::string> Recipients;
  std::vector<std::string> Sources;
};

// A document a client posted, read by a standard XML reader and checked as the gateway checks it.
struct TSimIncoming {
  std::unique_ptr<pugi::xml_document> Doc;
  std::string FromClient, FromId, ToClient, ToRef, Timestamp;
  std::string AuthType, AuthText;
  pugi::xml_node Payload;
  std::string Kind;  // "ping:action", "ping:result" or "sms:out"
  bool Action = false;

  std::string PayloadXml() const;
  TSimSubmit Submit() const;          // Kind "sms:out"
  std::vector<TSimHop> Hops() const;  // Kind "ping:..."
};

// Raises ESimRefused 400 for anything that is not one well-formed request of a known kind.
TSimIncoming ReadIncoming(const std::string& body, const TSimConfig& config);
// Raises ESimRefused 401 when the auth block does not match the client's method and password.
void CheckAuth(const TSimIncoming& incoming, const TSimClient& client);

bool IsValidUtf8(const std::string& text);

}  // namespace m2msim
