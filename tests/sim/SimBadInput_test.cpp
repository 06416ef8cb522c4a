// Bad input of every kind is refused with a 4xx and a log line, and the simulator keeps serving.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SimTestSupport.h"

namespace {

// Sends raw bytes and returns the answer's head; with halfClose the sending side is shut after them.
std::string RawExchange(int port, const std::string& bytes, bool halfClose = false) {
  // Works on a bare socket, so that request lines and headers can be sent that are not valid HTTP.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A read gives up after five seconds. It then returns -1, which ends the loop below, so a server
  // that stays silent cannot hang the test.
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string reply;
  // If the connection fails the reply stays empty, and the callers' comparisons with a status line
  // fail in the ordinary way.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    (void)!write(fd, bytes.data(), bytes.size());
    // This ends the sending direction only: the server sees the end of input while its answer can
    // still be read.
    if (halfClose) shutdown(fd, SHUT_WR);
    char buffer[4096];
    // Reading stops at the blank line that closes the head, at the end of the stream or on an
    // error. The last block read may already hold the start of the body.
    for (ssize_t n; reply.find("\r\n\r\n") == std::string::npos && (n = read(fd, buffer, sizeof buffer)) > 0;)
      reply.append(buffer, n);
  }
  close(fd);
  return reply;
}

// StartSimulator runs before each test, because the tests count submits and deliveries and expect
// none from elsewhere.
class SimBadInput : public TSimulatorFixture {
 protected:
  void SetUp() override { StartSimulator(); }
};

