#include "message/M2MRequest.h"

#include "components/CodePage.h"
#include "components/Errors.h"
#include "components/Format.h"
#include "components/uSHA1.h"
#include "message/M2MXML.h"

const char16_t* const M2MAuthTypeNames[3] = {u"none", u"basic", u"hash"};

namespace {

constexpr size_t kMaxFromId = 128;
// The envelope around the payload: declaration, request and auth tags, the payload's own tags.
constexpr size_t kEnvelopeRoom = 512;

[[noreturn]] void Unauthorized() {
  throw EQuandorM2MError("Unauthorized");
}

bool EndsWith(std::u16string_view text, std::u16string_view ending, std::u16string& prefix) {
  if (!text.ends_with(ending)) return false;
  prefix.assign(text.substr(0, text.size() - ending.size()));
  return true;
}

bool IsXmlNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == ':';
}

// Whether the content after this opening tag (from "<" to ">") may be a password: false only
// when the reader takes the tag for an m2m:auth element of type "none" or "hash", or for an
// empty element, which has no content.
bool AuthTagMayHoldPassword(std::string_view tag) {
  std::u16string wide;
  if (!TryUtf8ToWide(tag, wide)) wide = CodePageToWide(tag);
  std::u16string_view rest = wide;
  TXMLAttributeList attributes;
  std::u16string name;
  TXMLTagKind kind = tkOpen;
  try {
    if (!ReadTag(rest, &attributes, name, kind)) return true;
  } catch (const EQuandorM2MError&) {
    return true;
  }
  if (kind == tkEmpty) return false;
  const std::u16string type = attributes.GetValueByName(u"type");
  return !(kind == tkOpen && name == u"m2m:auth" && (type == u"none" || type == u"hash"));
}

// The digest of the "hash" block: client id ":" request id in the code page, keyed.
std::string HashDigest(std::u16string_view fromClient, std::u16string_view fromId, const std::string& key) {
  return KeyedDigestBase64(WideToCodePage(fromClient) + ":" + WideToCodePage(fromId), key);
}

}  // namespace

const std::u16string& M2MEnvelopeNamespace() {
  static const std::u16string kNamespace = M2MNamespaceURI("/public/m2m-framework.xs");
  return kNamespace;
}

TM2MPasswords M2MPasswords(const TStringList& params) {
  const std::string value = ParamValue(params, "AUTH_PASSWORD");
  const size_t bar = value.find('|');
  if (bar == std::string::npos) return {value, value};
  return {value.substr(0, bar), value.substr(bar + 1)};
}

std::u16string BuildM2MRequest(const TStringList& params, const TQuandorM2MPlugin& plugin) {
  const int32_t method = ParamInteger(params, "AUTH_METHOD", 0);
  if (method < 0 || method > 2) throw EQuandorM2MError(Format("Bad AUTH_METHOD \"%d\"", {method}));
  const TQuandorM2MAttribs& a = plugin.Attribs;
  const std::u16string_view fromId = std::u16string_view(a.FromId).substr(0, kMaxFromId);

  // The payload first: its size tells the document's, which then grows only once.
  const std::u16string payload = plugin.GetXML();
  std::u16string doc;
  doc.reserve(kEnvelopeRoom + payload.size());
  // The envelope's tags are written attribute by attribute: it goes out with every request.
  // The declaration is fixed text, not values: it does not go through the code page, which may
  // lack its capitals or digits.
  doc += u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<m2m:request";
  AppendAttribute(doc, u"from-client", a.FromClient);
  AppendAttribute(doc, u"from-id", fromId);
  if (a.Timestamp != 0) AppendAttribute(doc, u"timestamp", FormatM2MTimestamp(a.Timestamp));
  if (!a.ToClient.empty()) AppendAttribute(doc, u"to-client", a.ToClient);
  if (!a.ToRef.empty()) AppendAttribute(doc, u"to-ref", a.ToRef);
  AppendAttribute(doc, u"xmlns:m2m", M2MEnvelopeNamespace());
  doc += u">\r\n";

  std::u16string auth;
  if (method == 1) {
    auth = CodePageToWide(M2MPasswords(params).Basic);
  } else if (method == 2) {
    const std::string clientId = ParamValue(params, "AUTH_CLIENT_ID");
    auth = CodePageToWide(HashDigest(CodePageToWide(clientId), fromId, M2MPasswords(params).HashKey));
  }
  AppendElement(doc, u"m2m:auth", u"type", M2MAuthTypeNames[method], true, auth);
  doc += u"\r\n";
  AppendElement(doc, plugin.Prefix + (plugin.Action ? u":action" : u":result"), u"xmlns:" + plugin.Prefix,
                plugin.Namespace, false, payload);
  doc += u"\r\n</m2m:request>\r\n";
  return doc;
}

