#include "transport/HttpClientData.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <vector>

#include "components/Format.h"
#include "components/Threading.h"

// The libcurl side of one holder: an easy handle for the requests, driven through a multi handle
// of its own so that Disconnect from another thread can wake a blocked request at once.
struct THttpHandles {
  CURL* Easy = nullptr;
  CURLM* Multi = nullptr;
  // The header lines handed to libcurl: the fixed ones of every request, then the request's own.
  // The nodes are ours and point at the lines themselves, so that nothing is copied or freed per
  // request; they are valid while the request's lines are, which is for its transfer.
  std::vector<curl_slist> Headers;
  char ErrorBuffer[CURL_ERROR_SIZE] = {};

  // The transfer in progress (set by Perform on the exchange's thread; the callbacks run there).
  const THttpRequest* Request = nullptr;
  THttpResponse* Response = nullptr;
  std::string HeadersOut;
  bool HeadersReported = false;
  uint32_t LastActivity = 0;
  // The largest body taken, and whether the answer outgrew it.
  size_t BodyLimit = 0;
  bool BodyTooLarge = false;
  TConnectionIntercept* Intercept = nullptr;
  // What a callback of ours raised; libcurl's C callbacks must not unwind through it.
  std::exception_ptr CallbackError;

  ~THttpHandles() {
    if (Multi != nullptr) curl_multi_cleanup(Multi);
    if (Easy != nullptr) curl_easy_cleanup(Easy);
  }

  // The list for a request with these lines of its own.
  curl_slist* SetRequestHeaders(const TStringList& lines);
};

namespace {

// The user agent as a line of its own: libcurl puts it right after Host, where its own setting
// would have put it, and formats none (its printf costs more than the copy).
constexpr const char* kFixedHeaderLines[] = {"User-Agent: Skorvalen_Quandor_M2M/1.02",
                                             "Content-Type: text/xml",
                                             "Accept: text/xml",
                                             "Accept-Charset: utf-8",
                                             "Connection: keep-alive",
                                             "Accept-Encoding: identity",
                                             "Expect:"};

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The holder behind an SSL context, for the certificate check.
int HolderIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

void Intercept(THttpHandles& h, bool sent, const char* data, size_t size) {
  if (h.Intercept == nullptr || !h.Intercept->OnData || h.CallbackError) return;
  try {
    h.Intercept->OnData(sent, data, size);
  } catch (...) {
    h.CallbackError = std::current_exception();
  }
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& h = *static_cast<THttpHandles*>(user);
  if (h.Response->Body.size() + size * count > h.BodyLimit) {
    h.BodyTooLarge = true;
    return 0;  // ends the transfer
  }
  h.Response->Body.append(data, size * count);
  h.LastActivity = GetTickCount32();
  return size * count;
}

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto& h = *static_cast<THttpHandles*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  h.LastActivity = GetTickCount32();
  if (line.starts_with("HTTP/")) {
    // A new status line (an interim answer may come first) starts a new header block.
    THttpResponse& r = *h.Response;
    r.HasStatus = true;
    r.StatusLine = line;
    r.Headers.clear();
    // Room for an answer's usual handful of lines at once.
    if (h.Request->KeepResponseHeaders) r.Headers.reserve(8);
    const size_t space = r.StatusLine.find(' ');
    r.Status = space == std::string::npos ? 0 : std::atoi(r.StatusLine.c_str() + space + 1);
  } else if (!line.empty() && h.Request->KeepResponseHeaders) {
    h.Response->Headers.emplace_back(line);
  }
  return size * count;
}

// The header block without the request line and the closing empty line.
std::string HeaderBlockOf(const std::string& headersOut) {
  const size_t firstBreak = headersOut.find("\r\n");
  std::string block = firstBreak == std::string::npos ? std::string() : headersOut.substr(firstBreak + 2);
  while (block.size() >= 2 && block.compare(block.size() - 2, 2, "\r\n") == 0 &&
         (block.size() == 2 || block.compare(block.size() - 4, 4, "\r\n\r\n") == 0))
    block.resize(block.size() - 2);
  return block;
}

