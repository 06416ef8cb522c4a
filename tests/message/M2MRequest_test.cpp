/*
 * Checks how an M2M request is built as XML, read back and masked for logging. BuildM2MRequest
 * turns a payload object and AUTH_ parameters into a document, and TM2MRequestReader takes one
 * apart in a fixed order: Recognize judges the declaration, ReadEnvelope checks root,
 * authentication and payload, and CreatePlugin makes the payload object. Writer tests compare
 * exact text, reader tests feed bodies put together from the shared root, authentication and
 * payload strings, and round-trip tests join both halves. Expected values assume the code page
 * WINDOWS-1252, which is shared state, so a test that changes it must put it back.
 */
#include "message/M2MRequest.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <type_traits>

#include "components/CodePage.h"
#include "components/Convert.h"
#include "components/Errors.h"
#include "components/uSHA1.h"
#include "fixtures/ErrorText.h"
#include "message/Ping.h"
#include "message/SMS.h"
#include "message/SMSSubmit.h"

namespace {

// The milliseconds are zero because the timestamp attribute holds whole seconds; otherwise a time
// read back could not equal the one written.
const TDateTime kT = EncodeDateTime({2004, 12, 14, 9, 5, 7, 0});
const std::u16string kM2M = u"http://m2m.example.com/public/m2m-framework.xs";
const std::u16string kPingNs = u"http://m2m.example.com/public/ping.xs";
const std::u16string kSmsNs = u"http://m2m.example.com/public/sms.xs";

std::string U8(const std::u16string& s) {
  return WideToUtf8(s);
}

// Reads a body through all three stages.
std::unique_ptr<TQuandorM2MPlugin> ReadBody(const std::string& body, const TStringList& params) {
  // The reader is destroyed on return, so the returned object must hold its own copies of
  // everything the callers compare.
  TM2MRequestReader reader;
  // Null means only that the declaration was not accepted; failures in the later stages leave as
  // exceptions.
  if (!reader.Recognize(body)) return nullptr;
  reader.ReadEnvelope(params);
  return reader.CreatePlugin(nullptr);
}

// Each part ends in a line break, and the closing tag is fixed, so root has to be an opening
// m2m:request tag for the document to be well formed. The breaks show up in expected messages: an
// unclosed payload is quoted as "unclosed\r\n".
std::string Envelope(const std::u16string& root, const std::u16string& auth, const std::u16string& payload) {
  return U8(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + root + u"\r\n" + auth + u"\r\n" + payload +
            u"\r\n</m2m:request>\r\n");
}

// The sender is GW and the identifier GW:1, so a matching hash is taken over "GW:GW:1". The
// timestamp is the text form of kT. No xmlns:m2m is declared, which the reader accepts.
const std::u16string kRoot =
    u"<m2m:request from-client=\"GW\" from-id=\"GW:1\" timestamp=\"2004-12-14T09:05:07\">";
const std::u16string kNone = u"<m2m:auth type=\"none\"/>";
// The namespace is "urn:s" and not kSmsNs, yet CreatePlugin still has to make a status report from
// it.
const std::u16string kReport =
    u"<sms:action xmlns:sms=\"urn:s\"><sms:report msisdn=\"1\" status=\"delivered\"/></sms:action>";

}  // namespace

TEST(M2MRequestWriter, PingWorkedExample) {
  TQuandorM2MPing ping;
  // The order is FromClient, FromId, ToClient, ToRef, Timestamp. ToRef is empty, so the expected
  // root has no to-ref attribute.
  ping.Attribs = {u"APP1", u"APP1:14.12.2004 09:05:07.123:0123456789abcdefgh", u"HOST1", u"", kT};
  // Action chooses the payload's name: true gives ping:action, false gives ping:result as in the
  // next test.
  ping.Action = true;
  ping.AddHop(false, u"APP1", kT);
  EXPECT_EQ(BuildM2MRequest({}, ping),
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            u"<m2m:request from-client=\"APP1\" from-id=\"APP1:14.12.2004 09:05:07.123:0123456789abcdefgh\" "
            u"timestamp=\"2004-12-14T09:05:07\" to-client=\"HOST1\" xmlns:m2m=\"" +
                kM2M +
                u"\">\r\n"
                u"<m2m:auth type=\"none\"/>\r\n"
                u"<ping:action xmlns:ping=\"" +
                kPingNs +
                u"\"><m2m:hop name=\"APP1\" timestamp=\"2004-12-14T09:05:07\"/>\r\n"
                u"</ping:action>\r\n"
                u"</m2m:request>\r\n");
}

