// Every kind of document the simulator writes must be readable by the client's own small reader,
// which knows far less XML than a standard one.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "SimTestSupport.h"
#include "message/M2MRequest.h"
#include "message/Ping.h"
#include "message/SMS.h"

namespace {

// Pairs the method's name in the simulator's configuration with the number the client's reader
// takes as AUTH_METHOD; the two must denote the same method.
struct TMethod {
  const char* Auth;
  int AuthMethod;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the bytes of
// the struct.
void PrintTo(const TMethod& method, std::ostream* out) {
  *out << method.Auth;
}

// The narrow subset the client's writer produces and its reader is sure to take: the exact
// declaration, tags of "m2m:", "sms:" and "ping:" elements with double-quoted attributes whose
// values hold no markup characters, no entity forms but the five, timestamps of 19 characters.
void ExpectClientSubset(const std::string& document) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  ASSERT_EQ(document.substr(0, declaration.size()), declaration);
  // Hexadecimal references need upper case and at least two digits: "&#x0D;" passes, "&#xD;" and
  // "&apos;" do not.
  static const std::regex entity(R"(&(gt|lt|amp|quot|#x[0-9A-F]{2,});)");
  static const std::regex tag(R"(</?(m2m|sms|ping):[a-z-]+((?: [a-z][a-z0-9:-]*="[^"<>]*")*)/?>)");
  static const std::regex timestamp(R"( timestamp="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d")");
  // The match must begin at this very ampersand; otherwise a proper entity further on would excuse
  // a bad one here.
  for (size_t at = document.find('&'); at != std::string::npos; at = document.find('&', at + 1))
    EXPECT_TRUE(std::regex_search(document.begin() + at, document.end(), entity,
                                  std::regex_constants::match_continuous))
        << document.substr(at, 12);
  // Starts behind the declaration, whose "<?xml" the tag pattern would refuse.
  for (size_t at = document.find('<', declaration.size()); at != std::string::npos;
       at = document.find('<', at + 1)) {
    std::smatch match;
    // A failed assertion leaves only this function, so the caller still checks the remaining
    // documents.
    ASSERT_TRUE(std::regex_search(document.cbegin() + at, document.cend(), match, tag,
                                  std::regex_constants::match_continuous))
        << document.substr(at, 40);
    const std::string attributes = match[2];
    // The pattern includes the closing quote, so a value with a zone such as
    // "2024-12-14T09:05:07Z" fails.
    for (size_t t = attributes.find(" timestamp="); t != std::string::npos;
         t = attributes.find(" timestamp=", t + 1))
      EXPECT_TRUE(std::regex_search(attributes.cbegin() + t, attributes.cend(), timestamp,
                                    std::regex_constants::match_continuous))
          << attributes;
  }
}

// Each test runs once per authentication method, with a fresh simulator started by EveryKind. Only
// APP uses the method under test.
class SimWrittenDocuments : public TSimSuite, public ::testing::WithParamInterface<TMethod> {
 protected:
  // Has the simulator write one document of every kind for client APP, whose authentication
  // method is the parameter, and returns them as delivered.
  std::vector<std::string> EveryKind() {
    // The password holds two parts: Post sends "pw" for basic and keys the hash with "hashkey".
    // OTHER has no settings and posts with type "none". The number 1234 comes back as the
    // destination of what APP receives.
    StartWith(std::string("[gateway]\ndefault-client=APP\n[client:APP]\nauth=") + GetParam().Auth +
              "\npassword=pw|hashkey\nnumber=1234\n[client:OTHER]\n");
    auto queue = [&](const char* path, const nlohmann::json& body) {
      const TReply reply = Admin->PostJson(path, body);
      EXPECT_EQ(reply.Status, 200) << reply.Body;
      return nlohmann::json::parse(reply.Body)["from_id"].get<std::string>();
    };
    // Markup characters, both quotes, line ends, a tab and a two-byte UTF-8 letter make the writer
    // use its escapes.
    queue("/mo", {{"msisdn", "4711"}, {"text", "Hi & <you> \"q\" 'a'\r\n\t\xC3\xA9"}});
    queue("/mo", {{"msisdn", "4711"}, {"hex", "4142"}, {"udh", "050003A70201"}, {"dcs", 245}});
    queue("/mo", {{"msisdn", "4711"},
                  {"hex", "00FF"},
                  {"pid", 65},
                  {"imsi", "262011234567890"},
                  {"msc_addr", "49170"}});
    queue("/report",
          {{"msisdn", "4711"}, {"status", "undeliverable"}, {"to_ref", "APP:x"}, {"text", "no & <way>"}});
    AdminPingId = queue("/ping", {{"to_client", "APP"}});

    const std::string ping =
        "<ping:action xmlns:ping=\"" + kPingNs +
        "\"><m2m:hop name=\"A&amp;B\" timestamp=\"2024-12-14T09:05:07\"/>\r\n</ping:action>";
    Post("APP", "APP:ping:1", ping, "GATEWAY");  // answered with a result
    Post("OTHER", "OTHER:ping:1", ping, "APP");  // passed on to APP
    const std::string result =
        "<ping:result xmlns:ping=\"" + kPingNs +
        "\"><m2m:hop name=\"APP\" timestamp=\"2024-12-14T09:05:07\"/>\r\n"
        "<m2m:echo name=\"OTHER\" timestamp=\"2024-12-14T09:05:08\"/>\r\n</ping:result>";
    Post("OTHER", "OTHER:res:1", result, "APP", "APP:ping:0");  // OTHER's answer to a ping of APP
    // One submit leads to three documents for APP: the message itself, coming back with the suffix
    // added to its number, and two reports because all are requested.
    Post("APP", "APP:sub:1",
         SmsAction("<sms:out reports=\"all\" suffix=\"9\"><sms:text>loop &amp; back</sms:text>\r\n"
                   "<sms:rcpt msisdn=\"999\"/>\r\n</sms:out>\r\n"),
         "");

    std::vector<std::string> documents;
    // Each document is confirmed before the next poll. An empty body ends the loop, as does a
    // failed request, and the limit of 20 stops it if the same document keeps coming.
    for (TReply reply = Poll(); !reply.Body.empty() && documents.size() < 20; reply = Poll()) {
      EXPECT_EQ(Confirm().Status, 200);
      documents.push_back(reply.Body);
    }
    // Three messages, one report and one ping from the admin side, three documents from the
    // exchanged pings, and three from the submit.
    EXPECT_EQ(documents.size(), 11u);
    return documents;
  }

