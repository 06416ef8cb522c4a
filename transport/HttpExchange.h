#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/Errors.h"
#include "message/M2MRequest.h"
#include "components/Logger.h"
#include "transport/HttpClientData.h"
#include "transport/TransportSettings.h"

enum TM2MVerb : uint8_t { VERB_GET = 0, VERB_POST = 1 };

// The gateway answered the request with a final status other than 200: "Request not
// considered \"%d %s\"". Status tells which, so that a caller can tell a refusal (401) apart.
class ERequestNotConsidered : public EQuandorM2MError {
 public:
  ERequestNotConsidered(int status, const std::string& message) : EQuandorM2MError(message), Status(status) {}
  int Status;
};

// What an HTTP exchange needs of the client it runs for.
class TM2MExchangeOwner {
 public:
  // Raises EConnectError "Connection is inactive" unless the client is open or opening.
  virtual void CheckExchangeAllowed() const = 0;
  // Counting of the exchanges in progress; DecBusy follows every IncBusy.
  virtual void IncBusy() = 0;
  virtual void DecBusy() = 0;
  // One text of the exchange on its channel; may raise, the exchange swallows it.
  virtual void LogExchangeText(uint8_t aChannel, const std::string& aText) = 0;
  // The texts of one direction of an exchange (the request's line, headers and body; the
  // answer's), in order, so that they can reach a file in one write; by default one by one.
  virtual void LogExchangeTexts(const std::vector<TLogRecord>& aRecords) {
    for (const TLogRecord& record : aRecords) LogExchangeText(record.Channel, record.Text);
  }
  // Whether the texts of an exchange go anywhere; when not, they are not even built.
  virtual bool LogsExchanges() const { return true; }
  // The HTTP client completed a request: the gateway is alive.
  virtual void ExchangeCompleted() = 0;

 protected:
  ~TM2MExchangeOwner() = default;
};

// The address of an endpoint without the scheme: host ":" port, the mapping, and
// "session=<id>" when the holder has a session id. Raises EQuandorM2MError "No host defined"
// when the HOST parameter is unusable.
std::string M2MAddress(const TM2MTransportSettings& settings, TM2MEndpoint endpoint,
                       const std::string& sessionId);

// One exchange with the gateway through the holder: the URL of the endpoint, the fixed
// headers, the CRAM-SHA1 challenge and one renewal after a 401, every request and answer logged
// on the endpoint's channels. On return the status was 200 and aResponse holds the body.
// Failures of the HTTP client are logged on the error channel and raised as EHttpError with
// "HttpClient.DoRequest(<name>):" (or "HttpClient.Get(<name>,CRAM):") in front; another final
// status raises ERequestNotConsidered "Request not considered \"%d %s\"". Runs on the caller's
// thread and holds the holder's lock throughout.
void DoRequest(TM2MExchangeOwner& aOwner, TM2MEndpoint aEndpoint, TQuandorM2MHttpClientData& aData,
               std::string& aResponse, const std::string* aRequest, TM2MVerb aVerb);

// A header block as it may be logged: the value of every "X-Auth-Challenge" line (the client's
// CRAM answer, which a reader of the log could send again) replaced by a mask.
std::string MaskSecretHeaders(std::string_view block);