// An empty from-client is still written, while to-client, to-ref and timestamp disappear when
// unset. A ping without hops becomes a self-closing element, and text that is no number in
// AUTH_METHOD counts as no authentication.
TEST(M2MRequestWriter, MinimalRootAndEmptyPayload) {
  TQuandorM2MPing ping;
  ping.Attribs.FromId = u"x";
  EXPECT_EQ(BuildM2MRequest({"AUTH_METHOD=abc"}, ping),
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            u"<m2m:request from-client=\"\" from-id=\"x\" xmlns:m2m=\"" +
                kM2M +
                u"\">\r\n"
                u"<m2m:auth type=\"none\"/>\r\n"
                u"<ping:result xmlns:ping=\"" +
                kPingNs +
                u"\"/>\r\n"
                u"</m2m:request>\r\n");
  // A number outside the known methods raises instead of falling back to "none" as "abc" does, and
  // the message quotes the value as given.
  EXPECT_EQ(ErrorOf([&] { BuildM2MRequest({"AUTH_METHOD=3"}, ping); }), "Bad AUTH_METHOD \"3\"");
  EXPECT_EQ(ErrorOf([&] { BuildM2MRequest({"AUTH_METHOD=-1"}, ping); }), "Bad AUTH_METHOD \"-1\"");
}

