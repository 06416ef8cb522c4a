#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "components/DateTime.h"

// An optional hook that sees the bytes of every connection of the client's HTTP clients, in
// the order they cross the wire. Called on the thread of the exchange.
struct TConnectionIntercept {
  std::function<void(bool aSent, const char* aData, size_t aSize)> OnData;
};

// What one line of traffic to the gateway needs: the HTTP client, its lock, the session id
// appended to every URL, and the CRAM challenge state.
//
// The HTTP client itself (libcurl) is attached by the transport; until then Disconnect has
// nothing to interrupt.
class TQuandorM2MHttpClientData {
 public:
  enum : uint8_t { RolePost = 0, RoleGet = 1 };

  // Names the HTTP client "HTTP_POST_<number>" (role 0) or "HTTP_GET_<number>" (role 1).
  TQuandorM2MHttpClientData(uint32_t number, uint8_t role);
  virtual ~TQuandorM2MHttpClientData() = default;
  TQuandorM2MHttpClientData(const TQuandorM2MHttpClientData&) = delete;
  TQuandorM2MHttpClientData& operator=(const TQuandorM2MHttpClientData&) = delete;

  uint8_t Role() const { return FRole; }
  // The HTTP client's name; it decides which time-out key applies and heads the statistics lines.
  const std::string& Name() const { return FName; }

  // Ends a request blocked on this HTTP client; callable from another thread without Lock.
  virtual void Disconnect() {}

  // "session=" value of every URL when not empty; a sender session sets its number.
  std::string SessionId;
  // Held for a whole exchange, so at most one request is in flight on one HTTP client.
  std::mutex Lock;
  // CRAM state, guarded by Lock: when the challenge was obtained or last used (0 = never)
  // and the challenge itself.
  TDateTime ChallengeTime = 0;
  std::string Challenge;

 private:
  uint8_t FRole;
  std::string FName;
};