bool TM2MRequestReader::Recognize(std::string_view body) {
  if (!TryUtf8ToWide(body, FText) || FText.empty()) FText = CodePageToWide(body);
  FRest = FText;
  std::u16string name;
  TXMLTagKind kind;
  TXMLAttributeList attributes;
  // A page that is not XML (a doctype, a comment, unquoted attributes, a lone "<") is simply not
  // ours. Only what begins as an XML declaration may raise.
  std::u16string_view probe = FRest;
  try {
    if (!ReadTag(probe, &attributes, name, kind) || kind != tkInstruction || name != u"xml") return false;
  } catch (const EQuandorM2MError&) {
    // The name is known when only the attributes were malformed: another instruction's is not ours.
    if (!name.empty() && name != u"xml") return false;
    const size_t open = FRest.find(u'<');
    if (!FRest.substr(open + 1).starts_with(u"?xml")) return false;
    throw;
  }
  FRest = probe;
  std::u16string encoding = attributes.GetValueByName(u"encoding");
  for (auto& c : encoding)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return encoding == u"UTF-8";
}

void TM2MRequestReader::ReadEnvelope(const TStringList& params) {
  TXMLAttributeList attributes;
  std::u16string name;
  std::u16string_view request;  // within FText, which outlives this reading
  bool isEmpty = false;
  if (!ReadElementInPlace(FRest, &attributes, name, isEmpty, request) || name != u"m2m:request" || isEmpty)
    RaiseBadXMLFormat(FRest);
  Attribs.FromClient = attributes.GetValueByName(u"from-client");
  Attribs.ToClient = attributes.GetValueByName(u"to-client");
  Attribs.FromId = attributes.GetValueByName(u"from-id");
  Attribs.ToRef = attributes.GetValueByName(u"to-ref");
  Attribs.Timestamp = ParseM2MTimestamp(attributes.GetValueByName(u"timestamp"));

  std::u16string_view inner = request;
  std::u16string auth;
  if (!ReadElement(inner, false, &attributes, name, isEmpty, auth) || name != u"m2m:auth")
    RaiseBadXMLFormat(inner);
  const std::u16string type = attributes.GetValueByName(u"type");
  // A block counts only when it is at least as strong as the client's own method, so a client
  // that authenticates by hash does not take a password in clear, and an empty secret lets
  // nobody in.
  const int32_t ownMethod = ParamInteger(params, "AUTH_METHOD", 0);
  if (type == u"none") {
    if (ownMethod != 0) Unauthorized();
  } else if (type == u"basic") {
    const std::string password = M2MPasswords(params).Basic;
    if (ownMethod > 1 || password.empty()) Unauthorized();
    // The writer escapes the password like any element content, so the content is compared
    // unescaped.
    if (!ConstantTimeEquals(WideToUtf8(UnescapeXML(auth)), WideToUtf8(CodePageToWide(password))))
      Unauthorized();
  } else if (type == u"hash") {
    const std::string key = M2MPasswords(params).HashKey;
    if (key.empty()) Unauthorized();
    const std::string expected = HashDigest(Attribs.FromClient, Attribs.FromId, key);
    if (!ConstantTimeEquals(WideToUtf8(auth), expected)) Unauthorized();
  } else {
    Unauthorized();
  }

  if (!ReadElement(inner, false, &attributes, name, isEmpty, Content) || isEmpty) RaiseBadXMLFormat(inner);
  if (EndsWith(name, u":action", Prefix))
    Action = true;
  else if (EndsWith(name, u":result", Prefix))
    Action = false;
  else
    RaiseBadXMLFormat(name);
  const int own = attributes.IndexOfName(u"xmlns:" + Prefix);
  Namespace = own >= 0 ? attributes.GetValue(own) : attributes.GetValueByName(u"xmlns");
}

std::unique_ptr<TQuandorM2MPlugin> TM2MRequestReader::CreatePlugin(
    const TQuandorM2MClientIdentity* client) const {
  return TQuandorM2MPlugin::CreateFromXML(client, Attribs, Action, Prefix, Namespace, Content);
}

std::string MaskBasicPassword(std::string_view body) {
  static constexpr std::string_view kOpen = "<m2m:auth", kClose = "</m2m:auth>", kMask = "********";
  std::string out;
  size_t done = 0;
  for (size_t at = body.find(kOpen); at != std::string_view::npos; at = body.find(kOpen, at + 1)) {
    const size_t nameEnd = at + kOpen.size();
    if (nameEnd < body.size() && IsXmlNameChar(body[nameEnd])) continue;  // another element
    const size_t tagEnd = body.find('>', at);
    if (tagEnd == std::string_view::npos) break;
    if (!AuthTagMayHoldPassword(body.substr(at, tagEnd + 1 - at))) continue;
    out.append(body.substr(done, tagEnd + 1 - done));
    const size_t close = body.find(kClose, tagEnd + 1);
    const size_t contentEnd = close == std::string_view::npos ? body.size() : close;
    if (contentEnd > tagEnd + 1) out.append(kMask);
    done = contentEnd;
    if (close == std::string_view::npos) break;
    at = close;
  }
  out.append(body.substr(done));
  return out;
}