  // Posts a document of client from, authenticated as the simulator expects it.
  void Post(const std::string& from, const std::string& fromId, const std::string& payload,
            const std::string& to, const std::string& toRef = "") {
    std::string type = "none", content;
    if (from == "APP" && GetParam().AuthMethod == 1) type = "basic", content = "pw";
    // The hash covers client and document identifier, for example "APP:APP:ping:1", so it has to
    // be computed anew for each document.
    if (from == "APP" && GetParam().AuthMethod == 2)
      type = "hash", content = HmacBase64(from + ":" + fromId, "hashkey");
    const std::string document = ClientDocument(from, fromId, type, content, payload, to, toRef);
    EXPECT_EQ(Gateway->Post("/m2m/receiver", document).Status, 200) << document;
  }

  // Set by EveryKind, so it is empty until that has run.
  std::string AdminPingId;
};

TEST_P(SimWrittenDocuments, StayInsideTheClientsSubset) {
  for (const auto& document : EveryKind()) ExpectClientSubset(document);
}

// Reads a document as the client's polling cycle does: recognition, envelope with the
// authentication block against the client's parameters, then the payload object.
std::unique_ptr<TQuandorM2MPlugin> ReadAsClient(const std::string& body, int authMethod,
                                                TQuandorM2MAttribs& attribs) {
  const TStringList params = {"AUTH_METHOD=" + std::to_string(authMethod), "AUTH_PASSWORD=pw|hashkey",
                              "AUTH_CLIENT_ID=APP"};
  TM2MRequestReader reader;
  // Throws rather than returning null, so that the test can report the reason together with the
  // document.
  if (!reader.Recognize(body)) throw std::runtime_error("not recognised as a document");
  reader.ReadEnvelope(params);
  // Copied out because the reader ends with this function.
  attribs = reader.Attribs;
  return reader.CreatePlugin(nullptr);
}

// Cuts each UTF-16 unit to one char, which is right only for ASCII text such as these identifiers.
std::string Narrow(const std::u16string& text) {
  return std::string(text.begin(), text.end());
}

