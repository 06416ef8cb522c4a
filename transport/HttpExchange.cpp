#include "transport/HttpExchange.h"

#include <exception>

#include "components/CodePage.h"
#include "components/Convert.h"
#include "components/DateTime.h"
#include "components/Errors.h"
#include "components/Format.h"
#include "message/M2MXML.h"
#include "transport/CRAM.h"

namespace {

constexpr const char* kProtocolVersion = "1.1";
constexpr const char* kVerbNames[2] = {"GET", "POST"};
constexpr uint8_t kRequestLine = 9, kRequestHeaders = 17, kRequestBody = 1;
constexpr uint8_t kStatusLine = 10, kResponseHeaders = 18, kResponseBody = 2, kError = 3;

class TBusyScope {
 public:
  explicit TBusyScope(TM2MExchangeOwner& owner) : Owner(owner) { Owner.IncBusy(); }
  ~TBusyScope() { Owner.DecBusy(); }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  TM2MExchangeOwner& Owner;
};

// One exchange in progress: its channels and its logging, which never stops the exchange. The
// texts of one direction are gathered and handed over together: the request's once it has gone
// out, before the answer is waited for (so that a crash while waiting still leaves it in the
// log), the answer's once it is complete.
class TExchangeLog {
 public:
  TExchangeLog(TM2MExchangeOwner& owner, TM2MEndpoint endpoint, const std::string& clientName)
      : Owner(owner),
        Base(static_cast<uint8_t>((endpoint + 1) * 32)),
        ClientName(clientName),
        FEnabled(owner.LogsExchanges()) {
    // A direction has at most four texts: its line, headers, body and an error.
    if (FEnabled) Pending.reserve(4);
  }
  ~TExchangeLog() { Flush(); }
  TExchangeLog(const TExchangeLog&) = delete;
  TExchangeLog& operator=(const TExchangeLog&) = delete;

  // Every text of the exchange passes here, so that no header block or body is logged with its
  // secrets; the texts are gathered and handed over together by Flush.
  void Text(uint8_t kind, const std::string& text) {
    if (!FEnabled) return;
    Pending.push_back({static_cast<uint8_t>(Base + kind), Loggable(kind, text)});
  }
  // Hands the gathered texts to the owner.
  void Flush() noexcept {
    if (Pending.empty()) return;
    try {
      Owner.LogExchangeTexts(Pending);
    } catch (...) {
      // A failing log hook costs only its texts.
    }
    Pending.clear();
  }
  static std::string Loggable(uint8_t kind, const std::string& text) {
    if (kind == kRequestHeaders || kind == kResponseHeaders) return MaskSecretHeaders(text);
    if (kind == kRequestBody || kind == kResponseBody)
      return BoundedBody(MaskBasicPassword(text), text.size());
    return text;
  }
  // A masked body no longer than kLoggedBodyLimit, so that an answer the size of the whole
  // response limit does not become one huge log record. Masked first: a prefix could cut a
  // password from the end of its element.
  static std::string BoundedBody(std::string masked, size_t fullSize) {
    static constexpr size_t kLoggedBodyLimit = 64 * 1024;
    if (masked.size() <= kLoggedBodyLimit) return masked;
    masked.resize(kLoggedBodyLimit);
    return masked + Format("... (%d bytes in all)", {static_cast<int64_t>(fullSize)});
  }
  // Whether the owner takes the texts at all; a text built for it is otherwise wasted.
  bool Enabled() const { return FEnabled; }
  std::string Suffix() const {
    const std::string stamp = LogTimeStamp();
    std::string suffix;
    suffix.reserve(ClientName.size() + stamp.size() + 7);
    suffix.append("  [").append(ClientName).append(" @ ").append(stamp).append("]");
    return suffix;
  }

  // The answer, whether the request succeeded or failed, when a status line arrived.
  void Response(const THttpResponse& response, bool bodyAlsoWhenEmpty) {
    if (!FEnabled || !response.HasStatus) return;
    Text(kStatusLine, response.StatusLine + Suffix());
    Text(kResponseHeaders, HeaderBlock(response.Headers));
    if (bodyAlsoWhenEmpty || !response.Body.empty()) Text(kResponseBody, response.Body);
  }

