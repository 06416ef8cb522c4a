#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "components/Errors.h"
#include "components/LogConnection.h"
#include "components/Params.h"
#include "components/Threading.h"
#include "engine/Intake.h"
#include "engine/ReceivedJournal.h"
#include "engine/RunCounter.h"
#include "engine/SessionScheduler.h"
#include "message/Plugin.h"
#include "transport/HttpClientData.h"
#include "transport/HttpExchange.h"
#include "transport/LogChannels.h"
#include "transport/TransportSettings.h"

class TQuandorM2MClient;
class TQuandorM2MClientThread;
class TQuandorM2MClientQueueThread;

// Called on the thread whose exchange moved the busy count between 0 and 1: a session thread,
// the processing thread or whichever thread posts.
using TBusyChanged = std::function<void(TQuandorM2MClient& Sender, bool aBusy)>;
// Called on the session thread that received the request; several sessions may call it at once.
using TQuandorM2MOnReceivedM2MRequest = std::function<void(
    TQuandorM2MClient& Sender, TQuandorM2MClientThread& aThread, TQuandorM2MPlugin& aPlugin, bool& aHandled)>;
// Called on a session thread with a text for the application's log about the state of the link
// (the gateway refuses the polls, and accepts them again), once per run of such events.
using TQuandorM2MOnLinkNotice = std::function<void(TQuandorM2MClient& Sender, const std::string& aText)>;
// Called on the processing thread only, one request at a time.
using TQuandorM2MOnProcessM2MRequest =
    std::function<void(TQuandorM2MClient& Sender, TQuandorM2MPlugin& aPlugin)>;

// The rule of "SENDER_SESSION_MAX": a parameter integer of 1 or more. The client refuses to open
// with anything else; the setup dialog points it out.
bool SenderSessionCountUsable(std::string_view value);

// The component through which the application talks to the M2M gateway: its parameter list,
// the sender sessions that poll, the processing thread that hands gateway requests to the
// application, and the HTTP client that posts the client's own requests.
class TQuandorM2MClient : public TLogConnection, public TQuandorM2MClientIdentity, private TM2MExchangeOwner {
 public:
  explicit TQuandorM2MClient(TComponent* owner = nullptr);
  ~TQuandorM2MClient() override;

  // The whole open or close sequence. A close always stops, joins and releases every session
  // and the post client; when logging a session's statistics failed on the way, the first
  // such error is raised after the sequence, with the client closed.
  void SetActive(bool value) override;

  // The parameter list, lines of name=value. Assigning requires the client to be closed.
  const TStringList& Params() const { return FParams; }
  void SetParams(const TStringList& params);
  std::string Param(std::string_view key) const { return ParamValue(FParams, key); }
  int32_t ParamInt(std::string_view key, int32_t defaultValue) const {
    return ParamInteger(FParams, key, defaultValue);
  }
  // "AUTH_CLIENT_ID": the identifier this client sends under and answers to.
  std::string AuthClientId() const override { return Param("AUTH_CLIENT_ID"); }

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

  // Where received requests are kept until the application has handled them (see
  // TM2MReceivedJournal); nullptr none, then they live in memory only. At opening the requests
  // kept but not processed are offered again, oldest first, before anything new is polled.
  // Assigning requires the client to be closed; requests still queued keep it alive.
  void SetReceivedJournal(std::shared_ptr<TM2MReceivedJournal> journal);
  const std::shared_ptr<TM2MReceivedJournal>& ReceivedJournal() const { return FJournal; }
  // Processing thread, inside OnProcessM2MRequest: the application takes over telling when the
  // request is handled (a step on another thread, say). The request counts as processed once the
  // returned function has run; if it never runs, the request is offered again at the next
  // opening. Empty when there is nothing to tell (no journal). What it raises is the journal's.
  std::function<void()> DeferProcessed();

  TBusyChanged OnBusyChanged;
  TQuandorM2MOnReceivedM2MRequest OnReceivedM2MRequest;
  TQuandorM2MOnProcessM2MRequest OnProcessM2MRequest;
  TQuandorM2MOnLinkNotice OnLinkNotice;

  // A close gives a session that is delivering a polled request up to this long to confirm it.
  static constexpr uint32_t kCloseGraceMs = 2000;
  // The first back-off before a failed poll is retried while traffic flows; it doubles while
  // the failures go on, up to the receiver time-out (at most kRetryCeilingMs).
  static constexpr uint32_t kFirstRetryMs = 100;
  static constexpr uint32_t kRetryCeilingMs = 60000;
  // "REPEAT_WINDOW": seconds a processed request is remembered to tell its redeliveries.
  static constexpr int32_t kDefaultRepeatWindow = 600;

  // Counting of the HTTP exchanges in progress over all HTTP clients of this client.
  void IncBusy() override;
  void DecBusy() override;
  int32_t BusyCount() const { return FBusyCount; }
  // True while DoOpen runs.
  bool Opening() const { return FOpening; }
  // Tick of the last request the gateway completed; 0 until then.
  std::atomic<uint32_t> LastExchangeTick{0};
  // Gateway requests received again after they had been processed (a confirmation lost on the
  // way): confirmed again, not offered again.
  uint32_t RepeatedRequests() const { return FIntake.RepeatedRequests(); }
  // Gateway requests whose payload could not be read three times: confirmed and dropped.
  uint32_t DroppedRequests() const { return FIntake.DroppedRequests(); }