// The header block of a request that never went out, as near as can be to what libcurl would
// have sent, so that the log shows which request failed.
std::string UnsentHeaderBlock(const THttpRequest& request, const curl_slist* headers) {
  std::string host =
      request.Url.substr(request.Url.find("://") == std::string::npos ? 0 : request.Url.find("://") + 3);
  host = host.substr(0, host.find('/'));
  std::string block = "Host: " + host + "\r\n";
  for (const curl_slist* line = headers; line != nullptr; line = line->next)
    if (std::strchr(line->data, ':') != nullptr && line->data[std::strlen(line->data) - 1] != ':')
      block += std::string(line->data) + "\r\n";
  if (request.Post)
    block += "Content-Length: " + std::to_string(request.Body ? request.Body->size() : 0) + "\r\n";
  return block.substr(0, block.size() - 2);
}

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto& h = *static_cast<THttpHandles*>(user);
  switch (type) {
    case CURLINFO_HEADER_OUT:
      h.LastActivity = GetTickCount32();
      Intercept(h, true, data, size);
      h.HeadersOut.append(data, size);
      if (!h.HeadersReported && h.HeadersOut.find("\r\n\r\n") != std::string::npos) {
        h.HeadersReported = true;
        if (h.Request->OnHeadersSent && !h.CallbackError) {
          try {
            h.Request->OnHeadersSent(HeaderBlockOf(h.HeadersOut));
          } catch (...) {
            h.CallbackError = std::current_exception();
          }
        }
      }
      break;
    case CURLINFO_DATA_OUT:
      h.LastActivity = GetTickCount32();
      Intercept(h, true, data, size);
      break;
    case CURLINFO_HEADER_IN:
    case CURLINFO_DATA_IN:
      Intercept(h, false, data, size);
      break;
    default:
      break;
  }
  return 0;
}

// The peer check of every certificate of the gateway's chain, on top of the TLS library's own
// verdict: no certificate deeper than SSL_VERIFY_DEPTH, and each within its validity period.
int VerifyCertificate(int preverified, X509_STORE_CTX* store) {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (ssl == nullptr) return preverified;
  auto* settings =
      static_cast<const TM2MTransportSettings*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), HolderIndex()));
  if (settings == nullptr) return preverified;
  if (X509_STORE_CTX_get_error_depth(store) > settings->VerifyDepth) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_CHAIN_TOO_LONG);
    return 0;
  }
  if (X509* cert = X509_STORE_CTX_get_current_cert(store)) {
    if (X509_cmp_current_time(X509_get0_notBefore(cert)) >= 0) {
      X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_NOT_YET_VALID);
      return 0;
    }
    if (X509_cmp_current_time(X509_get0_notAfter(cert)) <= 0) {
      X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_HAS_EXPIRED);
      return 0;
    }
  }
  return preverified;
}

CURLcode OnSslContext(CURL*, void* sslContext, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  const auto* settings = static_cast<const TM2MTransportSettings*>(user);
  // No root file: no trusted roots at all, not the system's.
  if (settings->SslRootCrt.empty()) SSL_CTX_set_cert_store(ctx, X509_STORE_new());
  if (settings->VerifyPeer) {
    SSL_CTX_set_ex_data(ctx, HolderIndex(), const_cast<TM2MTransportSettings*>(settings));
    SSL_CTX_set_verify_depth(ctx, settings->VerifyDepth);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT | SSL_VERIFY_CLIENT_ONCE,
                       VerifyCertificate);
  }
  return CURLE_OK;
}

void CheckReadable(const std::string& file, const char* what) {
  if (file.empty()) return;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr)
    throw EHttpError(Format("Cannot read the %s \"%s\": %s", {what, file, std::strerror(errno)}));
  std::fclose(f);
}

}  // namespace

curl_slist* THttpHandles::SetRequestHeaders(const TStringList& lines) {
  Headers.resize(std::size(kFixedHeaderLines) + lines.size());
  size_t i = 0;
  for (const char* line : kFixedHeaderLines) Headers[i++].data = const_cast<char*>(line);
  for (const std::string& line : lines) Headers[i++].data = const_cast<char*>(line.c_str());
  for (size_t k = 0; k < Headers.size(); ++k)
    Headers[k].next = k + 1 < Headers.size() ? &Headers[k + 1] : nullptr;
  return Headers.data();
}