  static std::string HeaderBlock(const TStringList& headers) {
    size_t size = 0;
    for (const std::string& line : headers) size += line.size() + 2;
    std::string block;
    block.reserve(size);
    for (const std::string& line : headers) block.append(line).append("\r\n");
    return block;
  }

 private:
  TM2MExchangeOwner& Owner;
  uint8_t Base;
  const std::string& ClientName;
  const bool FEnabled;
  std::vector<TLogRecord> Pending;
};

// "X-Debug: <address> <stamp>", the line that tells the gateway's log which request it saw.
std::string DebugHeader(const std::string& address, const std::string& stamp) {
  static constexpr std::string_view kName = "X-Debug: ";
  std::string line;
  line.reserve(kName.size() + address.size() + 1 + stamp.size());
  line.append(kName).append(address).append(" ").append(stamp);
  return line;
}

// A 2xx status completes a request; so does a 401 in the attempts, which may renew the
// challenge. Every other status fails it with the status line as message.
bool Completes(int status, bool unauthorizedCompletes) {
  return (status >= 200 && status < 300) || (unauthorizedCompletes && status == 401);
}

// Runs the request; a failure gets the prefix (the pattern with the client's name, made only
// then), is logged on the error channel, then the answer is logged and the failure raised again.
void PerformLogged(TQuandorM2MHttpClientData& data, TExchangeLog& log, const THttpRequest& request,
                   THttpResponse& response, const char* prefixPattern, bool unauthorizedCompletes,
                   bool bodyAlsoWhenEmpty) {
  std::exception_ptr failure;
  const auto prefixed = [&](const std::exception& e) {
    return Format(prefixPattern, {data.Name()}) + e.what();
  };
  try {
    data.Perform(request, response);
    if (!Completes(response.Status, unauthorizedCompletes)) throw EHttpError(response.StatusLine);
  } catch (const EHttpError& e) {
    failure = std::make_exception_ptr(EHttpError(prefixed(e)));
  } catch (const EQuandorM2MError& e) {
    failure = std::make_exception_ptr(EQuandorM2MError(prefixed(e)));
  } catch (const std::exception& e) {
    failure = std::make_exception_ptr(EHttpError(prefixed(e)));
  }
  if (failure) log.Text(kError, ExceptionMessage(failure));
  log.Response(response, bodyAlsoWhenEmpty);
  log.Flush();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::string M2MAddress(const TM2MTransportSettings& settings, TM2MEndpoint endpoint,
                       const std::string& sessionId) {
  if (!settings.HostDefined) throw EQuandorM2MError("No host defined");
  const std::string& mapping = settings.Mappings[endpoint];
  const std::string port = std::to_string(settings.Port);
  // Written into one string: every exchange builds its address.
  std::string address;
  address.reserve(settings.Host.size() + 1 + port.size() + mapping.size() + 9 + sessionId.size());
  address.append(settings.Host).append(":").append(port).append(mapping);
  if (!sessionId.empty())
    address.append(address.find('?') != std::string::npos ? "&session=" : "?session=").append(sessionId);
  return address;
}

void DoRequest(TM2MExchangeOwner& aOwner, TM2MEndpoint aEndpoint, TQuandorM2MHttpClientData& aData,
               std::string& aResponse, const std::string* aRequest, TM2MVerb aVerb) {
  aOwner.CheckExchangeAllowed();
  TBusyScope busy(aOwner);
  const TM2MTransportSettings& s = aData.Settings();
  const int32_t algorithm = s.CramAlgorithm;
  std::lock_guard<std::mutex> guard(aData.Lock);
  const std::string address = M2MAddress(s, aEndpoint, aData.SessionId);
  const std::string url = s.Scheme() + address;
  TExchangeLog log(aOwner, aEndpoint, aData.Name());
  const auto cramId = [&](TStringList& headers) {
    // An empty value sends no such header.
    if (!s.CramId.empty()) headers.push_back("X-Auth-Id: " + s.CramId);
  };

  // A fresh challenge first, when CRAM is on and the stored one has expired.
  if (algorithm == 1 && CRAMChallengeExpired(aData.Cram, s.CramChallengeExpiration, Now())) {
    CRAMForget(aData.Cram);
    THttpRequest request;
    request.Url = url;
    request.Headers.push_back("X-Auth-Alg: " + CRAMAlgorithmHeader(algorithm));
    cramId(request.Headers);
    const TStringList sent = request.Headers;
    if (log.Enabled())
      log.Text(kRequestLine, Format("GET %s HTTP/%s", {address, kProtocolVersion}) + log.Suffix());
    request.Headers.push_back(DebugHeader(address, WideToCodePage(FormatM2MTimestamp(Now()))));
    if (log.Enabled())
      request.OnHeadersSent = [&](const std::string& block) {
        log.Text(kRequestHeaders, block);
        log.Flush();
      };
    THttpResponse response;
    PerformLogged(aData, log, request, response, "HttpClient.Get(%s,CRAM):", false, false);
    aOwner.ExchangeCompleted();
    if (response.Status == 200) CRAMTakeChallenge(aData.Cram, response.Headers, sent, Now());
  }

  THttpResponse response;
  for (int attempt = 1;; ++attempt) {
    aResponse.clear();
    THttpRequest request;
    request.Post = aVerb == VERB_POST;
    request.Url = url;
    request.Body = aRequest;
    // Only the log and the challenge read the answer's header lines.
    request.KeepResponseHeaders = log.Enabled() || algorithm > 0;
    static constexpr const char* kPrefix = "HttpClient.DoRequest(%s):";
    if (algorithm > 0) {
      std::string answer;
      try {
        answer = CRAMAnswer(algorithm, aData.Cram, s.CramKey);
      } catch (const EQuandorM2MError& e) {
        // Nothing is sent: the failure is that of a request.
        const EQuandorM2MError prefixed(Format(kPrefix, {aData.Name()}) + e.what());
        log.Text(kError, prefixed.what());
        log.Flush();
        throw prefixed;
      }
      request.Headers.push_back("X-Auth-Alg: " + CRAMAlgorithmHeader(algorithm));
      request.Headers.push_back("X-Auth-Challenge: " + answer);
      cramId(request.Headers);
    }
    const TStringList sent = request.Headers;
    if (log.Enabled())
      log.Text(kRequestLine,
               Format("%s %s HTTP/%s", {kVerbNames[aVerb], address, kProtocolVersion}) + log.Suffix());
    request.Headers.push_back(DebugHeader(address, LogTimeStamp()));
    if (log.Enabled())
      request.OnHeadersSent = [&](const std::string& block) {
        log.Text(kRequestHeaders, block);
        if (aRequest != nullptr && !aRequest->empty()) log.Text(kRequestBody, *aRequest);
        log.Flush();
      };
    PerformLogged(aData, log, request, response, kPrefix, true, true);
    aOwner.ExchangeCompleted();
    if (algorithm > 0) CRAMTouch(aData.Cram, Now());
    aResponse = std::move(response.Body);
    if (!(algorithm > 0 && attempt == 1 && response.Status == 401 &&
          !HeaderValue(response.Headers, "X-Auth-Challenge").empty()))
      break;
    CRAMTakeChallenge(aData.Cram, response.Headers, sent, Now());
  }
  if (response.Status != 200)
    throw ERequestNotConsidered(
        response.Status, Format("Request not considered \"%d %s\"", {response.Status, response.StatusLine}));
}

std::string MaskSecretHeaders(std::string_view block) {
  static constexpr std::string_view kName = "X-Auth-Challenge:", kMask = " ********";
  std::string out;
  out.reserve(block.size());
  while (!block.empty()) {
    const size_t end = block.find('\n');
    const std::string_view line = block.substr(0, end == std::string_view::npos ? block.size() : end + 1);
    block.remove_prefix(line.size());
    if (line.size() >= kName.size() && SameText(line.substr(0, kName.size()), kName)) {
      // The name as it came, the mask, and the line's own ending.
      const size_t valueEnd = line.find_last_not_of("\r\n") + 1;
      out.append(line.substr(0, kName.size()));
      if (valueEnd > kName.size()) out.append(kMask);
      out.append(line.substr(valueEnd));
    } else {
      out.append(line);
    }
  }
  return out;
}