  // Wakes at most one waiting session, the receiving one first; true when one was woken.
  // Without aForce nothing is woken while a session polls.
  bool WakeSession(bool aForce);
  // Sessions whose state is in the set. The caller holds Lock().
  int32_t CountSessions(TSessionStates states) const { return FScheduler.Count(states); }
  // Guards the session states.
  std::mutex& Lock() { return FScheduler.Lock(); }
  // The session states and the rules of waiting and waking.
  TM2MSessionScheduler& Scheduler() { return FScheduler; }
  const TM2MSessionScheduler& Scheduler() const { return FScheduler; }
  // The sessions, session 1 first; valid while the client is open. The list changes only on the
  // thread that opens and closes the client.
  const std::vector<std::unique_ptr<TQuandorM2MClientThread>>& Sessions() const { return FSessions; }
  // The post client while the client is open; an exchange in progress keeps its own reference,
  // so closing never releases it under a running post.
  std::shared_ptr<TQuandorM2MHttpClientData> PostClient() const;
  TQuandorM2MClientQueueThread& QueueThread() const { return *FQueueThread; }

  // One polling cycle of a woken session, on its thread: polls the sender mapping, reads,
  // offers, queues and confirms each gateway request while the gateway has more and the
  // session is meant to drain it. Failures are logged on channel 67 and end the cycle.
  virtual void ActivePolling(TQuandorM2MClientThread& aSession);
  // The wait before the next poll of a session whose cycle ended, after a wait of aPrevious
  // (0: none): 0 the normal wait, else the back-off of a failed cycle while traffic flows.
  uint32_t NextRetryDelay(uint32_t aPrevious, bool aFailed) const;
  // Reads one polled body through the intake rules and offers a new request to the application.
  // aConfirm tells whether it is to be confirmed. A reading or an offer that failed this time is
  // raised, unconfirmed.
  void DoHTTPProcessPolling(TQuandorM2MClientThread& aSession, const std::string& aBody, bool& aConfirm);
  // Posts the UTF-8 bytes of one request document through PostClient, on the caller's thread;
  // the answer is only logged. A closed client raises "Connection is inactive".
  virtual void PostRequest(const std::string& aBody);
  // What the HTTP clients use, as read from Params when the client opened last.
  std::shared_ptr<const TM2MTransportSettings> TransportSettings() const;
  // Logs what escaped a worker of this client on the error channel, with the place in front.
  void LogWorkerFailure(const std::string& place, std::exception_ptr error);

  // Sending requests (the message model defines these).
  // Posts the envelope of a payload object (addressing filled by the caller); the payload is
  // not changed. Errors of the exchange propagate.
  void SendM2MRequest(const TQuandorM2MPlugin& aPlugin);
  // A new ping action to aToClient, or to "HOST_CLIENT_ID" when that is empty. Returns the
  // identifier it went out under, to which the answer refers.
  std::u16string SendPing(const std::string& aToClient);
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
  virtual void DoLinkNotice(const std::string& aText);
  // Creates the HTTP client holder of PostClient (role 0) or of a session (role 1), with the
  // transport settings read at opening.
  virtual std::unique_ptr<TQuandorM2MHttpClientData> CreateHttpClient(uint32_t number, uint8_t role);

  // What an exchange needs of the client.
  void CheckExchangeAllowed() const override;
  void LogExchangeText(uint8_t aChannel, const std::string& aText) override { LogText(aChannel, aText); }
  void LogExchangeTexts(const std::vector<TLogRecord>& aRecords) override { LogTexts(aRecords); }
  bool LogsExchanges() const override { return Logger != nullptr || static_cast<bool>(OnFormatLog); }
  void ExchangeCompleted() override;

 private:
  void LogSessionStatistics(const TQuandorM2MClientThread& session);
  // Hands a request to the processing queue; one kept in the journal as aJournalId is marked
  // processed there once the application has handled it.
  void QueueRequest(std::unique_ptr<TQuandorM2MPlugin> aPlugin, int64_t aJournalId);
  // At opening: the journal's requests not processed yet, into the processing queue.
  void OfferUnprocessed();
  // Logs a text on a channel; a failure of the logging is ignored.
  void LogQuietly(uint8_t channel, const std::string& text);
  // Runs of answers that are not documents (logged on channel 67) and of refused polls (told
  // the application), each once when it starts and once when it ends.
  void NoteForeignBody(TQuandorM2MClientThread& aSession, const std::string& aBody);
  void EndForeignRun(TQuandorM2MClientThread& aSession);
  void NoteRefusedPoll(const std::string& aReason);
  void EndRefusalRun();

  TStringList FParams;
  TConnectionIntercept* FClientIntercepts = nullptr;
  std::atomic<uint32_t> FReceiverTimeout{0};
  std::atomic<int32_t> FBusyCount{0};
  std::atomic<bool> FOpening{false};
  TM2MSessionScheduler FScheduler;
  std::vector<std::unique_ptr<TQuandorM2MClientThread>> FSessions;
  mutable std::mutex FPostClientLock;
  std::shared_ptr<TQuandorM2MHttpClientData> FPostClient;
  std::shared_ptr<const TM2MTransportSettings> FTransportSettings;
  TM2MIntake FIntake;
  std::shared_ptr<TM2MReceivedJournal> FJournal;
  // Journal entries queued and not processed yet, which a reopening must not offer again.
  std::mutex FInFlightLock;
  std::unordered_set<int64_t> FInFlight;
  // The end of the request the processing thread is processing; processing thread only.
  std::function<void()>* FProcessingDone = nullptr;
  TRunCounter FForeignRun;
  TRunCounter FRefusalRun;
  // Tick of the last poll that brought a document (1 for 0); 0 none yet.
  std::atomic<uint32_t> FLastTrafficTick{0};
  std::unique_ptr<TQuandorM2MClientQueueThread> FQueueThread;
  // The first error of the close in progress, raised once the close is complete.
  std::exception_ptr FCloseError;
};
