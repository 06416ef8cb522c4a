// The three mappings, authentication, reports, loopback, pings and redelivery, over real HTTP.
#include <gtest/gtest.h>

#include <regex>

#include "SimTestSupport.h"

namespace {

// Each password has a half its client's method does not use, spelled "unused", so a mix-up of the
// halves shows as a wrong answer. The "&" in the basic password has to be escaped in a document.
// Redelivery after 0.3 s keeps the timeout test short.
const char* const kConfig = R"(
[gateway]
id=GATEWAY
loopback=999
undeliverable=666
redelivery=0.3
[client:APP1]
auth=none
number=1234
[client:BAS]
auth=basic
password=open&sesame|unused
[client:HSH]
auth=hash
password=unused|hashkey
)";

class SimGateway : public TSimSuite {
 protected:
  void SetUp() override { StartWith(kConfig); }

  TReply Post(const std::string& document) { return Gateway->Post("/m2m/receiver", document); }
  TReply Poll(int session = 1) { return Gateway->Get("/m2m/sender?session=" + std::to_string(session)); }
  TReply Confirm(int session = 1) {
    return Gateway->Get("/m2m/confirmer?session=" + std::to_string(session));
  }

  // Polls and confirms until the queue is empty; the documents in delivery order.
  std::vector<std::string> Drain() {
    std::vector<std::string> documents;
    // Confirms each document on the session that polled it before asking for the next one, so a
    // document is not left to time out and come back.
    for (TReply reply = Poll(); !reply.Body.empty(); reply = Poll()) {
      EXPECT_EQ(reply.Status, 200);
      documents.push_back(reply.Body);
      EXPECT_EQ(Confirm().Status, 200);
      // Stops a run in which documents keep coming, for example because confirmations have no
      // effect; the loop would otherwise never end.
      if (documents.size() > 50) break;
    }
    return documents;
  }
};

TEST_F(SimGateway, SubmitIsAcceptedAndListedWithItsParsedFields) {
  const std::string payload = SmsAction(
      "<sms:cfg category=\"x;y\"/>\r\n"
      "<sms:out reports=\"none\" suffix=\"77\" validity-period=\"1hour\" same-reply-path=\"true\" pid=\"65\">"
      "<sms:text intruder=\"true\">Hi &amp; &lt;you&gt; &#x0A;</sms:text>\r\n"
      "<sms:rcpt msisdn=\"111\"/>\r\n<sms:rcpt msisdn=\"222\"/>\r\n<sms:rcpt-src "
      "source=\"a\"/>\r\n</sms:out>\r\n");
  const TReply reply = Post(ClientDocument("APP1", "APP1:id:1", "none", "", payload));
  EXPECT_EQ(reply.Status, 200);
  EXPECT_TRUE(reply.Body.empty());

  const auto submits = Admin->Json("/submits");
  ASSERT_EQ(submits.size(), 1u);
  const auto& submit = submits[0];
  EXPECT_EQ(submit["from_client"], "APP1");
  EXPECT_EQ(submit["from_id"], "APP1:id:1");
  EXPECT_EQ(submit["timestamp"], "2024-12-14T09:05:07");
  // The entities are resolved, and the trailing space and the line feed from "&#x0A;" are kept, so
  // the text is not trimmed.
  EXPECT_EQ(submit["text"], "Hi & <you> \n");
  // The payload gives no dcs, so this value is worked out by the simulator.
  EXPECT_EQ(submit["dcs"], 240);
  EXPECT_EQ(submit["pid"], 65);
  EXPECT_EQ(submit["recipients"], nlohmann::json({"111", "222"}));
  // Recipients named by source are listed apart from those named by number.
  EXPECT_EQ(submit["sources"], nlohmann::json({"a"}));
  EXPECT_EQ(submit["reports"], "none");
  EXPECT_EQ(submit["validity_period"], "1hour");
  EXPECT_EQ(submit["same_reply_path"], true);
  EXPECT_EQ(submit["suffix"], "77");
  EXPECT_EQ(submit["category"], "x;y");

  const auto requests = Admin->Json("/requests");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["kind"], "sms:out");
  // The request list keeps the payload as markup, next to the parsed fields of the submit list.
  EXPECT_NE(requests[0]["payload"].get<std::string>().find("<sms:out"), std::string::npos);
  EXPECT_TRUE(Drain().empty());  // reports "none": nothing comes back
}