// The declaration is the document's own fixed text: a code page without Latin capitals or
// digits (where such characters of a value come out as references) leaves it as it is.
TEST(M2MRequestWriter, TheDeclarationIsTheSameUnderEveryCodePage) {
  // ASSERT_TRUE leaves the test function at once, so the code page is restored by a destructor; a
  // plain call at the end would be skipped and later tests would run under the wrong code page.
  struct TRestore {
    ~TRestore() { SetCodePage("WINDOWS-1252"); }
  } restore;
  TQuandorM2MPing ping;
  ping.Attribs.FromId = u"x";
  for (const char* codePage : {"WINDOWS-1252", "ASMO_449", "BRF"}) {
    ASSERT_TRUE(SetCodePage(codePage)) << codePage;
    EXPECT_TRUE(BuildM2MRequest({}, ping).starts_with(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"))
        << codePage;
  }
}

// AUTH_PASSWORD splits at its first bar: "a&b|key|2" gives the basic password "a&b" and the hash
// key "key|2". Without a bar the whole value serves as both, as "same" shows.
TEST(M2MRequestWriter, AuthenticationBlocks) {
  TQuandorM2MSMSSubmit s;
  s.Attribs.FromClient = u"APP1";
  // 200 characters exceed the limit of 128. The writer cuts the identifier before hashing, so the
  // digest covers the value that stands in from-id.
  s.Attribs.FromId = std::u16string(200, u'i');
  const std::string cut(128, 'i');
  struct Case {
    TStringList params;
    std::u16string block;
  };
  const Case cases[] = {
      {{"AUTH_METHOD=1", "AUTH_PASSWORD=pw"}, u"<m2m:auth type=\"basic\">pw</m2m:auth>"},
      {{"AUTH_METHOD=1", "AUTH_PASSWORD=a&b|key|2"}, u"<m2m:auth type=\"basic\">a&amp;b</m2m:auth>"},
      {{"AUTH_METHOD=1", "AUTH_PASSWORD="}, u"<m2m:auth type=\"basic\"/>"},
      {{"AUTH_METHOD=2", "AUTH_CLIENT_ID=APP1", "AUTH_PASSWORD=a&b|key|2"},
       u"<m2m:auth type=\"hash\">" + CodePageToWide(KeyedDigestBase64("APP1:" + cut, "key|2")) +
           u"</m2m:auth>"},
      {{"AUTH_METHOD=2", "AUTH_CLIENT_ID=APP1", "AUTH_PASSWORD=same"},
       u"<m2m:auth type=\"hash\">" + CodePageToWide(KeyedDigestBase64("APP1:" + cut, "same")) +
           u"</m2m:auth>"},
  };
  for (const auto& c : cases) {
    const std::u16string doc = BuildM2MRequest(c.params, s);
    // The surrounding line breaks make the block match as a whole line, so extra text before or
    // after it would fail.
    EXPECT_NE(doc.find(u"\r\n" + c.block + u"\r\n"), std::u16string::npos) << U8(doc);
    // The quotes on both sides pin the length: 127 or 129 characters would not match.
    EXPECT_NE(doc.find(u"from-id=\"" + std::u16string(128, u'i') + u"\" "), std::u16string::npos);
  }
}

// Every document parses with a standard reader, namespaces declared, values as written.
TEST(M2MRequestWriter, StandardReaderSeesTheValues) {
  TQuandorM2MSMSDeliver d;
  // Mixes markup characters, line breaks, a tab and a control character with é and the euro sign,
  // which the code page has, and a Cyrillic letter, which it lacks.
  const std::u16string hostile = u"a&b<c>\"d'\r\n\t\x01\u00E9\u20AC\u0416";
  d.Attribs = {hostile, hostile, hostile, hostile, kT};
  // MSISDN and Data hold code page bytes, so the Cyrillic letter is already replaced before the
  // writer sees it; the attributes above hand it over unchanged.
  d.MSISDN = WideToCodePage(hostile);
  d.Dest = "2";
  d.Data = WideToCodePage(hostile);
  d.Action = true;
  const std::string body = WideToUtf8(BuildM2MRequest({"AUTH_METHOD=1", "AUTH_PASSWORD=p&<\"w"}, d));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(body.data(), body.size())) << body;
  // pugixml drops the declaration by default, so the root is the first child. It does not resolve
  // namespaces either, which is why prefixed names are looked up literally and xmlns:m2m is read
  // as an ordinary attribute.
  EXPECT_STREQ(doc.first_child().name(), "m2m:request");
  // The comparison uses what survives the code page: the Cyrillic letter comes back as "?", the
  // rest unchanged.
  const std::string kept = U8(WideThroughCodePage(hostile));
  const pugi::xml_node root = doc.child("m2m:request");
  EXPECT_EQ(std::string(root.attribute("xmlns:m2m").value()), U8(kM2M));
  for (const char* a : {"from-client", "from-id", "to-client", "to-ref"})
    EXPECT_EQ(root.attribute(a).value(), kept) << a;
  EXPECT_STREQ(root.attribute("timestamp").value(), "2004-12-14T09:05:07");
  EXPECT_STREQ(root.child("m2m:auth").attribute("type").value(), "basic");
  EXPECT_STREQ(root.child("m2m:auth").text().get(), "p&<\"w");
  const pugi::xml_node payload = root.child("sms:action");
  EXPECT_EQ(std::string(payload.attribute("xmlns:sms").value()), U8(kSmsNs));
  EXPECT_EQ(payload.child("sms:in").attribute("msisdn").value(), kept);
  EXPECT_EQ(payload.child("sms:in").child("sms:text-in").text().get(), kept);
}

// The reader's position points into its own text: it cannot be copied or moved away from it.
static_assert(!std::is_copy_constructible_v<TM2MRequestReader> &&
              !std::is_move_constructible_v<TM2MRequestReader> &&
              !std::is_copy_assignable_v<TM2MRequestReader> && !std::is_move_assignable_v<TM2MRequestReader>);

// Recognize wants an xml instruction as the first tag with the encoding UTF-8. The case of the
// encoding does not matter ("utf-8" passes), the case of the name does ("<?XML" fails), and
// version may be missing. Everything else is answered with false, so foreign bodies can be ignored
// without handling an exception.
TEST(M2MRequestReader, Recognition) {
  struct Case {
    std::string body;
    bool recognized;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><x/>", true},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", true},
      {"<?xml version=\"1.0\"?><m2m:request/>", false},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", false},
      {"<html><body>hello</body></html>", false},
      {"", false},
      {"plain text", false},
      {"<?XML encoding=\"UTF-8\"?>", false},
      // Not UTF-8: read through the code page instead.
      {"<?xml encoding=\"UTF-8\"?>\xE9", true},
      // Bodies that are no XML of ours are ignored, however malformed.
      {"<!DOCTYPE html><html><body>502</body></html>", false},
      {"<!-- generated --><?xml version=\"1.0\" encoding=\"UTF-8\"?>", false},
      {"<html lang=en>x</html>", false},
      {"<?xml-stylesheet href=a.css?><?xml version=\"1.0\" encoding=\"UTF-8\"?>", false},
      {"a < b", false},
  };
  for (const auto& c : cases) {
    TM2MRequestReader reader;
    EXPECT_EQ(reader.Recognize(c.body), c.recognized) << c.body;
  }
  // A body that declares itself as XML may raise.
  for (const auto& [body, error] : std::vector<std::pair<std::string, std::string>>{
           {"<?xml version", "Bad XML format near \"?xml version\""},
           {"<?xml version=1.0 encoding=\"UTF-8\"?>", "Bad XML format near \"version=1.0 encoding\""}}) {
    // Messages quote at most 20 characters of the offending text: "version=1.0 encoding" is
    // exactly 20 long, and the rest of the tag is dropped.
    TM2MRequestReader reader;
    EXPECT_EQ(ErrorOf([&] { reader.Recognize(body); }), error);
  }
}

