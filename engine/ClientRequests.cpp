// The operations of TQuandorM2MClient that send requests: any payload, pings, ping answers and
// SMS submits.
#include "components/CodePage.h"
#include "engine/QuandorM2M.h"
#include "message/M2MRequest.h"
#include "message/Ping.h"
#include "message/SMSSubmit.h"

namespace {

// Points a payload at a client for the duration of a send, and back afterwards.
class TClientSwap {
 public:
  // The initialiser list saves the old pointer before the body overwrites it; payload and client
  // must both outlive this object.
  TClientSwap(TQuandorM2MPlugin& plugin, const TQuandorM2MClientIdentity* client)
      : FPlugin(plugin), FSaved(plugin.Client) {
    plugin.Client = client;
  }
  // Runs also when the send throws, so the payload never keeps the temporary client.
  ~TClientSwap() { FPlugin.Client = FSaved; }
  TClientSwap(const TClientSwap&) = delete;
  TClientSwap& operator=(const TClientSwap&) = delete;

 private:
  TQuandorM2MPlugin& FPlugin;
  const TQuandorM2MClientIdentity* FSaved;
};

}  // namespace

void TQuandorM2MClient::SendM2MRequest(const TQuandorM2MPlugin& aPlugin) {
  PostRequest(WideToUtf8(BuildM2MRequest(Params(), aPlugin)));
}

std::u16string TQuandorM2MClient::SendPing(const std::string& aToClient) {
  TQuandorM2MPing ping;
  ping.Client = this;
  ping.ReplyTo(ping);
  // Without a target the ping goes to HOST_CLIENT_ID.
  ping.Attribs.ToClient = CodePageToWide(aToClient.empty() ? Param("HOST_CLIENT_ID") : aToClient);
  ping.Action = true;
  ping.AddHop(false, CodePageToWide(Param("AUTH_CLIENT_ID")), Now());
  SendM2MRequest(ping);
  return ping.Attribs.FromId;
}

// Returns false, with nothing sent, for another payload type or a ping whose Action is false.
bool TQuandorM2MClient::AnswerPing(TQuandorM2MPlugin& aPlugin) {
  auto* ping = dynamic_cast<TQuandorM2MPing*>(&aPlugin);
  if (ping == nullptr || !ping->Action) return false;
  TClientSwap swap(*ping, this);
  const std::u16string own = CodePageToWide(Param("AUTH_CLIENT_ID"));
  const bool echo = ping->Attribs.ToClient == own;
  // Only a ping addressed to this client is turned round; one for another client is sent on with
  // its ToClient unchanged, and both gain a hop.
  if (echo) ping->ReplyTo(*ping);
  ping->AddHop(echo, own, Now());
  SendM2MRequest(*ping);
  return true;
}

void TQuandorM2MClient::SubmitSMS(TQuandorM2MSMSSubmit& aSubmit) {
  TClientSwap swap(aSubmit, this);
  // Cleared first, so that ReplyTo sees no values left from an earlier submit of the same object.
  aSubmit.Attribs.ToClient.clear();
  aSubmit.Attribs.FromId.clear();
  aSubmit.ReplyTo(aSubmit);
  aSubmit.Action = true;
  SendSMSSubmit(aSubmit);
}

// Sends the attributes as they stand. Called from SubmitSMS, its swap nests: the inner one puts
// back this client, the outer one the original.
void TQuandorM2MClient::SendSMSSubmit(TQuandorM2MSMSSubmit& aSubmit) {
  TClientSwap swap(aSubmit, this);
  SendM2MRequest(aSubmit);
}