TEST_F(SimGateway, BinarySubmitListsHexAndHeader) {
  const std::string payload = SmsAction(
      "<sms:out reports=\"none\"><sms:bin header=\"050003a70201\" dcs=\"245\">4142</sms:bin>\r\n"
      "<sms:rcpt msisdn=\"111\"/>\r\n</sms:out>\r\n");
  ASSERT_EQ(Post(ClientDocument("APP1", "APP1:id:2", "none", "", payload)).Status, 200);
  const auto submit = Admin->Json("/submits")[0];
  EXPECT_EQ(submit["hex"], "4142");
  // The header arrives with a lower-case "a7" and is listed in upper case.
  EXPECT_EQ(submit["udh"], "050003A70201");
  EXPECT_EQ(submit["dcs"], 245);
  // For a binary message the text key is absent, not empty.
  EXPECT_FALSE(submit.contains("text"));
}

TEST_F(SimGateway, ReportsFollowTheRequestedNames) {
  struct TCase {
    const char* Reports;
    const char* Recipient;
    std::vector<std::string> Statuses;
  };
  // 666 is the number configured as undeliverable, and 111 is an ordinary one. "failures" stays
  // silent for 111 and reports 666, "init" stops after the acceptance, while "boundary" and "all"
  // also report the outcome.
  const TCase cases[] = {
      {"none", "111", {}},
      {"failures", "111", {}},
      {"failures", "666", {"undeliverable"}},
      {"init", "111", {"accepted"}},
      {"boundary", "111", {"accepted", "delivered"}},
      {"all", "111", {"accepted", "delivered"}},
      {"all", "666", {"accepted", "undeliverable"}},
  };
  // Gives each submit an id of its own, so the to-ref check ties a report to the case that asked
  // for it.
  int n = 0;
  for (const auto& c : cases) {
    const std::string fromId = "APP1:rep:" + std::to_string(++n);
    ASSERT_EQ(
        Post(ClientDocument("APP1", fromId, "none", "", TextSubmit("x", c.Recipient, c.Reports))).Status,
        200);
    std::vector<std::string> statuses;
    // Draining also leaves the queue empty for the next case.
    for (const auto& body : Drain()) {
      TDelivered doc;
      ASSERT_TRUE(ReadDelivered(body, doc));
      EXPECT_EQ(doc.Attr("to-ref"), fromId);
      EXPECT_EQ(doc.Attr("from-client"), "GATEWAY");
      EXPECT_EQ(doc.Attr("to-client"), "APP1");
      const auto report = doc.Payload().child("sms:report");
      // Both values are C strings; wrapping one in std::string makes the comparison look at the
      // characters and not at the addresses.
      EXPECT_EQ(std::string(report.attribute("msisdn").value()), c.Recipient);
      statuses.push_back(report.attribute("status").value());
    }
    // Compares the order as well: the acceptance has to come before the final status.
    EXPECT_EQ(statuses, c.Statuses) << c.Reports << " to " << c.Recipient;
  }
}