// Covers a root that is cut off or empty, a missing authentication block, a payload that is
// missing, empty, misnamed or unclosed, and a missing timestamp.
TEST(M2MRequestReader, EnvelopeFailures) {
  struct Case {
    std::string body;
    std::string message;
  };
  // The first body is cut at 60 characters: 38 for the declaration, 2 for the line break, 14 for
  // the m2m:response tag and 6 for "\r\n<m2m". Those last 6 follow a tag that is never closed, so
  // they are what the message quotes.
  const Case cases[] = {
      {Envelope(u"<m2m:response>", kNone, kReport).substr(0, 60), "Bad XML format near \"\r\n<m2m\""},
      {U8(u"<?xml encoding=\"UTF-8\"?><m2m:request from-client=\"x\"/>"), "Bad XML format near \"\""},
      {U8(u"<?xml encoding=\"UTF-8\"?>" + kRoot + u"<sms:action/></m2m:request>tail"),
       "Bad XML format near \"\""},
      {U8(u"<?xml encoding=\"UTF-8\"?>" + kRoot + kNone + u"</m2m:request>"), "Bad XML format near \"\""},
      {U8(u"<?xml encoding=\"UTF-8\"?>" + kRoot + kNone + u"<sms:action/></m2m:request>"),
       "Bad XML format near \"\""},
      {Envelope(kRoot, kNone, u"<sms:actions>x</sms:actions>"), "Bad XML format near \"sms:actions\""},
      {Envelope(u"<m2m:request from-client=\"GW\">", kNone, kReport), "'' is not a valid integer value"},
      {Envelope(kRoot, kNone, u"<sms:action xmlns:sms=\"urn:s\">unclosed"),
       "Bad XML format near \"unclosed\r\n\""},
  };
  for (const auto& c : cases) {
    TM2MRequestReader reader;
    // Every declaration here is acceptable, so the failure has to come from ReadEnvelope and not
    // from the stage before.
    ASSERT_TRUE(reader.Recognize(c.body)) << c.body;
    EXPECT_EQ(ErrorOf([&] { reader.ReadEnvelope({}); }), c.message) << c.body;
  }
}

