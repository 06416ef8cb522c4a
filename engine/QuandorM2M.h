#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/Connection.h"
#include "components/Threading.h"
#include "engine/HttpClientData.h"
#include "engine/M2MError.h"
#include "engine/Params.h"
#include "message/Plugin.h"

class TQuandorM2MClient;
class TQuandorM2MClientThread;
class TQuandorM2MClientQueueThread;

using TBusyChanged = std::function<void(TQuandorM2MClient& Sender, bool aBusy)>;
using TQuandorM2MOnReceivedM2MRequest = std::function<void(
    TQuandorM2MClient& Sender, TQuandorM2MClientThread& aThread, TQuandorM2MPlugin& aPlugin, bool& aHandled)>;
using TQuandorM2MOnProcessM2MRequest =
    std::function<void(TQuandorM2MClient& Sender, TQuandorM2MPlugin& aPlugin)>;

// A set of session states (0 to 7) as bits; a state above 7 is never in a set.
using TSessionStates = uint8_t;
constexpr TSessionStates SessionStates(std::initializer_list<int> states) {
  TSessionStates set = 0;
  for (int s : states)
    if (s >= 0 && s <= 7) set |= static_cast<TSessionStates>(1u << s);
  return set;
}

// An optional hook that sees the bytes of every connection of the client's HTTP clients, in
// the order they cross the wire; the HTTP transport feeds it.
struct TConnectionIntercept {
  std::function<void(bool aSent, const char* aData, size_t aSize)> OnData;
};

// Log channels: direction in bits 0-1, statistics bit 2, start line bit 3, header block bit 4,
// exchange in bits 5-6.
namespace LogChannel {
constexpr uint8_t Sent = 1, Received = 2, Error = 3;
constexpr uint8_t Statistics = 4, StartLine = 8, Headers = 16;
constexpr uint8_t Receiver = 1 << 5, Sender = 2 << 5, Confirmer = 3 << 5;
}  // namespace LogChannel

// The component through which the application talks to the M2M gateway: its parameter list,
// the sender sessions that poll, the processing thread that hands gateway requests to the
// application, and the HTTP client that posts the client's own requests.
class TQuandorM2MClient : public TLogConnection {
 public:
  explicit TQuandorM2MClient(TComponent* owner = nullptr);
  ~TQuandorM2MClient() override;

  // The parameter list, lines of name=value. Assigning requires the client to be closed.
  const TStringList& Params() const { return FParams; }
  void SetParams(const TStringList& params);
  std::string Param(const std::string& key) const { return ParamValue(FParams, key); }
  int32_t ParamInt(const std::string& key, int32_t defaultValue) const {
    return ParamInteger(FParams, key, defaultValue);
  }

  // Milliseconds the receiving session waits before it polls on its own; 0 is stored as
  // 4294967295, no limit.
  uint32_t ReceiverTimeout() const { return FReceiverTimeout; }
  void SetReceiverTimeout(uint32_t value) { FReceiverTimeout = value == 0 ? kInfinite : value; }

  // Handed to every HTTP client the client creates; not owned. Assigning requires the client
  // to be closed.
  TConnectionIntercept* ClientIntercepts() const { return FClientIntercepts; }
  void SetClientIntercepts(TConnectionIntercept* intercept) {
    CheckInactive();
    FClientIntercepts = intercept;
  }

  TBusyChanged OnBusyChanged;
  TQuandorM2MOnReceivedM2MRequest OnReceivedM2MRequest;
  TQuandorM2MOnProcessM2MRequest OnProcessM2MRequest;

  // Counting of the HTTP exchanges in progress over all HTTP clients of this client.
  void IncBusy();
  void DecBusy();
  int32_t BusyCount() const { return FBusyCount; }
  // True while DoOpen runs.
  bool Opening() const { return FOpening; }
  // Tick of the last exchange that returned without a transport error; 0 until then.
  std::atomic<uint32_t> LastExchangeTick{0};