TEST_F(SimGateway, LoopbackRecipientComesBackAsMobileOriginated) {
  const std::string text = SmsAction(
      "<sms:out reports=\"none\" suffix=\"5\"><sms:text>Echo &amp; more</sms:text>\r\n"
      "<sms:rcpt msisdn=\"999\"/>\r\n</sms:out>\r\n");
  const std::string binary = SmsAction(
      "<sms:out reports=\"none\"><sms:bin header=\"0500\" dcs=\"4\">CAFE</sms:bin>\r\n"
      "<sms:rcpt msisdn=\"999\"/>\r\n</sms:out>\r\n");
  ASSERT_EQ(Post(ClientDocument("APP1", "APP1:loop:1", "none", "", text)).Status, 200);
  ASSERT_EQ(Post(ClientDocument("APP1", "APP1:loop:2", "none", "", binary)).Status, 200);
  const auto documents = Drain();
  // Both submits ask for no reports, so the two documents can only be the looped messages, in the
  // order of their submits.
  ASSERT_EQ(documents.size(), 2u);

  TDelivered first, second;
  ASSERT_TRUE(ReadDelivered(documents[0], first));
  const auto in = first.Payload().child("sms:in");
  EXPECT_EQ(std::string(in.attribute("msisdn").value()), "999");
  EXPECT_EQ(std::string(in.attribute("dest").value()), "12345");  // number and the submit's suffix
  // The text comes back in sms:text-in, a different element from the sms:text it was sent in.
  EXPECT_EQ(std::string(in.child_value("sms:text-in")), "Echo & more");

  ASSERT_TRUE(ReadDelivered(documents[1], second));
  const auto bin = second.Payload().child("sms:in").child("sms:bin");
  // Header, coding and content of a binary message return unchanged.
  EXPECT_EQ(std::string(bin.attribute("header").value()), "0500");
  EXPECT_EQ(std::string(bin.attribute("dcs").value()), "4");
  EXPECT_EQ(std::string(bin.child_value()), "CAFE");
}

TEST_F(SimGateway, AuthenticationByEachClientsMethod) {
  struct TCase {
    const char* Client;
    const char* Type;
    std::string Content;
    int Status;
  };
  // The digest covers client and id joined by a colon. The loop below builds the id as the
  // client's name plus ":id:1", here "HSH:id:1", hence the doubled "HSH:".
  const std::string hash = HmacBase64("HSH:HSH:id:1", "hashkey");
  // Besides wrong secrets, the cases cover content sent along with "none", a correct digest from a
  // client set to another method, the unused half of a password, and a type name in the wrong
  // case. All of these must be refused.
  const TCase cases[] = {
      {"APP1", "none", "", 200},
      {"APP1", "basic", "x", 401},
      {"APP1", "none", "x", 401},
      {"BAS", "basic", "open&amp;sesame", 200},  // the reader restores the escaped password
      {"BAS", "basic", "open&amp;sesam", 401},
      {"BAS", "none", "", 401},
      {"BAS", "hash", hash, 401},
      {"HSH", "hash", hash, 200},
      {"HSH", "hash", HmacBase64("HSH:HSH:id:1", "wrong"), 401},
      {"HSH", "basic", "unused", 401},
      {"HSH", "Hash", hash, 401},
      {"NOBODY", "none", "", 401},
  };
  for (const auto& c : cases) {
    const std::string document =
        ClientDocument(c.Client, std::string(c.Client) + ":id:1", c.Type, c.Content, TextSubmit("x", "111"));
    EXPECT_EQ(Post(document).Status, c.Status) << c.Client << " " << c.Type << " " << c.Content;
  }
  // Just the three cases with status 200 leave a submit; refused documents are not listed.
  EXPECT_EQ(Admin->Json("/submits").size(), 3u);
  const std::string log = Simulator().Output();
  // The client gets the same 401 for each of these, so only the log tells the reasons apart.
  EXPECT_NE(log.find("401 sms:out (wrong password)"), std::string::npos) << log;
  EXPECT_NE(log.find("401 sms:out (wrong digest)"), std::string::npos);
  EXPECT_NE(log.find("(unknown client \"NOBODY\")"), std::string::npos);
}