// The block's own type decides what is compared: basic against the part before the bar, hash
// against a digest keyed with the part after it. AUTH_METHOD sets the minimum, so a hash block
// satisfies method 1 but a basic block does not satisfy method 2. Without AUTH_METHOD a block that
// is present is still checked.
TEST(M2MRequestReader, Authentication) {
  // The hashed text is from-client, a colon and from-id as they stand in kRoot: "GW" and "GW:1".
  const std::u16string digest = CodePageToWide(KeyedDigestBase64("GW:GW:1", "key"));
  struct Case {
    std::u16string block;
    TStringList params;
    bool accepted;
  };
  const Case cases[] = {
      {kNone, {}, true},
      {kNone, {"AUTH_METHOD=x"}, true},
      {kNone, {"AUTH_METHOD=1", "AUTH_PASSWORD=pw"}, false},
      {u"<m2m:auth type=\"basic\">pw</m2m:auth>", {"AUTH_METHOD=1", "AUTH_PASSWORD=pw|key"}, true},
      {u"<m2m:auth type=\"basic\">pw</m2m:auth>", {"AUTH_PASSWORD=pw"}, true},
      {u"<m2m:auth type=\"basic\">pW</m2m:auth>", {"AUTH_PASSWORD=pw"}, false},
      {u"<m2m:auth type=\"basic\">pw </m2m:auth>", {"AUTH_PASSWORD=pw"}, false},
      // The content is compared unescaped, as the writer escapes it.
      {u"<m2m:auth type=\"basic\">a&amp;b&lt;&quot;</m2m:auth>", {"AUTH_PASSWORD=a&b<\""}, true},
      {u"<m2m:auth type=\"basic\">a&amp;b</m2m:auth>", {"AUTH_PASSWORD=a&amp;b"}, false},
      // An empty secret lets nobody in.
      {u"<m2m:auth type=\"basic\"/>", {"AUTH_METHOD=2", "AUTH_PASSWORD=|secret"}, false},
      {u"<m2m:auth type=\"basic\"/>", {"AUTH_PASSWORD=|secret"}, false},
      {u"<m2m:auth type=\"basic\"/>", {}, false},
      {u"<m2m:auth type=\"hash\">" + CodePageToWide(KeyedDigestBase64("GW:GW:1", "")) + u"</m2m:auth>",
       {"AUTH_METHOD=2", "AUTH_PASSWORD=pw|"},
       false},
      // No block weaker than the client's own method.
      {u"<m2m:auth type=\"basic\">pw</m2m:auth>", {"AUTH_METHOD=2", "AUTH_PASSWORD=pw|key"}, false},
      {u"<m2m:auth type=\"hash\">" + digest + u"</m2m:auth>",
       {"AUTH_METHOD=1", "AUTH_PASSWORD=pw|key"},
       true},
      {u"<m2m:auth type=\"hash\">" + digest + u"</m2m:auth>",
       {"AUTH_METHOD=2", "AUTH_PASSWORD=pw|key"},
       true},
      {u"<m2m:auth type=\"hash\">" + digest + u"</m2m:auth>",
       {"AUTH_METHOD=2", "AUTH_PASSWORD=pw|other"},
       false},
      {u"<m2m:auth type=\"hash\"/>", {"AUTH_PASSWORD=key"}, false},
      {u"<m2m:auth type=\"Basic\">pw</m2m:auth>", {"AUTH_PASSWORD=pw"}, false},
      {u"<m2m:auth>pw</m2m:auth>", {"AUTH_PASSWORD=pw"}, false},
  };
  for (const auto& c : cases) {
    TM2MRequestReader reader;
    ASSERT_TRUE(reader.Recognize(Envelope(kRoot, c.block, kReport)));
    const std::string error = ErrorOf([&] { reader.ReadEnvelope(c.params); });
    // Each refusal gives the same message, so a sender cannot tell a wrong password from a wrong
    // type or too weak a method.
    EXPECT_EQ(error, c.accepted ? "<no error>" : "Unauthorized") << U8(c.block);
  }
  // The hash covers the full received identifier, not cut to 128 characters.
  const std::u16string longId(200, u'z');
  // The writer never sends more than 128 characters, but another sender may. The reader has to
  // hash what it received, or such a sender's correct digest would be refused.
  const std::u16string root =
      u"<m2m:request from-client=\"GW\" from-id=\"" + longId + u"\" timestamp=\"2004-12-14T09:05:07\">";
  const std::u16string block = u"<m2m:auth type=\"hash\">" +
                               CodePageToWide(KeyedDigestBase64("GW:" + std::string(200, 'z'), "k")) +
                               u"</m2m:auth>";
  TM2MRequestReader reader;
  ASSERT_TRUE(reader.Recognize(Envelope(root, block, kReport)));
  EXPECT_NO_THROW(reader.ReadEnvelope({"AUTH_PASSWORD=k"}));
}

