#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "components/Params.h"
#include "transport/CRAM.h"
#include "transport/TransportSettings.h"

// Every failure of an HTTP client: it could not connect, send or receive, the TLS handshake
// failed, or the gateway answered with a status that fails the request (the message is then
// the status line). The HTTP exchange has logged such a failure already when it reaches the
// application.
class EHttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An optional hook that sees the bytes of every connection of the client's HTTP clients, in
// the order they cross the wire (header and body bytes, before encryption and after
// decryption). Called on the thread of the exchange.
struct TConnectionIntercept {
  std::function<void(bool aSent, const char* aData, size_t aSize)> OnData;
};

// One HTTP request as the exchange asks for it.
struct THttpRequest {
  bool Post = false;
  std::string Url;
  // Header lines of the exchange's own ("Name: value"), after the fixed ones of every request.
  TStringList Headers;
  const std::string* Body = nullptr;
  // Whether the answer's header lines are kept in THttpResponse::Headers; the status line always is.
  bool KeepResponseHeaders = true;
  // Called on the exchange's thread with the header block as it goes out (the request line
  // left off), before any byte of the answer arrives.
  std::function<void(const std::string& aHeaderBlock)> OnHeadersSent;
};

// What came back; HasStatus is false when no status line arrived.
struct THttpResponse {
  bool HasStatus = false;
  int Status = 0;
  std::string StatusLine;  // "HTTP/1.1 200 OK", without the line break
  TStringList Headers;     // header lines without their line breaks
  std::string Body;
};

struct THttpHandles;

// The connect time-out handed to libcurl, in milliseconds, for "CONNECT_TIMEOUT" seconds: 0 (or
// less) is no limit, which libcurl knows only as its largest value (its own 0 means 300 s).
long CurlConnectTimeoutMs(int32_t seconds);

// What one line of traffic to the gateway needs: the HTTP client (a libcurl handle of its own,
// kept alive between requests), its lock, the session id appended to every URL, and the CRAM
// challenge state.
//
// Fixed settings: HTTP/1.1 also after an HTTP/1.0 answer, keep-alive, no cookies, no
// redirections, content type and accepted type "text/xml", accepted charset "utf-8", the user
// agent, TCP keep-alive probes (so that a half-open connection ends), TLS by the settings. The
// read time-out follows the client's name: "_GET_" clients
// take GET_REQUEST_TIMEOUT, the others POST_REQUEST_TIMEOUT.
class TQuandorM2MHttpClientData {
 public:
  enum : uint8_t { RolePost = 0, RoleGet = 1 };

  // Names the HTTP client "HTTP_POST_<number>" (role 0) or "HTTP_GET_<number>" (role 1). The
  // settings are copied; the intercept, when given, must outlive the holder.
  TQuandorM2MHttpClientData(uint32_t number, uint8_t role, const TM2MTransportSettings& settings = {},
                            TConnectionIntercept* intercept = nullptr);
  virtual ~TQuandorM2MHttpClientData();
  TQuandorM2MHttpClientData(const TQuandorM2MHttpClientData&) = delete;
  TQuandorM2MHttpClientData& operator=(const TQuandorM2MHttpClientData&) = delete;

  uint8_t Role() const { return FRole; }
  // The HTTP client's name; it decides which time-out key applies and heads the statistics lines.
  const std::string& Name() const { return FName; }
  const TM2MTransportSettings& Settings() const { return FSettings; }
  // Milliseconds the client waits for the next data while receiving; 0 no limit.
  uint32_t ReadTimeoutMs() const { return FReadTimeoutMs; }

  // Sends one request and waits for the whole answer. Raises EHttpError when the request could
  // not be made or the answer not received (also when its body outgrows the size limit or the
  // exchange its deadline), whatever arrived up to then staying in aResponse; a status of any
  // kind is no failure here. When it fails before the header block went out, OnHeadersSent
  // still gets the block that was to go. The caller holds Lock.
  virtual void Perform(const THttpRequest& aRequest, THttpResponse& aResponse);

  // Ends a request blocked on this HTTP client and refuses every later one: the holder is
  // closed for good. Callable from any thread without Lock.
  virtual void Disconnect();
  bool Disconnected() const { return FDisconnected; }

  // "session=" value of every URL when not empty; a sender session sets its number.
  std::string SessionId;
  // Held for a whole exchange, so at most one request is in flight on one HTTP client.
  std::mutex Lock;
  // Guarded by Lock.
  TCRAMState Cram;

 private:
  void ApplyFixedSettings();
  void CheckTlsFiles() const;

  uint8_t FRole;
  std::string FName;
  TM2MTransportSettings FSettings;
  TConnectionIntercept* FIntercept;
  uint32_t FReadTimeoutMs = 0;
  std::unique_ptr<THttpHandles> FHandles;
  std::atomic<bool> FDisconnected{false};
};