TEST_F(SimGateway, DocumentsForAClientCarryItsAuthBlock) {
  // The hash covers the gateway's own from-client and from-id under the client's hash key.
  const auto config = std::string(kConfig) + "[gateway]\ndefault-client=HSH\n";
  // SetUp has already started a simulator with the plain configuration. This one adds a second
  // [gateway] section that makes HSH the default client, so the message below, which names no
  // client, goes to HSH. New HTTP clients are made because the ports have to be asked for again.
  StartSimulator(config);
  TSimHttp gateway(Simulator().GatewayPort()), admin(Simulator().AdminPort());
  ASSERT_EQ(admin.PostJson("/mo", {{"msisdn", "111"}, {"text", "hi"}}).Status, 200);
  TDelivered doc;
  ASSERT_TRUE(ReadDelivered(gateway.Get("/m2m/sender?session=1").Body, doc));
  const auto auth = doc.Root().child("m2m:auth");
  EXPECT_EQ(std::string(auth.attribute("type").value()), "hash");
  // Uses the from-id found in the delivered document, since the gateway assigns it.
  EXPECT_EQ(auth.child_value(), HmacBase64("GATEWAY:" + doc.Attr("from-id"), "hashkey"));
}

TEST_F(SimGateway, DeliveryIsConfirmedPerSession) {
  // An empty queue is not an error: the poll gets a 200 with an empty body.
  EXPECT_EQ(Poll().Status, 200);
  EXPECT_TRUE(Poll().Body.empty());
  const auto first = Admin->PostJson("/mo", {{"msisdn", "111"}, {"text", "one"}});
  const auto second = Admin->PostJson("/mo", {{"msisdn", "111"}, {"text", "two"}});
  ASSERT_EQ(first.Status, 200);
  // The admin reply carries the id under which the message will be delivered, which lets the test
  // follow each message to its session.
  const std::string firstId = nlohmann::json::parse(first.Body)["from_id"];
  const std::string secondId = nlohmann::json::parse(second.Body)["from_id"];

  TDelivered one, two;
  ASSERT_TRUE(ReadDelivered(Poll(1).Body, one));
  ASSERT_TRUE(ReadDelivered(Poll(2).Body, two));
  EXPECT_EQ(one.Attr("from-id"), firstId);
  EXPECT_EQ(two.Attr("from-id"), secondId);
  EXPECT_TRUE(Poll(3).Body.empty());  // both in flight

  // A confirmation names a session and no document, so the gateway has to know what is in flight
  // there. Session 1 must stay unconfirmed.
  EXPECT_EQ(Confirm(2).Status, 200);
  auto deliveries = Admin->Json("/deliveries");
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[0]["from_id"], firstId);
  EXPECT_EQ(deliveries[0]["session"], 1);
  EXPECT_EQ(deliveries[0]["confirmed"], false);
  EXPECT_EQ(deliveries[1]["session"], 2);
  EXPECT_EQ(deliveries[1]["delivered"], 1);
  EXPECT_EQ(deliveries[1]["confirmed"], true);
  EXPECT_EQ(Confirm(2).Status, 200);  // nothing more to confirm on session 2, still 200
  EXPECT_EQ(Admin->Json("/deliveries")[0]["confirmed"], false);
}

TEST_F(SimGateway, UnconfirmedRequestIsDeliveredAgainAfterTheTimeout) {
  ASSERT_EQ(Admin->PostJson("/mo", {{"msisdn", "111"}, {"text", "again"}}).Status, 200);
  TDelivered first;
  ASSERT_TRUE(ReadDelivered(Poll(1).Body, first));
  EXPECT_TRUE(Poll(1).Body.empty());  // in flight, not yet back

  TDelivered second;
  // Polls on another session until the document comes back. While it is in flight the body is
  // empty, ReadDelivered fails and the wait goes on, for five seconds at most.
  ASSERT_TRUE(WaitFor([&] { return ReadDelivered(Poll(2).Body, second); }, std::chrono::seconds(5)));
  EXPECT_EQ(second.Attr("from-id"), first.Attr("from-id"));
  EXPECT_EQ(Confirm(2).Status, 200);
  const auto delivery = Admin->Json("/deliveries")[0];
  EXPECT_EQ(delivery["delivered"], 2);
  // The delivery now belongs to the session that received it last, which is why confirming session
  // 2 settles it.
  EXPECT_EQ(delivery["session"], 2);
  EXPECT_EQ(delivery["confirmed"], true);
  EXPECT_EQ(Admin->Json("/stats")["queues"]["APP1"]["pending"], 0);
}

