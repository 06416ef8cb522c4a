/*
 * Checks the requests a client builds for pings, ping answers and SMS submits without any network
 * exchange. A client subclass overrides the posting step and keeps each body, so a test triggers a
 * send and then inspects the stored text. Inspection goes two ways: pugixml shows which attributes
 * are present or absent, while the envelope reader turns the body back into a plugin object whose
 * fields can be compared. The reader gets the sending client's own parameters, so both directions
 * run on the same settings.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "components/CodePage.h"
#include "engine/QuandorM2M.h"
#include "message/M2MRequest.h"
#include "message/Ping.h"
#include "message/SMS.h"
#include "message/SMSSubmit.h"

namespace {

// A client whose posts are captured instead of sent.
class TCapturingClient : public TQuandorM2MClient {
 public:
  explicit TCapturingClient(const TStringList& params) { SetParams(params); }
  // Shutdown runs here because the PostRequest override, Fail and Bodies still exist at this
  // point; once the base destructor runs, they are gone.
  ~TCapturingClient() override { Shutdown(); }

  void PostRequest(const std::string& aBody) override {
    // Throwing before the push means a failed post leaves no body behind, so Bodies holds
    // successful posts only.
    if (Fail) throw EQuandorM2MError("post failed");  // any failure of the exchange
    Bodies.push_back(aBody);
  }

  bool Fail = false;
  std::vector<std::string> Bodies;
};

const TStringList kParams{"AUTH_CLIENT_ID=APP1", "HOST_CLIENT_ID=GW"};

// The last posted body, read back through the envelope reader.
std::unique_ptr<TQuandorM2MPlugin> LastRequest(TCapturingClient& client) {
  // EXPECT is used since the ASSERT macros return void and cannot appear in a function that
  // returns a value.
  EXPECT_FALSE(client.Bodies.empty());
  TM2MRequestReader reader;
  EXPECT_TRUE(reader.Recognize(client.Bodies.back()));
  reader.ReadEnvelope(client.Params());
  return reader.CreatePlugin(&client);
}

// Accepts an identifier whose last 19 characters are a colon and 18 symbols from 0-9 and a-x. For
// "APP1:" plus 18 symbols the size is 23, so the colon is looked for at index 4. The size test
// comes first because the subtraction would wrap around on a shorter string.
bool EndsWithSymbols(const std::u16string& id) {
  if (id.size() < 19 || id[id.size() - 19] != u':') return false;
  return id.substr(id.size() - 18).find_first_not_of(u"0123456789abcdefghijklmnopqrstuvwx") ==
         std::u16string::npos;
}

// Builds a ping from OTHER that already carries one non-echo hop, so an answer that adds its own
// hop has two. The tests vary only the addressee and the action flag.
std::unique_ptr<TQuandorM2MPing> ReceivedPing(const std::u16string& toClient, bool action) {
  auto ping = std::make_unique<TQuandorM2MPing>();
  ping->Attribs = {u"OTHER", u"OTHER:id-7", toClient, u"", 1000.5};
  ping->Action = action;
  ping->AddHop(false, u"OTHER", 1000.5);
  return ping;
}

}  // namespace

TEST(SendPing, AddressesHostClientByDefault) {
  TCapturingClient client(kParams);
  client.SendPing("");
  ASSERT_EQ(client.Bodies.size(), 1u);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(client.Bodies[0].c_str()));
  const pugi::xml_node root = doc.child("m2m:request");
  EXPECT_STREQ(root.attribute("from-client").value(), "APP1");
  EXPECT_STREQ(root.attribute("to-client").value(), "GW");
  EXPECT_FALSE(root.attribute("to-ref"));
  EXPECT_TRUE(root.attribute("timestamp"));
  const pugi::xml_node hop = root.child("ping:action").child("m2m:hop");
  EXPECT_STREQ(hop.attribute("name").value(), "APP1");
  EXPECT_FALSE(hop.next_sibling("m2m:hop"));

  const auto ping = LastRequest(client);
  EXPECT_TRUE(ping->Attribs.FromId.starts_with(u"APP1:"));
  EXPECT_TRUE(EndsWithSymbols(ping->Attribs.FromId));

  // An explicit addressee takes precedence over HOST_CLIENT_ID, so this goes to PEER and not to
  // GW.
  client.SendPing("PEER");
  EXPECT_EQ(LastRequest(client)->Attribs.ToClient, u"PEER");
}

TEST(SendPing, WithoutAnyAddresseeHasNoToClient) {
  TCapturingClient client({"AUTH_CLIENT_ID=APP1"});
  client.SendPing("");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(client.Bodies.at(0).c_str()));
  EXPECT_FALSE(doc.child("m2m:request").attribute("to-client"));
}

TEST(AnswerPing, AddressedToThisClientGoesBackAsEcho) {
  TCapturingClient client(kParams);
  auto ping = ReceivedPing(u"APP1", true);
  ASSERT_TRUE(client.AnswerPing(*ping));
  const auto answer = LastRequest(client);
  // The cast is unchecked: it relies on the reader having created a ping from the posted body.
  auto& back = static_cast<TQuandorM2MPing&>(*answer);
  EXPECT_FALSE(back.Action);
  EXPECT_EQ(back.Attribs.ToClient, u"OTHER");
  EXPECT_EQ(back.Attribs.ToRef, u"OTHER:id-7");
  EXPECT_EQ(back.Attribs.FromClient, u"APP1");
  ASSERT_EQ(back.Hops.size(), 2u);
  EXPECT_FALSE(back.Hops[0]->Echo);
  EXPECT_TRUE(back.Hops[1]->Echo);
  EXPECT_EQ(back.Hops[1]->Name, u"APP1");
  EXPECT_EQ(ping->Client, nullptr);  // the object's own client is left as it was
}

TEST(AnswerPing, AddressedElsewhereIsPassedOnWithOneMoreHop) {
  TCapturingClient client(kParams);
  auto ping = ReceivedPing(u"THIRD", true);
  ASSERT_TRUE(client.AnswerPing(*ping));
  const auto answer = LastRequest(client);
  auto& back = static_cast<TQuandorM2MPing&>(*answer);
  EXPECT_TRUE(back.Action);
  // The sender and its identifier stay those of OTHER although APP1 posts the request; only the
  // hop list shows that APP1 passed it on.
  EXPECT_EQ(back.Attribs.FromClient, u"OTHER");
  EXPECT_EQ(back.Attribs.FromId, u"OTHER:id-7");
  EXPECT_EQ(back.Attribs.ToClient, u"THIRD");
  ASSERT_EQ(back.Hops.size(), 2u);
  EXPECT_FALSE(back.Hops[1]->Echo);
  EXPECT_EQ(back.Hops[1]->Name, u"APP1");
}

// Two refusals are covered: a ping that is not an action, and an action that is not a ping. Both
// return false and post nothing.
TEST(AnswerPing, OnlyPingActionsAreAnswered) {
  TCapturingClient client(kParams);
  auto result = ReceivedPing(u"APP1", false);
  EXPECT_FALSE(client.AnswerPing(*result));
  TQuandorM2MSMSDeliver deliver;
  deliver.Action = true;
  EXPECT_FALSE(client.AnswerPing(deliver));
  EXPECT_TRUE(client.Bodies.empty());
}

TEST(SubmitSMS, FreshSubmitGoesOutFromThisClient) {
  TCapturingClient client({"AUTH_CLIENT_ID=APP1", "AUTH_METHOD=2", "AUTH_PASSWORD=b|k"});
  TQuandorM2MSMSSubmit submit;
  submit.Data = "Hi";
  submit.Recipients = "111";
  client.SubmitSMS(submit);
  ASSERT_EQ(client.Bodies.size(), 1u);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(client.Bodies[0].c_str()));
  const pugi::xml_node root = doc.child("m2m:request");
  EXPECT_STREQ(root.attribute("from-client").value(), "APP1");
  EXPECT_FALSE(root.attribute("to-client"));
  EXPECT_FALSE(root.attribute("to-ref"));
  EXPECT_STREQ(root.child("sms:action").child("sms:out").child("sms:rcpt").attribute("msisdn").value(),
               "111");
  EXPECT_EQ(submit.Client, nullptr);
  EXPECT_TRUE(submit.Action);
  // The generated identifier is also written back into the caller's object, so it must equal the
  // one in the posted XML.
  EXPECT_EQ(CodePageToWide(root.attribute("from-id").value()), submit.Attribs.FromId);
  EXPECT_TRUE(EndsWithSymbols(submit.Attribs.FromId));
  // The hash block is the one the reading side accepts.
  EXPECT_NO_THROW(LastRequest(client));
}

// The submit already has a sender, PEER, so sending it turns that sender into the addressee and
// replaces the stale one. A failed post passes its exception to the caller and puts the Client
// pointer back, but the rewritten addressing stays in the object.
TEST(SubmitSMS, ReplyKeepsPreviousSenderAndRestoresClientOnFailure) {
  TCapturingClient client(kParams), other({"AUTH_CLIENT_ID=ELSE"});
  TQuandorM2MSMSSubmit submit;
  submit.Client = &other;
  submit.Attribs.FromClient = u"PEER";
  submit.Attribs.FromId = u"PEER:1";
  submit.Attribs.ToClient = u"stale";
  submit.Data = "x";
  client.Fail = true;
  EXPECT_THROW(client.SubmitSMS(submit), EQuandorM2MError);
  EXPECT_EQ(submit.Client, &other);
  EXPECT_EQ(submit.Attribs.ToClient, u"PEER");  // ReplyTo to its own former sender
  // Empty and not "PEER:1", because the old identifier is gone by the time the reference is taken
  // from it.
  EXPECT_EQ(submit.Attribs.ToRef, u"");         // the cleared identifier
  EXPECT_EQ(submit.Attribs.FromClient, u"APP1");
  EXPECT_THROW(client.SendSMSSubmit(submit), EQuandorM2MError);
  EXPECT_EQ(submit.Client, &other);
  // The same object can be sent again after the failures, and the posted identifier matches the
  // one it holds.
  client.Fail = false;
  client.SendSMSSubmit(submit);
  EXPECT_EQ(LastRequest(client)->Attribs.FromId, submit.Attribs.FromId);
}
