/*
 * Writes and reads the XML documents exchanged with application clients. For output, the functions
 * ending in Inner build the payload content and WriteDocument puts it into a root with an auth
 * block. For input, ReadIncoming checks the raw bytes, then the parsed tree, and runs Hops or
 * Submit once so that a bad payload is refused before anyone uses it. ReadIncoming only copies the
 * auth block; judging it takes a separate call of CheckAuth with the client's settings. Faults in
 * a document raise ESimRefused with 400, failed authentication raises it with 401.
 */
#include "SimDocument.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

#include "SimText.h"

namespace m2msim {

const char* const kReportNames[5] = {"none", "failures", "init", "boundary", "all"};
const char* const kStatusNames[7] = {"denied",    "accepted",      "accepted-final", "delivered",
                                     "postponed", "undeliverable", "rejected"};
const char* const kValidityNames[13] = {"default", "immediate", "5min",  "15min", "30min", "1hour", "6hours",
                                        "12hours", "1day",      "2days", "4days", "7days", "max"};

namespace {

// WriteDocument sends these words and CheckAuth compares incoming types with them, so both
// directions change together.
const char* AuthName(TSimAuth auth) {
  switch (auth) {
    case TSimAuth::Basic:
      return "basic";
    case TSimAuth::Hash:
      return "hash";
    default:
      return "none";
  }
}

[[noreturn]] void Malformed(const std::string& reason) {
  throw ESimRefused(400, reason);
}

// N comes from the array type, so the argument must be a real array, not a pointer to its first
// entry. The comparison is by content, as value is a std::string.
template <size_t N>
bool IsOneOf(const std::string& value, const char* const (&names)[N]) {
  return std::find_if(std::begin(names), std::end(names), [&](const char* n) { return value == n; }) !=
         std::end(names);
}

std::string LocalName(const pugi::xml_node& node) {
  const std::string name = node.name();
  const auto colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// The namespace URI the element's prefix is bound to, by the declarations in scope.
std::string NamespaceOf(const pugi::xml_node& element) {
  const std::string name = element.name();
  const auto colon = name.find(':');
  const std::string attribute = colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
  // Walks from the element up to the root, so the nearest declaration wins. For "sms:out" it looks
  // for "xmlns:sms", for a name without a prefix for plain "xmlns".
  for (auto node = element; node; node = node.parent())
    if (auto declared = node.attribute(attribute.c_str())) return declared.value();
  return "";
}

// Compares the namespace and the local name, so a sender may choose its own prefixes.
bool Is(const pugi::xml_node& element, const std::string& ns, const char* local) {
  return NamespaceOf(element) == ns && LocalName(element) == local;
}

// Standard XML forbids repeated attributes; the parser keeps them, so check here.
void CheckElement(const pugi::xml_node& element) {
  std::set<std::string> seen;
  for (auto attribute : element.attributes())
    if (!seen.insert(attribute.name()).second)
      Malformed(std::string("repeated attribute ") + attribute.name());
  const std::string name = element.name();
  // The first and last colon differ only if there are two or more: "a:b:c" has them at 1 and 3.
  // With these names gone, the prefix test below can rely on a single colon with text on both
  // sides.
  if (name.find(':') != name.rfind(':') || name.front() == ':' || name.back() == ':')
    Malformed("bad element name " + name);
  if (name.find(':') != std::string::npos && NamespaceOf(element).empty())
    Malformed("undeclared prefix on " + name);
}

// Element children, in order; non-blank text between them is refused.
std::vector<pugi::xml_node> Elements(const pugi::xml_node& parent) {
  // Only direct children pass CheckElement here. Deeper levels are checked when this function is
  // called on their parent, and the root, which is nobody's child element, needs its own call in
  // ReadIncoming.
  std::vector<pugi::xml_node> elements;
  for (auto child : parent.children()) {
    if (child.type() == pugi::node_element) {
      CheckElement(child);
      elements.push_back(child);
    } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      const std::string text = child.value();
      if (text.find_first_not_of(" \t\r\n") != std::string::npos)
        Malformed(std::string("text inside ") + parent.name());
    }
  }
  return elements;
}

// The text content of an element that must not hold elements.
std::string TextOf(const pugi::xml_node& element) {
  // The text may arrive in several nodes, for instance around a CDATA section, so the pieces are
  // joined: "ab" followed by a CDATA "c" gives "abc".
  std::string text;
  for (auto child : element.children()) {
    if (child.type() == pugi::node_element) Malformed(std::string("markup inside ") + element.name());
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

// An absent optional attribute gives 0, the same as an explicit "0"; a present one must be valid
// either way.
int Octet(const pugi::xml_node& element, const char* attribute, bool required) {
  const pugi::xml_attribute value = element.attribute(attribute);
  if (!value) {
    if (required) Malformed(std::string("missing ") + attribute);
    return 0;
  }
  const std::string text = value.value();
  // The length and digit tests come before atoi, so it never sees a sign, a space or a number too
  // large for int. "007" gives 7, "256" and "+5" are refused.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::atoi(text.c_str()) > 255)
    Malformed(std::string("bad ") + attribute + " \"" + text + "\"");
  return std::atoi(text.c_str());
}

std::string Hex(const pugi::xml_node& element, const std::string& text, const char* what) {
  std::string bytes;
  if (!DecodeHex(text, bytes)) Malformed(std::string("bad hexadecimal ") + what + " in " + element.name());
  return bytes;
}

// The XML reader expands "&#...;" without checking the number: a NUL cuts the text short, and
// surrogates or numbers beyond Unicode become bytes that are not UTF-8, which no later step
// (the admin listings included) can carry. A standard reader refuses such references, so do we.
// Control characters stay allowed: clients write them as "&#x..;".
bool HasReferenceToNoCharacter(const std::string& body) {
  // Works on the raw bytes, since the reference can no longer be told apart once the parser has
  // expanded it. The next search starts just behind the last "&#".
  for (size_t at = body.find("&#"); at != std::string::npos; at = body.find("&#", at + 2)) {
    size_t i = at + 2;
    const bool hex = i < body.size() && body[i] == 'x';
    if (hex) ++i;
    unsigned long code = 0;
    size_t digits = 0;
    for (; i < body.size() && body[i] != ';'; ++i, ++digits) {
      const char c = body[i];
      int value = -1;
      if (c >= '0' && c <= '9') value = c - '0';
      if (hex && c >= 'a' && c <= 'f') value = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') value = c - 'A' + 10;
      if (value < 0) break;
      // The number stops growing once it is beyond 0x10FFFF, so a long run of digits cannot
      // overflow and wrap back into the allowed range. "&#1114112;" reaches 0x110000 with its last
      // digit and is refused below.
      if (code <= 0x10FFFF) code = code * (hex ? 16 : 10) + static_cast<unsigned long>(value);
    }
    if (i >= body.size() || body[i] != ';' || digits == 0) continue;  // no reference: the parser judges
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF || code > 0x10FFFF)
      return true;
  }
  return false;
}

}  // namespace

// inner must be finished markup, as it goes in without escaping. A prefix other than "ping"
// selects the SMS namespace. An envelope timestamp of 0, an empty ToClient and an empty ToRef
// leave their attributes out.
std::string WriteDocument(const TSimConfig& config, const TSimClient& addressee, const TSimEnvelope& envelope,
                          const std::string& prefix, bool action, const std::string& inner) {
  TXmlAttrs root = {{"from-client", envelope.FromClient}, {"from-id", envelope.FromId}};
  if (envelope.Timestamp != 0) root.emplace_back("timestamp", FormatTimestamp(envelope.Timestamp));
  if (!envelope.ToClient.empty()) root.emplace_back("to-client", envelope.ToClient);
  if (!envelope.ToRef.empty()) root.emplace_back("to-ref", envelope.ToRef);
  root.emplace_back("xmlns:m2m", config.M2MNamespace());

  std::string auth;
  if (addressee.Auth == TSimAuth::Basic) auth = XmlEscape(addressee.BasicPassword);
  // The digest covers "from-client:from-id", the same text CheckAuth builds for incoming
  // documents, so the two must stay alike.
  if (addressee.Auth == TSimAuth::Hash)
    auth = DigestBase64(envelope.FromClient + ":" + envelope.FromId, addressee.HashKey);

  const std::string ns = prefix == "ping" ? config.PingNamespace() : config.SmsNamespace();
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  std::string rootTag = XmlElement("m2m:request", root, "");
  // Relies on XmlElement closing an element without content with "/>": those two characters become
  // ">", and the end tag is added by hand below. A change to how XmlElement writes empty elements
  // would break the root.
  rootTag.replace(rootTag.size() - 2, 2, ">");  // the opening tag of the non-empty root
  text += rootTag + "\r\n";
  text += XmlElement("m2m:auth", {{"type", AuthName(addressee.Auth)}}, auth) + "\r\n";
  text += XmlElement(prefix + (action ? ":action" : ":result"), {{"xmlns:" + prefix, ns}}, inner) + "\r\n";
  text += "</m2m:request>\r\n";
  return text;
}

std::string MOInner(const TSimMO& mo) {
  std::string part;
  // XmlElement takes content as markup, as the nesting below shows, so text is escaped first.
  // Binary content is written as hexadecimal digits and needs no escaping.
  if (mo.Binary)
    part = XmlElement("sms:bin", {{"header", HexUpper(mo.Udh)}, {"dcs", std::to_string(mo.Dcs)}},
                      HexUpper(mo.Body));
  else
    part = XmlElement("sms:text-in", {}, XmlEscape(mo.Text));
  TXmlAttrs attrs = {{"msisdn", mo.Msisdn}, {"dest", mo.Dest}};
  if (mo.Pid != 0) attrs.emplace_back("pid", std::to_string(mo.Pid));
  if (!mo.Imsi.empty()) attrs.emplace_back("imsi", mo.Imsi);
  if (!mo.MscAddr.empty()) attrs.emplace_back("msc-addr", mo.MscAddr);
  return XmlElement("sms:in", attrs, part + "\r\n") + "\r\n";
}

std::string ReportInner(const std::string& msisdn, const std::string& status, const std::string& text) {
  return XmlElement("sms:report", {{"msisdn", msisdn}, {"status", status}}, XmlEscape(text)) + "\r\n";
}

// The m2m prefix is not declared here; it depends on the root that WriteDocument puts around this
// content. Hops keep their order.
std::string PingInner(const std::vector<TSimHop>& hops) {
  std::string inner;
  for (const auto& hop : hops)
    inner += XmlElement(hop.Echo ? "m2m:echo" : "m2m:hop", {{"name", hop.Name}, {"timestamp", hop.Timestamp}},
                        "") +
             "\r\n";
  return inner;
}

bool IsValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = text[i];
    size_t length;
    unsigned int code;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The high bits of the first byte give the length, the rest the first bits of the code. A
    // continuation byte in this place matches no pattern and is refused.
    if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else
      return false;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = text[i + k];
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Smallest code that needs each length, indexed by length, to refuse overlong forms. C3 A9
    // gives (3 << 6) | 0x29 = 0xE9, which is at least 0x80 and passes; C0 80 gives 0 and fails.
    static const unsigned int least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// The order matters: UTF-8 and character references are checked on the bytes, because the parser
// is told the encoding and would expand the references without complaint.
TSimIncoming ReadIncoming(const std::string& body, const TSimConfig& config) {
  if (body.empty()) Malformed("empty body");
  if (!IsValidUtf8(body)) Malformed("body is not UTF-8");
  // A byte order mark of three bytes may stand before the declaration; nothing else may, not even
  // white space.
  const size_t start = body.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  if (body.compare(start, 5, "<?xml") != 0) Malformed("no XML declaration");
  if (HasReferenceToNoCharacter(body)) Malformed("character reference to no character");

  TSimIncoming in;
  // Payload is a handle into this document. Holding the document on the heap keeps the handle
  // valid when the result is moved, but it must not outlive the TSimIncoming.
  in.Doc = std::make_unique<pugi::xml_document>();
  // The declaration and doctype flags make the parser keep those nodes. Without them it would skip
  // both silently, and the checks below would find no declaration and miss a doctype.
  const auto result = in.Doc->load_buffer(body.data(), body.size(),
                                          pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype,
                                          pugi::encoding_utf8);
  if (!result)
    Malformed(std::string("not well-formed: ") + result.description() + " at offset " +
              std::to_string(result.offset));

  pugi::xml_node root;
  // The parser accepts several top-level elements, so they are counted here and anything but one
  // is refused.
  int roots = 0;
  for (auto child : in.Doc->children()) {
    if (child.type() == pugi::node_doctype) Malformed("document type declarations are not accepted");
    if (child.type() == pugi::node_element) {
      root = child;
      ++roots;
    }
  }
  auto declaration = in.Doc->first_child();
  if (declaration.type() != pugi::node_declaration) Malformed("no XML declaration");
  std::string encoding = declaration.attribute("encoding").value();
  // Makes the comparison ignore case, so "utf-8" passes. A missing encoding reads as empty and is
  // refused. The unsigned char parameter matters, as toupper is undefined for negative values.
  std::transform(encoding.begin(), encoding.end(), encoding.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (encoding != "UTF-8") Malformed("declaration does not say encoding UTF-8");
  if (roots != 1) Malformed("expected one root element");
  CheckElement(root);
  if (!Is(root, config.M2MNamespace(), "request"))
    Malformed(std::string("root is not m2m:request: ") + root.name() + " in \"" + NamespaceOf(root) + "\"");

  // An absent attribute reads as an empty string, so for the two required ones absent and empty
  // are refused alike.
  in.FromClient = root.attribute("from-client").value();
  in.FromId = root.attribute("from-id").value();
  in.ToClient = root.attribute("to-client").value();
  in.ToRef = root.attribute("to-ref").value();
  in.Timestamp = root.attribute("timestamp").value();
  if (in.FromClient.empty()) Malformed("no from-client");
  if (in.FromId.empty()) Malformed("no from-id");
  // Asks for the attribute itself, not its text, so a missing timestamp is allowed while an empty
  // one still goes through IsTimestamp.
  if (root.attribute("timestamp") && !IsTimestamp(in.Timestamp))
    Malformed("bad timestamp \"" + in.Timestamp + "\"");

  const auto children = Elements(root);
  if (children.empty() || !Is(children[0], config.M2MNamespace(), "auth"))
    Malformed("no m2m:auth block first");
  in.AuthType = children[0].attribute("type").value();
  in.AuthText = TextOf(children[0]);
  // Exactly two children are allowed, the auth block and one payload, so children[1] below exists.
  if (children.size() != 2) Malformed(children.size() < 2 ? "no payload" : "more than one payload");

  in.Payload = children[1];
  const std::string local = LocalName(in.Payload);
  if (local != "action" && local != "result") Malformed(std::string("payload is ") + in.Payload.name());
  in.Action = local == "action";
  const std::string ns = NamespaceOf(in.Payload);
  if (ns == config.PingNamespace()) {
    in.Kind = "ping:" + local;
    // The result is dropped; the call is made for the refusals it raises. A later call by the
    // caller reads the same unchanged tree.
    in.Hops();  // checks the records
  } else if (ns == config.SmsNamespace()) {
    const auto parts = Elements(in.Payload);
    // Submit takes the last part as the sms:out without checking, so this test must come before
    // it. The empty test guards back().
    if (!in.Action || parts.empty() || !Is(parts.back(), config.SmsNamespace(), "out"))
      Malformed("the gateway takes only sms:out submits as SMS actions");
    in.Kind = "sms:out";
    in.Submit();  // checks the fields
  } else {
    Malformed("unknown payload namespace \"" + ns + "\"");
  }
  return in;
}

void CheckAuth(const TSimIncoming& incoming, const TSimClient& client) {
  const char* expected = AuthName(client.Auth);
  if (incoming.AuthType != expected)
    throw ESimRefused(401, "auth type \"" + incoming.AuthType + "\" where " + expected + " is required");
  // With None neither branch fills the secret, so text in the auth block makes the comparison
  // fail.
  std::string secret;
  if (client.Auth == TSimAuth::Basic) secret = client.BasicPassword;
  if (client.Auth == TSimAuth::Hash)
    secret = DigestBase64(incoming.FromClient + ":" + incoming.FromId, client.HashKey);
  if (!SecretsEqual(incoming.AuthText, secret))
    throw ESimRefused(401, client.Auth == TSimAuth::Hash    ? "wrong digest"
                           : client.Auth == TSimAuth::Basic ? "wrong password"
                                                            : "content in a none auth block");
}

// Raw format adds no indentation or line breaks. Namespaces declared only on the root are not
// repeated, so the text may not stand alone as a document.
std::string TSimIncoming::PayloadXml() const {
  std::ostringstream out;
  Payload.print(out, "", pugi::format_raw);
  return out.str();
}

std::vector<TSimHop> TSimIncoming::Hops() const {
  std::vector<TSimHop> hops;
  // ReadIncoming has matched the root with the configured namespace, so the parent supplies it and
  // no config is needed here.
  const std::string m2m = NamespaceOf(Payload.parent());
  for (const auto& element : Elements(Payload)) {
    const std::string local = LocalName(element);
    if (NamespaceOf(element) != m2m || (local != "hop" && local != "echo"))
      Malformed(std::string("unexpected ") + element.name() + " in a ping");
    TSimHop hop;
    hop.Echo = local == "echo";
    hop.Name = element.attribute("name").value();
    hop.Timestamp = element.attribute("timestamp").value();
    if (!IsTimestamp(hop.Timestamp)) Malformed("bad hop timestamp \"" + hop.Timestamp + "\"");
    // Called only to refuse elements inside the hop; its text is ignored.
    TextOf(element);
    hops.push_back(hop);
  }
  return hops;
}

// May be called only for a payload that ReadIncoming took as "sms:out": it relies on a last part
// being there. Categories from cfg elements before and inside the sms:out go into one string.
TSimSubmit TSimIncoming::Submit() const {
  TSimSubmit submit;
  const std::string sms = NamespaceOf(Payload);
  auto addCategory = [&](const pugi::xml_node& cfg) {
    const std::string category = cfg.attribute("category").value();
    // Joins in document order: "a" and then "b" give "a;b". A cfg without a category adds nothing,
    // not even a separator.
    if (!category.empty()) submit.Category += (submit.Category.empty() ? "" : ";") + category;
  };
  auto smsElement = [&](const pugi::xml_node& element, const char* local) {
    return NamespaceOf(element) == sms && LocalName(element) == local;
  };

  const auto parts = Elements(Payload);
  // Stops before the last part, which is the sms:out itself. Writing i + 1 < size() avoids
  // subtracting from an unsigned size.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!smsElement(parts[i], "cfg"))
      Malformed(std::string("unexpected ") + parts[i].name() + " before sms:out");
    addCategory(parts[i]);
  }
  const pugi::xml_node out = parts.back();
  submit.Reports = out.attribute("reports") ? out.attribute("reports").value() : "none";
  if (!IsOneOf(submit.Reports, kReportNames)) Malformed("bad reports \"" + submit.Reports + "\"");
  submit.Suffix = out.attribute("suffix").value();
  if (out.attribute("validity-period")) {
    submit.ValidityPeriod = out.attribute("validity-period").value();
    // "default" is in the table but refused as an explicit value; leaving the attribute out keeps
    // the field's initial value.
    if (!IsOneOf(submit.ValidityPeriod, kValidityNames) || submit.ValidityPeriod == "default")
      Malformed("bad validity-period \"" + submit.ValidityPeriod + "\"");
  }
  const std::string replyPath = out.attribute("same-reply-path").value();
  if (!replyPath.empty() && replyPath != "true" && replyPath != "false")
    Malformed("bad same-reply-path \"" + replyPath + "\"");
  submit.SameReplyPath = replyPath == "true";
  submit.Pid = Octet(out, "pid", false);

  // Enforces the order: any cfg elements, then one text or bin, then recipients. Once it is true,
  // a second message or a late cfg matches no branch and is refused, as is a recipient before the
  // message.
  bool message = false;
  for (const auto& element : Elements(out)) {
    if (!message && smsElement(element, "cfg")) {
      addCategory(element);
    } else if (!message && smsElement(element, "text")) {
      message = true;
      submit.Text = TextOf(element);
      const std::string intruder = element.attribute("intruder").value();
      // Values other than "true" count as not set and are not refused, unlike those of
      // same-reply-path.
      submit.Dcs = intruder == "true" ? 240 : 0;
    } else if (!message && smsElement(element, "bin")) {
      message = true;
      submit.Binary = true;
      submit.Dcs = Octet(element, "dcs", true);
      submit.Udh = Hex(element, element.attribute("header").value(), "header");
      submit.Body = Hex(element, TextOf(element), "content");
    } else if (message && smsElement(element, "rcpt")) {
      const std::string msisdn = element.attribute("msisdn").value();
      if (msisdn.empty()) Malformed("sms:rcpt without msisdn");
      submit.Recipients.push_back(msisdn);
    } else if (message && smsElement(element, "rcpt-src")) {
      const std::string source = element.attribute("source").value();
      if (source.empty()) Malformed("sms:rcpt-src without source");
      submit.Sources.push_back(source);
    } else {
      Malformed(std::string("unexpected ") + element.name() + " in sms:out");
    }
  }
  if (!message) Malformed("sms:out without sms:text or sms:bin");
  // rcpt-src elements do not count here: at least one rcpt is needed even when sources are given.
  if (submit.Recipients.empty()) Malformed("sms:out without recipients");
  return submit;
}

}  // namespace m2msim