// The name splits at its last colon: "x:y:result" gives the prefix "x:y", and ":action" gives an
// empty one. The namespace comes from the xmlns attribute of that prefix, then from the plain
// xmlns, and is otherwise empty.
TEST(M2MRequestReader, PayloadNameAndNamespace) {
  struct Case {
    std::u16string payload;
    bool action;
    std::u16string prefix, ns;
  };
  const Case cases[] = {
      {u"<sms:action xmlns:sms=\"urn:s\" xmlns=\"urn:d\">c</sms:action>", true, u"sms", u"urn:s"},
      {u"<sms:result xmlns=\"urn:d\">c</sms:result>", false, u"sms", u"urn:d"},
      {u"<x:y:result>c</x:y:result>", false, u"x:y", u""},
      {u"<:action>c</:action>", true, u"", u""},
  };
  for (const auto& c : cases) {
    TM2MRequestReader reader;
    ASSERT_TRUE(reader.Recognize(Envelope(kRoot, kNone, c.payload)));
    reader.ReadEnvelope({});
    EXPECT_EQ(reader.Action, c.action);
    EXPECT_EQ(reader.Prefix, c.prefix);
    EXPECT_EQ(reader.Namespace, c.ns);
    EXPECT_EQ(reader.Content, u"c");
  }
  TM2MRequestReader reader;
  ASSERT_TRUE(reader.Recognize(Envelope(kRoot, kNone, kReport)));
  reader.ReadEnvelope({});
  EXPECT_EQ(reader.Attribs.FromClient, u"GW");
  EXPECT_EQ(reader.Attribs.FromId, u"GW:1");
  // kRoot has no to-client; a missing text attribute reads as empty and is no error, unlike a
  // missing timestamp.
  EXPECT_EQ(reader.Attribs.ToClient, u"");
  EXPECT_EQ(reader.Attribs.Timestamp, kT);
  // A delivered message is an sms:action too, so the payload's name alone cannot select the class.
  const auto plugin = reader.CreatePlugin(nullptr);
  EXPECT_TRUE(dynamic_cast<TQuandorM2MSMSStatusReport*>(plugin.get()));
}

