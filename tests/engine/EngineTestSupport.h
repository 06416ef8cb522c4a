#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/ClientThread.h"
#include "engine/QuandorM2M.h"
#include "fixtures/TestFixtures.h"

// Helpers shared by the engine's tests.
namespace engine_test {

// A client whose polling cycle and HTTP clients the test decides.
class TTestClient : public TQuandorM2MClient {
 public:
  ~TTestClient() override { Shutdown(); }

  std::function<void(TQuandorM2MClientThread&)> Polling;
  // Makes creating the HTTP client of this session number fail (0: never).
  uint32_t FailSession = 0;
  std::atomic<int> HttpClientsAlive{0};
  // Opening() as read while each HTTP client was created, that is, while DoOpen ran.
  std::vector<bool> OpeningWhileCreating;

  void ActivePolling(TQuandorM2MClientThread& session) override {
    if (Polling) Polling(session);
  }

  using TQuandorM2MClient::IncBusy;

 protected:
  std::unique_ptr<TQuandorM2MHttpClientData> CreateHttpClient(uint32_t number, uint8_t role) override {
    OpeningWhileCreating.push_back(Opening());
    if (role == TQuandorM2MHttpClientData::RoleGet && number == FailSession)
      throw EQuandorM2MError("cannot create HTTP client");
    return std::make_unique<TCountedHttpClient>(this, number, role);
  }

 public:
  // Counts its instances; Disconnect sets an event that a blocked "exchange" may wait on, as a
  // real transport ends its request.
  class TCountedHttpClient : public TQuandorM2MHttpClientData {
   public:
    TCountedHttpClient(TTestClient* client, uint32_t number, uint8_t role)
        : TQuandorM2MHttpClientData(number, role), Alive(client->HttpClientsAlive) {
      ++Alive;
    }
    ~TCountedHttpClient() override { --Alive; }
    void Disconnect() override { Disconnected.Set(); }
    // Blocks like a request in progress until Disconnect ends it.
    void BlockUntilDisconnected() { Disconnected.WaitFor(kInfinite); }

    TEvent Disconnected;

   private:
    std::atomic<int>& Alive;
  };
};

inline std::vector<int> States(TQuandorM2MClient& client) {
  std::lock_guard<std::mutex> guard(client.Lock());
  std::vector<int> states;
  for (const auto& s : client.Sessions()) states.push_back(s->State());
  return states;
}

// A plugin that counts its own releases.
class TCountedPlugin : public TQuandorM2MPlugin {
 public:
  TCountedPlugin(int id, std::atomic<int>& released) : Id(id), Released(released) {}
  ~TCountedPlugin() override { ++Released; }
  std::u16string GetXML() const override { return u""; }
  void SetXML(const std::u16string&) override {}
  int Id;

 private:
  std::atomic<int>& Released;
};

inline int CountStates(TQuandorM2MClient& client, std::initializer_list<int> states) {
  std::lock_guard<std::mutex> guard(client.Lock());
  return client.CountSessions(SessionStates(states));
}

// Opens the client with two sessions and holds the first one in its cycle the way a request on
// the network does: only the HTTP client's disconnection ends it. True once it is held.
inline bool HoldASessionInAnExchange(TTestClient& client) {
  auto entered = std::make_shared<TEvent>();
  client.Polling = [entered](TQuandorM2MClientThread& s) {
    entered->Set();
    static_cast<TTestClient::TCountedHttpClient&>(s.HttpClient()).BlockUntilDisconnected();
  };
  client.SetParams({"SENDER_SESSION_MAX=2"});
  client.Open();
  return WaitFor([&] { return CountStates(client, {1}) == 2; }) && client.WakeSession(false) &&
         entered->WaitFor(10000);
}

}  // namespace engine_test