  // Wakes at most one waiting session, the receiving one first; true when one was woken.
  // Without aForce nothing is woken while a session polls.
  bool WakeSession(bool aForce);
  // Sessions whose state is in the set. The caller holds Lock().
  int32_t CountSessions(TSessionStates states) const;
  // Guards the session list and the session states.
  std::mutex& Lock() { return FLock; }
  // The sessions, session 1 first; valid while the client is open.
  const std::vector<std::unique_ptr<TQuandorM2MClientThread>>& Sessions() const { return FSessions; }
  TQuandorM2MHttpClientData* PostClient() const { return FPostClient.get(); }
  TQuandorM2MClientQueueThread& QueueThread() const { return *FQueueThread; }

  // One polling cycle of a woken session. The transport fills it; the base polls nothing.
  virtual void ActivePolling(TQuandorM2MClientThread& aSession);
  // Posts the UTF-8 bytes of one request document through PostClient. The transport fills
  // it; the base raises, since nothing can be sent without it.
  virtual void PostRequest(const std::string& aBody);

  // Sending requests (the message model defines these).
  // Posts the envelope of a payload object (addressing filled by the caller); the payload is
  // not changed. Errors of the exchange propagate.
  void SendM2MRequest(const TQuandorM2MPlugin& aPlugin);
  // A new ping action to aToClient, or to "HOST_CLIENT_ID" when that is empty.
  void SendPing(const std::string& aToClient);
  // Answers a received ping action: an echo back to its sender when it is addressed to this
  // client, else one more hop and passed on. False (nothing sent) for anything but a ping
  // action; true once the answer was posted.
  bool AnswerPing(TQuandorM2MPlugin& aPlugin);
  // Addresses aSubmit as a new request from this client and sends it; afterwards its FromId
  // is the identifier under which it went out. aSubmit stays the caller's, its Client unchanged.
  void SubmitSMS(class TQuandorM2MSMSSubmit& aSubmit);
  // Sends aSubmit as it is addressed.
  void SendSMSSubmit(class TQuandorM2MSMSSubmit& aSubmit);

 protected:
  void DoOpen() override;
  void DoClose() override;
  // Closes the client without the close events and stops the processing thread. A descendant
  // that overrides the polling or processing operations calls it first in its own destructor,
  // so that no worker calls into a half-destroyed object.
  void Shutdown();
  virtual void DoBusyChanged(bool aBusy);
  virtual void DoReceivedM2MRequest(TQuandorM2MClientThread& aThread, TQuandorM2MPlugin& aPlugin,
                                    bool& aHandled);
  virtual void DoProcessM2MRequest(TQuandorM2MPlugin& aPlugin);
  // Creates the HTTP client holder of PostClient (role 0) or of a session (role 1).
  virtual std::unique_ptr<TQuandorM2MHttpClientData> CreateHttpClient(uint32_t number, uint8_t role);

 private:
  friend class TQuandorM2MClientThread;
  friend class TQuandorM2MClientQueueThread;

  void LogSessionStatistics(const TQuandorM2MClientThread& session);

  TStringList FParams;
  TConnectionIntercept* FClientIntercepts = nullptr;
  std::atomic<uint32_t> FReceiverTimeout{0};
  std::atomic<int32_t> FBusyCount{0};
  std::atomic<bool> FOpening{false};
  mutable std::mutex FLock;
  std::vector<std::unique_ptr<TQuandorM2MClientThread>> FSessions;
  std::unique_ptr<TQuandorM2MHttpClientData> FPostClient;
  // Gateway requests waiting for OnProcessM2MRequest, oldest first; guarded by the queue
  // thread's QueueLock.
  std::deque<std::unique_ptr<TQuandorM2MPlugin>> Queue;
  std::unique_ptr<TQuandorM2MClientQueueThread> FQueueThread;
};