// A document written here reads back here into an equal object.
TEST(M2MRequestRoundTrip, EveryPayloadClass) {
  // The same parameters serve both directions. Method 2 makes the writer hash with "h", the part
  // after the bar, and the reader must arrive at the same digest, so each round trip also covers
  // authentication.
  const TStringList params{"AUTH_METHOD=2", "AUTH_CLIENT_ID=APP1", "AUTH_PASSWORD=b|h"};
  const TQuandorM2MAttribs attribs{u"APP1", u"APP1:id \u00E9", u"GW", u"ref&<>", kT};

  auto check = [&](TQuandorM2MPlugin& p) -> std::unique_ptr<TQuandorM2MPlugin> {
    p.Attribs = attribs;
    p.Action = true;
    auto back = ReadBody(WideToUtf8(BuildM2MRequest(params, p)), params);
    EXPECT_TRUE(back);
    if (!back) return back;
    // The class descriptors are compared by address, so the reader must have made exactly the
    // class that was written. The static_casts after each check rely on this.
    EXPECT_EQ(&back->ClassType(), &p.ClassType()) << back->ClassType().ClassName;
    EXPECT_EQ(back->Attribs.FromClient, attribs.FromClient);
    EXPECT_EQ(back->Attribs.FromId, attribs.FromId);
    EXPECT_EQ(back->Attribs.ToClient, attribs.ToClient);
    EXPECT_EQ(back->Attribs.ToRef, attribs.ToRef);
    EXPECT_EQ(back->Attribs.Timestamp, attribs.Timestamp);
    EXPECT_EQ(back->Prefix, p.Prefix);
    EXPECT_EQ(back->Namespace, p.Namespace);
    EXPECT_TRUE(back->Action);
    // Comparing the written payloads covers the fields that are not compared by name, such as PID
    // and IMSI of a delivered message.
    EXPECT_EQ(back->GetXML(), p.GetXML());
    return back;
  };

  TQuandorM2MPing ping;
  ping.AddHop(false, u"APP1", kT);
  ping.AddHop(true, u"GW", kT + 1);
  auto pingBack = check(ping);
  EXPECT_EQ(static_cast<TQuandorM2MPing&>(*pingBack).Hops.size(), 2u);

  TQuandorM2MSMSDeliver deliver;
  deliver.MSISDN = "4912345";
  deliver.Dest = "1234";
  // The byte \x80 is the euro sign in WINDOWS-1252. Together with the markup and the line break it
  // must come back as the same bytes.
  deliver.Data = "Hello & <goodbye> \"\x80\"\r\n";
  deliver.PID = 3;
  deliver.IMSI = "262";
  auto deliverBack = check(deliver);
  EXPECT_EQ(static_cast<TQuandorM2MSMSDeliver&>(*deliverBack).Data, deliver.Data);

  TQuandorM2MSMSStatusReport report;
  report.MSISDN = "1";
  report.Status = 5;
  report.Text = u"gone \u20AC";
  auto reportBack = check(report);
  EXPECT_EQ(static_cast<TQuandorM2MSMSStatusReport&>(*reportBack).Text, report.Text);

  TQuandorM2MSMSSubmit submit;
  submit.Data = "x";
  submit.Recipients = "1;2";
  submit.Reports = 4;
  auto submitBack = check(submit);
  EXPECT_EQ(static_cast<TQuandorM2MSMSSubmit&>(*submitBack).Recipients, "1;2");

  TQuandorM2MUnknown unknown;
  unknown.Prefix = u"p";
  unknown.Namespace = u"urn:p";
  // RawXML goes out and comes back as it is: its "&amp;" is neither escaped again nor decoded, and
  // the Cyrillic letter survives although escaped text would turn it into "?".
  unknown.RawXML = u"<a b=\"&amp;\">x</a>\r\n<c/> text \u0416";
  auto unknownBack = check(unknown);
  EXPECT_EQ(static_cast<TQuandorM2MUnknown&>(*unknownBack).RawXML, unknown.RawXML);
}

// The writer leaves out an unset timestamp, but the reader needs one: the missing attribute is
// parsed as empty text, which gives the conversion error.
TEST(M2MRequestRoundTrip, EnvelopeWithoutTimestampIsRefused) {
  TQuandorM2MPing ping;
  ping.Attribs.FromId = u"x";
  // The hop keeps the payload from becoming an empty element, a form EnvelopeFailures shows to be
  // refused as well.
  ping.AddHop(false, u"A", kT);
  EXPECT_EQ(ErrorOf([&] { ReadBody(WideToUtf8(BuildM2MRequest({}, ping)), {}); }),
            "'' is not a valid integer value");
}

