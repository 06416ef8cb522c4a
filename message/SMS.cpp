/*
 * Converts short messages and status reports between their fields and "sms:" elements, passing
 * byte strings through the code page. AppendMessage and ReadMessage are a matched pair for the
 * message body, which is either text or hex with a separate header; the caller supplies the name
 * of the text element. The deliver class wraps that body in its own element, whereas the status
 * report holds its text directly.
 */
#include "message/SMS.h"

#include <algorithm>

#include "components/CodePage.h"
#include "components/Convert.h"
#include "components/Errors.h"
#include "components/Format.h"

M2M_PLUGIN_CLASS(TQuandorM2MSMS, TQuandorM2MPlugin)
M2M_PLUGIN_CLASS(TQuandorM2MSMSDeliver, TQuandorM2MSMS)
M2M_PLUGIN_CLASS(TQuandorM2MSMSStatusReport, TQuandorM2MSMS)

const char* const SMSStatusNames[7] = {"denied",    "accepted",      "accepted-final", "delivered",
                                       "postponed", "undeliverable", "rejected"};

namespace {

std::u16string Decimal(unsigned value) {
  return CodePageToWide(std::to_string(value));
}

}  // namespace

std::u16string TQuandorM2MSMS::GetXML() const {
  std::u16string name;
  // The first row whose class this object descends from names the element, so a class listed under
  // "out" gives "sms:out".
  for (const auto& row : SMSElementRegistry()) {
    if (InheritsFrom(*row.PluginClass)) {
      name = row.Prefix;
      break;
    }
  }
  return WriteElement(u"sms:" + name, nullptr, false, {}) + u"\r\n";
}

// Missing or non-numeric text becomes 0, and larger numbers keep their low eight bits: "300" gives
// 44.
uint8_t SMSOctet(std::u16string_view text) {
  return static_cast<uint8_t>(StrToIntDef(WideToCodePage(text), 0) & 0xFF);
}

void TQuandorM2MSMSMessage::AppendMessage(std::u16string& out, std::u16string_view textElement,
                                          const TXMLAttributeList* textAttributes) const {
  if (!IsBinary()) {
    AppendElement(out, textElement, textAttributes, true, CodePageToWide(Data));
  } else {
    std::string_view header, body = Data;
    // A first octet of 5 gives a six-octet header; a length beyond the data is cut to its size.
    // The cast keeps octets of 128 or more from turning negative where char is signed.
    if (UDHI && !Data.empty()) {
      // The header starts with its own length octet.
      const size_t headerLength = std::min<size_t>(static_cast<uint8_t>(Data[0]) + 1u, Data.size());
      header = body.substr(0, headerLength);
      body.remove_prefix(headerLength);
    }
    TXMLAttributeList attributes;
    attributes.Add(u"header", CodePageToWide(HexEncode(header)));
    attributes.Add(u"dcs", Decimal(DCS));
    AppendElement(out, u"sms:bin", &attributes, false, CodePageToWide(HexEncode(body)));
  }
  out += u"\r\n";
}

// Expects text content already unescaped. An unknown name returns false with the fields untouched.
bool TQuandorM2MSMSMessage::ReadMessage(std::u16string_view name, std::u16string_view textElement,
                                        const TXMLAttributeList& attributes, std::u16string_view content) {
  if (name == textElement) {
    // The text form carries neither value, so both are reset in case the object held a binary
    // message before.
    UDHI = false;
    DCS = 0;
    Data = WideToCodePage(content);
  } else if (name == u"sms:bin") {
    std::string data = HexDecode(WideToCodePage(content));
    const std::u16string header = attributes.GetValueByName(u"header");
    // Puts the header back in front of the body, undoing the split in AppendMessage.
    if (!header.empty()) data.insert(0, HexDecode(WideToCodePage(header)));
    UDHI = !header.empty();
    DCS = SMSOctet(attributes.GetValueByName(u"dcs"));
    Data = std::move(data);
  } else {
    return false;
  }
  return true;
}

std::u16string TQuandorM2MSMSDeliver::GetXML() const {
  TXMLAttributeList attributes;
  attributes.Add(u"msisdn", CodePageToWide(MSISDN));
  attributes.Add(u"dest", CodePageToWide(Dest));
  // Left out when 0, which SMSOctet restores for a missing attribute.
  if (PID != 0) attributes.Add(u"pid", Decimal(PID));
  if (!IMSI.empty()) attributes.Add(u"imsi", CodePageToWide(IMSI));
  if (!MSCAddress.empty()) attributes.Add(u"msc-addr", CodePageToWide(MSCAddress));
  // The message element is always there: the element is never empty.
  std::u16string xml;
  AppendTag(xml, u"sms:in", &attributes, tkOpen);
  AppendMessage(xml, u"sms:text-in", nullptr);
  xml += u"</sms:in>\r\n";
  return xml;
}

void TQuandorM2MSMSDeliver::SetXML(const std::u16string& text) {
  TXMLAttributeList attributes;
  std::u16string content;
  ReadNamedElement(text, u"sms:in", attributes, content);
  // The outer attributes are copied out first, since ReadElement below refills the same list.
  MSISDN = WideToCodePage(attributes.GetValueByName(u"msisdn"));
  Dest = WideToCodePage(attributes.GetValueByName(u"dest"));
  IMSI = WideToCodePage(attributes.GetValueByName(u"imsi"));
  MSCAddress = WideToCodePage(attributes.GetValueByName(u"msc-addr"));
  PID = SMSOctet(attributes.GetValueByName(u"pid"));

  std::u16string_view inner = content;
  std::u16string name, message;
  bool isEmpty = false;
  // ReadNamedElement left the content raw, so the text is unescaped once, here, after its tags
  // have been found.
  if (!ReadElement(inner, true, &attributes, name, isEmpty, message) ||
      !ReadMessage(name, u"sms:text-in", attributes, message))
    RaiseBadXMLFormat(message);
}

std::u16string TQuandorM2MSMSStatusReport::GetXML() const {
  // Must precede the table lookup below; 6 is the highest state with a name.
  if (Status >= std::size(SMSStatusNames))
    throw EQuandorM2MError(Format("Bad status report state \"%d\"", {Status}));
  TXMLAttributeList attributes;
  attributes.Add(u"msisdn", CodePageToWide(MSISDN));
  attributes.Add(u"status", CodePageToWide(SMSStatusNames[Status]));
  return WriteElement(u"sms:report", &attributes, true, Text) + u"\r\n";
}

void TQuandorM2MSMSStatusReport::SetXML(const std::u16string& text) {
  std::u16string_view rest = text;
  TXMLAttributeList attributes;
  std::u16string name, content;
  bool isEmpty;
  if (ReadElement(rest, true, &attributes, name, isEmpty, content)) Text = content;
  MSISDN = WideToCodePage(attributes.GetValueByName(u"msisdn"));
  const std::string status = WideToCodePage(attributes.GetValueByName(u"status"));
  // The matching index is the state: "delivered" gives 3, which GetXML writes back under the same
  // name.
  for (size_t i = 0; i < std::size(SMSStatusNames); ++i)
    if (status == SMSStatusNames[i]) Status = static_cast<uint8_t>(i);
}
