// Every kind of document the simulator writes must be readable by the client's own small reader,
// which knows far less XML than a standard one.
#include <gtest/gtest.h>

#include <regex>

#include "SimTestSupport.h"

namespace {

struct TMethod {
  const char* Auth;
  int AuthMethod;
};
void PrintTo(const TMethod& method, std::ostream* out) {
  *out << method.Auth;
}

// The narrow subset the client's writer produces and its reader is sure to take: the exact
// declaration, tags of "m2m:", "sms:" and "ping:" elements with double-quoted attributes whose
// values hold no markup characters, no entity forms but the five, timestamps of 19 characters.
void ExpectClientSubset(const std::string& document) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  ASSERT_EQ(document.substr(0, declaration.size()), declaration);
  static const std::regex entity(R"(&(gt|lt|amp|quot|#x[0-9A-F]{2,});)");
  static const std::regex tag(R"(</?(m2m|sms|ping):[a-z-]+((?: [a-z][a-z0-9:-]*="[^"<>]*")*)/?>)");
  static const std::regex timestamp(R"( timestamp="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d")");
  for (size_t at = document.find('&'); at != std::string::npos; at = document.find('&', at + 1))
    EXPECT_TRUE(std::regex_search(document.begin() + at, document.end(), entity,
                                  std::regex_constants::match_continuous))
        << document.substr(at, 12);
  for (size_t at = document.find('<', declaration.size()); at != std::string::npos;
       at = document.find('<', at + 1)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(document.cbegin() + at, document.cend(), match, tag,
                                  std::regex_constants::match_continuous))
        << document.substr(at, 40);
    const std::string attributes = match[2];
    for (size_t t = attributes.find(" timestamp="); t != std::string::npos;
         t = attributes.find(" timestamp=", t + 1))
      EXPECT_TRUE(std::regex_search(attributes.cbegin() + t, attributes.cend(), timestamp,
                                    std::regex_constants::match_continuous))
          << attributes;
  }
}

class SimWrittenDocuments : public TSimSuite, public ::testing::WithParamInterface<TMethod> {
 protected:
  // Has the simulator write one document of every kind for client APP, whose authentication
  // method is the parameter, and returns them as delivered.
  std::vector<std::string> EveryKind() {
    StartWith(std::string("[gateway]\ndefault-client=APP\n[client:APP]\nauth=") + GetParam().Auth +
              "\npassword=pw|hashkey\nnumber=1234\n[client:OTHER]\n");
    auto queue = [&](const char* path, const nlohmann::json& body) {
      const TReply reply = Admin->PostJson(path, body);
      EXPECT_EQ(reply.Status, 200) << reply.Body;
      return nlohmann::json::parse(reply.Body)["from_id"].get<std::string>();
    };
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
    Post("APP", "APP:sub:1",
         SmsAction("<sms:out reports=\"all\" suffix=\"9\"><sms:text>loop &amp; back</sms:text>\r\n"
                   "<sms:rcpt msisdn=\"999\"/>\r\n</sms:out>\r\n"),
         "");

    std::vector<std::string> documents;
    for (TReply reply = Poll(); !reply.Body.empty() && documents.size() < 20; reply = Poll()) {
      EXPECT_EQ(Confirm().Status, 200);
      documents.push_back(reply.Body);
    }
    EXPECT_EQ(documents.size(), 10u);
    return documents;
  }

  // Posts a document of client from, authenticated as the simulator expects it.
  void Post(const std::string& from, const std::string& fromId, const std::string& payload,
            const std::string& to) {
    std::string type = "none", content;
    if (from == "APP" && GetParam().AuthMethod == 1) type = "basic", content = "pw";
    if (from == "APP" && GetParam().AuthMethod == 2)
      type = "hash", content = HmacBase64(from + ":" + fromId, "hashkey");
    const std::string document = ClientDocument(from, fromId, type, content, payload, to);
    EXPECT_EQ(Gateway->Post("/m2m/receiver", document).Status, 200) << document;
  }

  std::string AdminPingId;
};

TEST_P(SimWrittenDocuments, StayInsideTheClientsSubset) {
  for (const auto& document : EveryKind()) ExpectClientSubset(document);
}

INSTANTIATE_TEST_SUITE_P(Methods, SimWrittenDocuments,
                         ::testing::Values(TMethod{"none", 0}, TMethod{"basic", 1}, TMethod{"hash", 2}),
                         [](const auto& info) { return std::string(info.param.Auth); });

}  // namespace