// The mask is always eight asterisks, so the log does not show the password's length. Text outside
// the blocks is copied unchanged, and the tag name must match in full, so m2m:authx is left alone.
TEST(MaskBasicPassword, OnlyTheContentOfBlocksThatMayHoldAPassword) {
  struct Case {
    std::string body, logged;
  };
  const Case cases[] = {
      {"<m2m:auth type=\"basic\">se&amp;cret</m2m:auth>", "<m2m:auth type=\"basic\">********</m2m:auth>"},
      {"a<m2m:auth type=\"basic\">x</m2m:auth>b<m2m:auth type=\"basic\">y</m2m:auth>c",
       "a<m2m:auth type=\"basic\">********</m2m:auth>b<m2m:auth type=\"basic\">********</m2m:auth>c"},
      {"<m2m:auth type=\"hash\">digest=</m2m:auth>", "<m2m:auth type=\"hash\">digest=</m2m:auth>"},
      {"<m2m:auth type=\"none\">x</m2m:auth>", "<m2m:auth type=\"none\">x</m2m:auth>"},
      {"<m2m:auth type=\"basic\"/>", "<m2m:auth type=\"basic\"/>"},
      {"<m2m:authx type=\"basic\">x</m2m:authx>", "<m2m:authx type=\"basic\">x</m2m:authx>"},
      // In doubt, masked: a body cut short within the block, a type the reader refuses, a tag it
      // cannot read.
      {"<m2m:auth type=\"basic\">unclosed", "<m2m:auth type=\"basic\">********"},
      {"<m2m:auth type=\"BASIC\">x</m2m:auth>", "<m2m:auth type=\"BASIC\">********</m2m:auth>"},
      {"<m2m:auth type=hash>x</m2m:auth>", "<m2m:auth type=hash>********</m2m:auth>"},
      {"", ""},
  };
  // With no closing tag the mask replaces everything to the end of the body.
  for (const Case& c : cases) EXPECT_EQ(MaskBasicPassword(c.body), c.logged) << c.body;
}

// The masking has to see the type as the reader does: references decoded ("&#x62;asic" is
// "basic"), the first of two type attributes taken, extra spaces ignored. A plain search for
// type="basic" would let some of these passwords into the log.
TEST(MaskBasicPassword, EveryBlockTheReaderTakesForBasicIsMasked) {
  // Each of these the reader accepts as a basic block with the password "pw0rd".
  const std::u16string blocks[] = {
      u"<m2m:auth type=\"basic\">pw0rd</m2m:auth>",
      u"<m2m:auth type=\"&#x62;asic\">pw0rd</m2m:auth>",
      u"<m2m:auth type=\"b&#x61;s&#x69;c\">pw0rd</m2m:auth>",
      u"<m2m:auth type=\"basic\" type=\"hash\">pw0rd</m2m:auth>",
      u"<m2m:auth  type=\"basic\" >pw0rd</m2m:auth>",
      u"<m2m:auth type=\"basic\">p&#x77;0rd</m2m:auth>",
  };
  for (const std::u16string& block : blocks) {
    const std::string body = Envelope(kRoot, block, kReport);
    TM2MRequestReader reader;
    ASSERT_TRUE(reader.Recognize(body)) << U8(block);
    // Proves first that the reader accepts the block as basic; otherwise a masked result would say
    // nothing about the two agreeing.
    ASSERT_EQ(ErrorOf([&] {
                reader.ReadEnvelope({"AUTH_METHOD=1", "AUTH_PASSWORD=pw0rd"});
              }),
              "<no error>")
        << U8(block);
    const std::string logged = MaskBasicPassword(body);
    EXPECT_EQ(logged.find("pw0rd"), std::string::npos) << logged;
    // The last block spells "w" as a reference, so the search for "pw0rd" alone would miss a
    // password left in its escaped form.
    EXPECT_EQ(logged.find("p&#x77;0rd"), std::string::npos) << logged;
    EXPECT_NE(logged.find(">********</m2m:auth>"), std::string::npos) << logged;
  }
}