long CurlConnectTimeoutMs(int32_t seconds) {
  if (seconds <= 0) return INT32_MAX;
  return static_cast<long>(std::min<int64_t>(int64_t{seconds} * 1000, INT32_MAX));
}

TQuandorM2MHttpClientData::TQuandorM2MHttpClientData(uint32_t number, uint8_t role,
                                                     const TM2MTransportSettings& settings,
                                                     TConnectionIntercept* intercept)
    : FRole(role),
      FName(Format("HTTP_%s_%d", {role == RolePost ? "POST" : "GET", number})),
      FSettings(settings),
      FIntercept(intercept) {
  // The time-out follows the client, not the verb: the challenge GET of the post client takes
  // the POST time-out as well.
  const int32_t seconds =
      FName.find("_GET_") != std::string::npos ? FSettings.GetRequestTimeout : FSettings.PostRequestTimeout;
  FReadTimeoutMs =
      seconds > 0 ? static_cast<uint32_t>(std::min<int64_t>(int64_t{seconds} * 1000, INT32_MAX)) : 0;
  GlobalInit();
  FHandles = std::make_unique<THttpHandles>();
  FHandles->Easy = curl_easy_init();
  FHandles->Multi = curl_multi_init();
  if (FHandles->Easy == nullptr || FHandles->Multi == nullptr)
    throw EHttpError("Cannot create an HTTP client");
  FHandles->Intercept = FIntercept;
  ApplyFixedSettings();
}

TQuandorM2MHttpClientData::~TQuandorM2MHttpClientData() = default;

void TQuandorM2MHttpClientData::ApplyFixedSettings() {
  CURL* easy = FHandles->Easy;
  THttpHandles* h = FHandles.get();
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, h->ErrorBuffer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, h);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeaderLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, h);
  // The debug callback renders the request headers for the log and feeds the intercept; it runs
  // only in libcurl's verbose mode, which Perform switches on while one of them watches.
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, OnDebug);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, h);
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  // A connection whose peer vanished (half-open) ends after about a minute of failed probes.
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, 10L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, CurlConnectTimeoutMs(FSettings.ConnectTimeout));
  // An announced length beyond the limit fails before any of the body arrives.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(FSettings.ResponseSizeLimit));
  h->BodyLimit = static_cast<size_t>(FSettings.ResponseSizeLimit);
  if (FSettings.SslMethod != 0) {
    if (!FSettings.SslCrt.empty()) {
      curl_easy_setopt(easy, CURLOPT_SSLCERT, FSettings.SslCrt.c_str());
      curl_easy_setopt(easy, CURLOPT_SSLCERTTYPE, "PEM");
    }
    if (!FSettings.SslKey.empty()) {
      curl_easy_setopt(easy, CURLOPT_SSLKEY, FSettings.SslKey.c_str());
      curl_easy_setopt(easy, CURLOPT_SSLKEYTYPE, "PEM");
    }
    if (!FSettings.SslRootCrt.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, FSettings.SslRootCrt.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, FSettings.VerifyPeer ? 1L : 0L);
    // Peer verification in its standard safe form includes the host name.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, FSettings.VerifyPeer ? 2L : 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &FSettings);
  }
}

void TQuandorM2MHttpClientData::CheckTlsFiles() const {
  switch (FSettings.SslMethod) {
    case 0:
    case 2:
    case 4:
      break;
    case 1:
    case 3:
      throw EHttpError(Format("SSL_METHOD %d (SSL version %d) is not offered; 2 or 4 negotiate TLS",
                              {FSettings.SslMethod, FSettings.SslMethod == 1 ? 2 : 3}));
    default:
      throw EHttpError(Format("Bad SSL_METHOD \"%d\"", {FSettings.SslMethod}));
  }
  if (FSettings.SslMethod == 0) return;
  CheckReadable(FSettings.SslCrt, "certificate file");
  CheckReadable(FSettings.SslKey, "key file");
  CheckReadable(FSettings.SslRootCrt, "root certificate file");
}