// Documents are told apart by class and content, not by position, so the order of delivery does
// not matter. The sorted class list at the end proves that none was missing or read as another
// kind.
TEST_P(SimWrittenDocuments, ReadBackWithTheClientsReader) {
  std::vector<std::string> classes;
  for (const auto& body : EveryKind()) {
    TQuandorM2MAttribs attribs;
    std::unique_ptr<TQuandorM2MPlugin> plugin;
    try {
      plugin = ReadAsClient(body, GetParam().AuthMethod, attribs);
    } catch (const std::exception& error) {
      // The remaining documents are still checked; the class list at the end will then be one
      // short.
      ADD_FAILURE() << error.what() << "\n" << body;
      continue;
    }
    ASSERT_TRUE(plugin);
    EXPECT_NE(attribs.Timestamp, 0);
    EXPECT_EQ(attribs.ToClient, u"APP");
    classes.push_back(plugin->ClassType().ClassName);

    if (auto* deliver = dynamic_cast<TQuandorM2MSMSDeliver*>(plugin.get())) {
      EXPECT_EQ(attribs.FromClient, u"GATEWAY");
      if (deliver->MSISDN == "999") {  // the loopback of APP's submit
        EXPECT_EQ(deliver->Data, "loop & back");
        // The number 1234 followed by the suffix 9 of the submit.
        EXPECT_EQ(deliver->Dest, "12349");
      } else if (!deliver->IsBinary()) {
        EXPECT_EQ(deliver->Data, "Hi & <you> \"q\" 'a'\r\n\t\xE9");  // the last in the client's code page
        EXPECT_EQ(deliver->Dest, "1234");
      } else if (deliver->UDHI) {
        // The header comes first, then the two data bytes 41 42. The explicit length is needed
        // because the literal contains a zero byte and would otherwise end after \x05.
        EXPECT_EQ(deliver->Data, std::string("\x05\x00\x03\xA7\x02\x01\x41\x42", 8));
        EXPECT_EQ(deliver->DCS, 245);
      } else {
        EXPECT_EQ(deliver->Data, std::string("\x00\xFF", 2));
        // The request named no dcs, so this is the value the simulator filled in.
        EXPECT_EQ(deliver->DCS, 4);
        EXPECT_EQ(deliver->PID, 65);
        EXPECT_EQ(deliver->IMSI, "262011234567890");
        EXPECT_EQ(deliver->MSCAddress, "49170");
      }
    } else if (auto* report = dynamic_cast<TQuandorM2MSMSStatusReport*>(plugin.get())) {
      EXPECT_EQ(attribs.FromClient, u"GATEWAY");
      if (report->MSISDN == "4711") {
        EXPECT_EQ(report->Status, 5);  // undeliverable
        EXPECT_EQ(report->Text, u"no & <way>");
        EXPECT_EQ(attribs.ToRef, u"APP:x");
      } else {
        EXPECT_EQ(report->MSISDN, "999");
        EXPECT_EQ(attribs.ToRef, u"APP:sub:1");
        // Either status is accepted for either report, so two equal ones would pass as well.
        EXPECT_TRUE(report->Status == 1 || report->Status == 3) << int(report->Status);
      }
    } else if (auto* ping = dynamic_cast<TQuandorM2MPing*>(plugin.get())) {
      ASSERT_FALSE(ping->Hops.empty());
      const auto& last = *ping->Hops.back();
      EXPECT_NE(last.Timestamp, 0);
      // Holds for all pings but OTHER's answer, whose last hop is OTHER's own echo.
      if (attribs.FromClient != u"OTHER" || ping->Action) {
        EXPECT_EQ(last.Name, u"GATEWAY");
      }
      if (!ping->Action && attribs.FromClient == u"OTHER") {  // OTHER's answer passed on as it came
        EXPECT_EQ(attribs.ToRef, u"APP:ping:0");
        ASSERT_EQ(ping->Hops.size(), 2u);
        EXPECT_TRUE(ping->Hops[1]->Echo);
        EXPECT_EQ(ping->Hops[1]->Name, u"OTHER");
      } else if (!ping->Action) {  // the answer to APP's ping
        EXPECT_TRUE(last.Echo);
        EXPECT_EQ(attribs.FromClient, u"GATEWAY");
        EXPECT_EQ(attribs.ToRef, u"APP:ping:1");
        // Asserted because the next line indexes the list: APP's hop "A&B" comes first, the
        // gateway's echo second.
        ASSERT_EQ(ping->Hops.size(), 2u);
        EXPECT_EQ(ping->Hops[0]->Name, u"A&B");
      } else if (attribs.FromClient == u"OTHER") {  // OTHER's ping passed on
        EXPECT_FALSE(last.Echo);
        EXPECT_EQ(attribs.FromId, u"OTHER:ping:1");
        // OTHER's own hop and the one the gateway added on the way.
        EXPECT_EQ(ping->Hops.size(), 2u);
      } else {  // the admin's ping
        EXPECT_EQ(attribs.FromClient, u"GATEWAY");
        EXPECT_EQ(Narrow(attribs.FromId), AdminPingId);
        EXPECT_EQ(ping->Hops.size(), 1u);
      }
    }
  }
  // Sorting leaves the counts to compare: four pings, four messages and three reports.
  std::sort(classes.begin(), classes.end());
  EXPECT_EQ(classes, (std::vector<std::string>{"TQuandorM2MPing", "TQuandorM2MPing", "TQuandorM2MPing",
                                               "TQuandorM2MPing", "TQuandorM2MSMSDeliver",
                                               "TQuandorM2MSMSDeliver", "TQuandorM2MSMSDeliver",
                                               "TQuandorM2MSMSDeliver", "TQuandorM2MSMSStatusReport",
                                               "TQuandorM2MSMSStatusReport", "TQuandorM2MSMSStatusReport"}));
}

// The last argument names each run after its method, so a failure shows "basic" instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Methods, SimWrittenDocuments,
                         ::testing::Values(TMethod{"none", 0}, TMethod{"basic", 1}, TMethod{"hash", 2}),
                         [](const auto& info) { return std::string(info.param.Auth); });

}  // namespace