TEST_F(SimGateway, PingForTheGatewayIsAnsweredWithAnEcho) {
  const std::string ping = "<ping:action xmlns:ping=\"" + kPingNs +
                           "\"><m2m:hop name=\"APP1\" timestamp=\"2024-12-14T09:05:07\"/>\r\n</ping:action>";
  // The addressee is given explicitly: a ping is answered when it is meant for the gateway itself.
  ASSERT_EQ(Post(ClientDocument("APP1", "APP1:ping:1", "none", "", ping, "GATEWAY")).Status, 200);
  TDelivered answer;
  ASSERT_TRUE(ReadDelivered(Poll().Body, answer));
  EXPECT_EQ(answer.Attr("to-ref"), "APP1:ping:1");
  EXPECT_EQ(answer.Attr("to-client"), "APP1");
  EXPECT_EQ(std::string(answer.Payload().name()), "ping:result");
  std::vector<std::string> records;
  for (auto record : answer.Payload().children())
    records.push_back(std::string(record.name()) + " " + record.attribute("name").value());
  // The hop sent by the client is kept, and the gateway adds its echo after it.
  EXPECT_EQ(records, (std::vector<std::string>{"m2m:hop APP1", "m2m:echo GATEWAY"}));

  const std::string toStranger = ClientDocument("APP1", "APP1:ping:2", "none", "", ping, "STRANGER");
  // The sender passes authentication here, so an unknown addressee is a bad request (400) and not
  // a 401.
  EXPECT_EQ(Post(toStranger).Status, 400);
}

TEST_F(SimGateway, AdminPingRecordsTheClientsAnswer) {
  const auto sent = Admin->PostJson("/ping", {{"to_client", "APP1"}});
  ASSERT_EQ(sent.Status, 200);
  const std::string pingId = nlohmann::json::parse(sent.Body)["from_id"];
  TDelivered ping;
  ASSERT_TRUE(ReadDelivered(Poll().Body, ping));
  EXPECT_EQ(std::string(ping.Payload().name()), "ping:action");
  EXPECT_EQ(ping.Attr("to-client"), "APP1");
  EXPECT_EQ(Admin->Json("/pings")[0]["answered"], false);

  const std::string result = "<ping:result xmlns:ping=\"" + kPingNs +
                             "\"><m2m:hop name=\"GATEWAY\" timestamp=\"2024-12-14T09:05:07\"/>\r\n"
                             "<m2m:echo name=\"APP1\" timestamp=\"2024-12-14T09:05:08\"/>\r\n</ping:result>";
  // The last argument refers back to the ping's id; it is what ties this result to the ping listed
  // as unanswered.
  ASSERT_EQ(Post(ClientDocument("APP1", "APP1:r:1", "none", "", result, "GATEWAY", pingId)).Status, 200);
  const auto pings = Admin->Json("/pings");
  EXPECT_EQ(pings[0]["answered"], true);
  // Hops and echoes share one list in document order, and the echo flag marks the client's own
  // record.
  ASSERT_EQ(pings[0]["hops"].size(), 2u);
  EXPECT_EQ(pings[0]["hops"][1]["name"], "APP1");
  EXPECT_EQ(pings[0]["hops"][1]["echo"], true);
}

TEST_F(SimGateway, StatsCountPerMappingAndStatus) {
  Poll();
  Poll();
  // A session that is not a number is refused with 400 but still counted, under its own status.
  Gateway->Get("/m2m/sender?session=x");
  Confirm();
  const auto stats = Admin->Json("/stats");
  EXPECT_EQ(stats["mappings"]["sender"]["200"], 2);
  EXPECT_EQ(stats["mappings"]["sender"]["400"], 1);
  EXPECT_EQ(stats["mappings"]["confirmer"]["200"], 1);
  EXPECT_EQ(Admin->PostJson("/reset", nlohmann::json::object()).Status, 200);
  // The reset removes the mapping entries altogether instead of setting their counters to zero.
  EXPECT_TRUE(Admin->Json("/stats")["mappings"].empty());
}

}  // namespace