TEST_F(SimBadInput, MalformedDocumentsGet400WithTheReasonLogged) {
  // Most cases are this document with one change. It is posted unchanged at the end, which shows
  // that the refusals come from the changes and not from the document itself.
  const std::string good = ClientDocument("APP1", "APP1:1", "none", "", TextSubmit("x", "111"));
  // Changes the first occurrence of a text in a copy of the good document. The text must occur
  // there, otherwise find returns npos and std::string::replace throws std::out_of_range.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The last case cuts the final "/>" off this string to put a child element inside, so it has to
  // stay a self-closing tag.
  const std::string ping = "<ping:action xmlns:ping=\"" + kPingNs + "\"/>";
  struct TCase {
    std::string Body;
    const char* Reason;
  };
  // Reasons are parts of the expected log line. The third case drops the first line and with it
  // the declaration. Renaming to "m2m:requests" changes just the opening tag, so the end tag no
  // longer matches and the document counts as not well-formed, not as one with a wrong root.
  const TCase cases[] = {
      {"", "empty body"},
      {"garbage", "no XML declaration"},
      {good.substr(good.find('\n') + 1), "no XML declaration"},
      {replace("UTF-8", "ISO-8859-1"), "encoding UTF-8"},
      {good.substr(0, good.size() / 2), "not well-formed"},
      {good + "<extra/>", "one root element"},
      {replace(kM2MNs, "http://other/ns"), "root is not m2m:request"},
      {replace("m2m:request from", "m2m:requests from"), "not well-formed"},
      {replace(" from-id=\"APP1:1\"", ""), "no from-id"},
      {replace(" from-client=\"APP1\"", ""), "no from-client"},
      {replace("2024-12-14T09:05:07", "14.12.2024"), "bad timestamp"},
      {replace("from-id=\"APP1:1\"", "from-id=\"APP1:1\" from-id=\"2\""), "not well-formed"},
      {replace("<m2m:auth type=\"none\"/>", ""), "no m2m:auth block first"},
      {ClientDocument("APP1", "APP1:1", "none", "", ""), "no payload"},
      {ClientDocument("APP1", "APP1:1", "none", "", ping + ping), "more than one payload"},
      {ClientDocument("APP1", "APP1:1", "none", "", "<x:action xmlns:x=\"urn:x\"/>"),
       "unknown payload namespace"},
      {ClientDocument("APP1", "APP1:1", "none", "", "<sms:action/>"), "undeclared prefix"},
      {ClientDocument("APP1", "APP1:1", "none", "", SmsAction("<sms:in msisdn=\"1\"/>")), "only sms:out"},
      {ClientDocument("APP1", "APP1:1", "none", "", TextSubmit("x", "111", "ALL")), "bad reports"},
      {replace("<sms:rcpt msisdn=\"111\"/>", ""), "without recipients"},
      {replace("<sms:text>x</sms:text>", "<sms:bin header=\"\" dcs=\"4\">4G</sms:bin>"), "bad hexadecimal"},
      {replace("<sms:text>x</sms:text>", "<sms:bin header=\"\" dcs=\"300\">41</sms:bin>"), "bad dcs"},
      {replace("<sms:rcpt", "<sms:foo/><sms:rcpt"), "unexpected sms:foo"},
      {replace(">x<", ">\xC3\x28<"), "not UTF-8"},
      // References the XML reader would turn into bytes that are no character, or into a NUL
      // that silently ends the text.
      {replace(">x<", ">&#xD800;<"), "reference to no character"},
      {replace(">x<", ">&#0;<"), "reference to no character"},
      {replace(">x<", ">&#x110000;<"), "reference to no character"},
      {replace(">x<", ">&#x100000041;<"), "reference to no character"},
      {replace("from-id=\"APP1:1\"", "from-id=\"&#xDFFF;\""), "reference to no character"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE m [<!ENTITY a \"b\">]><m/>", "document type"},
      {ClientDocument("APP1", "APP1:1", "none", "",
                      ping.substr(0, ping.size() - 2) + "><m2m:x/></ping:action>"),
       "unexpected m2m:x"},
  };
  TSimHttp gateway(Simulator().GatewayPort());
  for (const auto& c : cases) {
    const TReply reply = gateway.Post("/m2m/receiver", c.Body);
    EXPECT_EQ(reply.Status, 400) << c.Body;
    // The status is the same for all cases, so the logged reason is what tells which check refused
    // the body.
    EXPECT_NE(Simulator().Output().find(c.Reason), std::string::npos) << c.Reason;
  }
  EXPECT_EQ(gateway.Post("/m2m/receiver", good).Status, 200);  // still serving
  TSimHttp admin(Simulator().AdminPort());
  // The one submit is the good document just posted; a refused document that was stored all the
  // same would raise the count.
  EXPECT_EQ(admin.Json("/submits").size(), 1u);
}

TEST_F(SimBadInput, BodiesUpToOneMebibyteAreRead) {
  TSimHttp gateway(Simulator().GatewayPort());
  // The document with an empty text gives the size of everything around the text. Filling the rest
  // with one-byte letters brings the whole body to exactly 1,048,576 bytes.
  const std::string empty = ClientDocument("APP1", "APP1:1", "none", "", TextSubmit("", "111"));
  const std::string full = ClientDocument("APP1", "APP1:1", "none", "",
                                          TextSubmit(std::string(1024 * 1024 - empty.size(), 'x'), "111"));
  ASSERT_EQ(full.size(), 1024u * 1024u);
  EXPECT_EQ(gateway.Post("/m2m/receiver", full).Status, 200);
  // One blank more puts the body a single byte over the limit. The refusal goes by size: 413 comes
  // back, not the 400 of a malformed document.
  EXPECT_EQ(gateway.Post("/m2m/receiver", full + " ").Status, 413);
  EXPECT_EQ(gateway.Post("/m2m/receiver", std::string(5 * 1024 * 1024, 'x')).Status, 413);
  EXPECT_NE(Simulator().Output().find("POST /m2m/receiver session=- 413 (body above 1048576 bytes)"),
            std::string::npos);

  // Admin bodies may be larger, so that tests can hand the client huge documents.
  TSimHttp admin(Simulator().AdminPort());
  // Twice the gateway's limit for posted bodies; the sender must then return it byte for byte.
  const std::string huge(2 * 1024 * 1024, 'y');
  ASSERT_EQ(admin.PostJson("/raw", {{"body", huge}}).Status, 200);
  EXPECT_EQ(gateway.Get("/m2m/sender?session=1").Body, huge);
}

TEST_F(SimBadInput, HttpLevelGarbageIsRefused) {
  TSimHttp gateway(Simulator().GatewayPort());
  // One session parameter with a positive number is required. 99999999999 is too large for 32
  // bits, "%zz" is no valid escape, and the last query decodes to "1" and a NUL, which must not
  // pass as session 1.
  for (const char* query : {"", "?session=", "?session=abc", "?session=0", "?session=-1",
                            "?session=1&session=2", "?session=99999999999", "?%zz=%zz", "?session=1%00"})
    EXPECT_EQ(gateway.Get(std::string("/m2m/sender") + query).Status, 400) << query;
  EXPECT_EQ(gateway.Get("/m2m/elsewhere?session=1").Status, 404);
  // The path is known but the method is wrong, hence 405 and not 404: the receiver takes POST and
  // the sender GET.
  EXPECT_EQ(gateway.Get("/m2m/receiver").Status, 405);
  EXPECT_EQ(gateway.Post("/m2m/sender?session=1", "x").Status, 405);

  const int port = Simulator().GatewayPort();
  // Twelve characters cover "HTTP/1.1", the blank and the three digits of the status, so the
  // reason phrase does not matter.
  EXPECT_EQ(RawExchange(port, "GARBAGE\r\n\r\n").substr(0, 12), "HTTP/1.1 400");
  EXPECT_EQ(
      RawExchange(port, "GET /m2m/sender?session=1 HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n")
          .substr(0, 12),
      "HTTP/1.1 400");
  // A body cut short of its declared length by a peer that then stops sending: nobody is left to
  // answer, but the refusal is logged.
  RawExchange(port, "POST /m2m/receiver HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n<?xml", true);
  // The request declares 100 bytes and sends five. The log line may appear after RawExchange has
  // returned, so the log is polled instead of read once.
  EXPECT_TRUE(WaitFor(
      [&] { return Simulator().Output().find("POST /m2m/receiver session=- 400") != std::string::npos; }));

  // HEAD would run the sender without anyone seeing the document.
  TSimHttp admin(Simulator().AdminPort());
  // A message has to be waiting, otherwise the delivered count below would be 0 whether or not
  // HEAD had fetched it.
  ASSERT_EQ(admin.PostJson("/mo", {{"msisdn", "1"}, {"text", "x"}}).Status, 200);
  EXPECT_EQ(RawExchange(port, "HEAD /m2m/sender?session=1 HTTP/1.1\r\nHost: x\r\n\r\n").substr(0, 12),
            "HTTP/1.1 405");
  EXPECT_EQ(admin.Json("/deliveries")[0]["delivered"], 0);

  EXPECT_TRUE(Simulator().Running());
  EXPECT_EQ(gateway.Get("/m2m/sender?session=1").Status, 200);
  // This copy ends here. The check of the decoded line break fetches Output again, because its
  // request is sent later.
  const std::string log = Simulator().Output();
  EXPECT_NE(log.find("bad session \"abc\""), std::string::npos);
  // A decoded line break in a parameter stays inside its own log line.
  EXPECT_EQ(gateway.Get("/m2m/sender?session=1%0A12:00:00.000%20gateway%20forged").Status, 400);
  // In the log "%0A" shows as "?" and "%20" as a blank, so the text after the break cannot pass
  // for an entry of its own.
  EXPECT_NE(Simulator().Output().find("bad session \"1?12:00:00.000 gateway forged\""), std::string::npos);
  EXPECT_NE(log.find("expected one session parameter"), std::string::npos);
}

TEST_F(SimBadInput, AdminRefusesBadRequests) {
  TSimHttp admin(Simulator().AdminPort());
  // nlohmann::json turns a list of pairs that start with a string into an object, so each row is
  // one request body. 256 is one above the largest octet, and an msisdn given as a number is
  // refused because a string is wanted.
  const nlohmann::json cases[] = {
      {{"text", "no msisdn"}},
      {{"msisdn", "1"}},                                // neither text nor hex
      {{"msisdn", "1"}, {"text", "a"}, {"hex", "41"}},  // both
      {{"msisdn", "1"}, {"hex", "4"}},                  // odd hex
      {{"msisdn", "1"}, {"text", "a"}, {"udh", "00"}},  // header without data
      {{"msisdn", "1"}, {"text", "a"}, {"dcs", 256}},
      {{"msisdn", 1}, {"text", "a"}},
      {{"msisdn", "1"}, {"text", "a"}, {"to_client", "NOBODY"}},
      {{"msisdn", "1"}, {"hex", "41"}, {"split", nlohmann::json::object()}},  // parts of a text only
      {{"msisdn", "1"}, {"text", "a"}, {"dcs", 0}, {"split", nlohmann::json::object()}},
      {{"msisdn", "1"}, {"text", "a"}, {"split", {{"order", "shuffled"}}}},
      {{"msisdn", "1"}, {"text", "a"}, {"split", {{"drop", 2}}}},  // one part only
      {{"msisdn", "1"}, {"text", "a"}, {"split", 1}},
  };
  for (const auto& body : cases) EXPECT_EQ(admin.PostJson("/mo", body).Status, 400) << body.dump();
  // Status names are matched with case: "delivered" is the name, and "Delivered" is refused.
  EXPECT_EQ(admin.PostJson("/report", {{"msisdn", "1"}, {"status", "Delivered"}}).Status, 400);
  EXPECT_EQ(admin.PostJson("/faults", {{"mapping", "nowhere"}, {"status", 500}}).Status, 400);
  // A fault is either a status to answer with or a closed connection; asking for both is refused.
  EXPECT_EQ(admin.PostJson("/faults", {{"mapping", "sender"}, {"status", 500}, {"close", true}}).Status, 400);
  EXPECT_EQ(admin.PostJson("/raw", {{"to_client", "APP1"}}).Status, 400);
  // The text is no JSON, so it goes through Post as it stands, while the calls above hand PostJson
  // a JSON value.
  EXPECT_EQ(admin.Post("/mo", "{not json").Status, 400);
  // None of the refused /mo bodies may leave a delivery behind, not even those with just one bad
  // field.
  EXPECT_EQ(admin.Json("/deliveries").size(), 0u);
}

}  // namespace