void TQuandorM2MHttpClientData::Perform(const THttpRequest& aRequest, THttpResponse& aResponse) {
  if (FDisconnected) throw EHttpError("Connection closed");
  CheckTlsFiles();
  THttpHandles& h = *FHandles;
  CURL* easy = h.Easy;
  aResponse = THttpResponse();
  h.Request = &aRequest;
  h.Response = &aResponse;
  h.HeadersOut.clear();
  h.HeadersReported = false;
  h.BodyTooLarge = false;
  h.CallbackError = nullptr;
  h.ErrorBuffer[0] = '\0';

  curl_slist* headers = h.SetRequestHeaders(aRequest.Headers);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  // Verbose mode makes libcurl format every info text as well; without a watcher that is a
  // few per cent of the exchange for nothing.
  const bool watched = aRequest.OnHeadersSent || (h.Intercept != nullptr && h.Intercept->OnData);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, watched ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_URL, aRequest.Url.c_str());
  if (aRequest.Post) {
    static const std::string kEmpty;
    const std::string& body = aRequest.Body != nullptr ? *aRequest.Body : kEmpty;
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }

  curl_multi_add_handle(h.Multi, easy);
  const uint32_t started = GetTickCount32();
  const uint32_t deadlineMs =
      FSettings.RequestDeadline > 0
          ? static_cast<uint32_t>(std::min<int64_t>(int64_t{FSettings.RequestDeadline} * 1000, INT32_MAX))
          : 0;
  h.LastActivity = started;
  curl_off_t lastUploaded = 0;
  const auto fail = [&](const std::string& message) {
    curl_multi_remove_handle(h.Multi, easy);
    // A request that failed before it went out is logged all the same.
    if (!h.HeadersReported && aRequest.OnHeadersSent) {
      h.HeadersReported = true;
      aRequest.OnHeadersSent(UnsentHeaderBlock(aRequest, headers));
    }
    throw EHttpError(message);
  };
  for (;;) {
    int running = 0;
    const CURLMcode code = curl_multi_perform(h.Multi, &running);
    if (code != CURLM_OK) fail(curl_multi_strerror(code));
    if (h.CallbackError) {
      curl_multi_remove_handle(h.Multi, easy);
      std::rethrow_exception(h.CallbackError);
    }
    if (running == 0) break;
    if (FDisconnected) fail("Connection closed");
    int waitMs = 1000;
    if (deadlineMs != 0) {
      const uint32_t elapsed = GetTickCount32() - started;
      if (elapsed >= deadlineMs)
        fail(Format("The exchange did not end within its deadline of %d s", {FSettings.RequestDeadline}));
      waitMs = static_cast<int>(std::min<uint32_t>(deadlineMs - elapsed, 1000));
    }
    if (FReadTimeoutMs != 0) {
      // Bytes of the body going out are activity; the count sent tells of them also when no
      // debug callback runs.
      curl_off_t uploaded = 0;
      curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
      if (uploaded != lastUploaded) {
        lastUploaded = uploaded;
        h.LastActivity = GetTickCount32();
      }
      const uint32_t idle = GetTickCount32() - h.LastActivity;
      if (idle >= FReadTimeoutMs) fail("Read timed out.");
      waitMs = std::min(waitMs, static_cast<int>(std::min<uint32_t>(FReadTimeoutMs - idle, 1000)));
    }
    curl_multi_poll(h.Multi, nullptr, 0, waitMs, nullptr);
  }
  CURLcode result = CURLE_OK;
  int pending = 0;
  while (CURLMsg* message = curl_multi_info_read(h.Multi, &pending))
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  if (h.BodyTooLarge || result == CURLE_FILESIZE_EXCEEDED)
    fail(Format("The answer is larger than the limit of %d bytes",
                {static_cast<int64_t>(FSettings.ResponseSizeLimit)}));
  if (result != CURLE_OK) fail(h.ErrorBuffer[0] != '\0' ? h.ErrorBuffer : curl_easy_strerror(result));
  curl_multi_remove_handle(h.Multi, easy);
}

void TQuandorM2MHttpClientData::Disconnect() {
  FDisconnected = true;
  curl_multi_wakeup(FHandles->Multi);
}
