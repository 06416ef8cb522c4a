/*
 * Converts an outgoing SMS to its XML payload and back. GetXML writes the categories, then one
 * sms:out element whose attributes come from the scalar fields and whose content is the message,
 * the recipients and the sources. SetXML reads the attributes first and then walks the nested
 * elements in order. Lists live in the object as ";"-joined code page strings, which WriteItems
 * splits and AppendItem builds. Two name tables translate the report request and the validity
 * period in both directions.
 */
#include "message/SMSSubmit.h"

#include <iterator>

#include "components/CodePage.h"
#include "components/Convert.h"
#include "components/Errors.h"
#include "components/Format.h"

M2M_PLUGIN_CLASS(TQuandorM2MSMSSubmit, TQuandorM2MSMS)

const TQuandorM2MValidityPeriodEnumItem ValidityPeriods[13] = {
    {0.0, "default"},       {1.0 / 86400, "immediate"},
    {5.0 / 1440, "5min"},   {15.0 / 1440, "15min"},
    {30.0 / 1440, "30min"}, {1.0 / 24, "1hour"},
    {0.25, "6hours"},       {0.5, "12hours"},
    {1.0, "1day"},          {2.0, "2days"},
    {4.0, "4days"},         {7.0, "7days"},
    {2147483647.0, "max"},
};

// The position is the value of Reports: GetXML indexes by it and SetXML stores it, so reordering
// the names changes what stored values mean.
const char* const SMSReportRequestNames[5] = {"none", "failures", "init", "boundary", "all"};

// Relies on rows 1 to 11 rising in length. Row 0 is passed over because GetXML writes no attribute
// for 0. For example, 0.3 days is longer than "6hours" (0.25) and stops at "12hours" (0.5), while
// 10 days exceeds "7days" and gives "max".
const char* ValidityPeriodName(double days) {
  for (int row = 1; row <= 11; ++row)
    if (ValidityPeriods[row].Value >= days) return ValidityPeriods[row].Name;
  return ValidityPeriods[12].Name;
}

namespace {

// Appends one empty element per non-empty item of a ";"-separated list, items trimmed.
void WriteItems(std::u16string& xml, const std::string& items, std::u16string_view element,
                std::u16string_view attribute) {
  ForEachListItem(items, ';', [&](std::string_view item) {
    AppendElement(xml, element, attribute, CodePageToWide(item), false, {});
    xml += u"\r\n";
  });
}

void AppendItem(std::string& items, const std::u16string& item) {
  if (!items.empty()) items += ';';
  items += WideToCodePage(item);
}

}  // namespace

std::u16string TQuandorM2MSMSSubmit::GetXML() const {
  // Reports is a public octet used as an index below, so 5 or more has to be stopped before the
  // table is read.
  if (Reports >= std::size(SMSReportRequestNames))
    throw EQuandorM2MError(Format("Bad status report request \"%d\"", {Reports}));
  std::u16string xml;
  // Room for the tags and a message that needs no escapes, so that the payload grows seldom.
  xml.reserve(160 + Category.size() + 2 * Data.size() + 4 * (Recipients.size() + Sources.size()));
  if (!Category.empty()) {
    AppendElement(xml, u"sms:cfg", u"category", CodePageToWide(Category), false, {});
    xml += u"\r\n";
  }
  // The message element is always there: the element is never empty. Its attributes are
  // written one by one, as it goes out with every copy of a message.
  xml += u"<sms:out";
  AppendAttribute(xml, u"reports", CodePageToWide(SMSReportRequestNames[Reports]));
  if (!Suffix.empty()) AppendAttribute(xml, u"suffix", CodePageToWide(Suffix));
  if (ValidityPeriod != 0)
    AppendAttribute(xml, u"validity-period", CodePageToWide(ValidityPeriodName(ValidityPeriod)));
  if (SameReplyPath) AppendAttribute(xml, u"same-reply-path", u"true");
  if (PID != 0) AppendAttribute(xml, u"pid", CodePageToWide(std::to_string(PID)));
  xml += u'>';
  // 240 is 0xF0, with bits 2 and 3 clear, so AppendMessage takes the text form and these
  // attributes are used.
  TXMLAttributeList text;
  if (DCS == 240) text.Add(u"intruder", u"true");  // message class 0 text
  AppendMessage(xml, u"sms:text", &text);
  WriteItems(xml, Recipients, u"sms:rcpt", u"msisdn");
  WriteItems(xml, Sources, u"sms:rcpt-src", u"source");
  xml += u"</sms:out>\r\n";
  return xml;
}

void TQuandorM2MSMSSubmit::SetXML(const std::u16string& text) {
  TXMLAttributeList attributes;
  std::u16string content;
  ReadNamedElement(text, u"sms:out", attributes, content);

  // The attributes of sms:out are all taken here, because the loops below hand the same list to
  // ReadElement for the nested elements.
  Suffix = WideToCodePage(attributes.GetValueByName(u"suffix"));
  const std::string reports = WideToCodePage(attributes.GetValueByName(u"reports"));
  // A missing or unknown name leaves 0, which is "none".
  Reports = 0;
  for (size_t i = 0; i < std::size(SMSReportRequestNames); ++i)
    if (reports == SMSReportRequestNames[i]) Reports = static_cast<uint8_t>(i);
  const std::string validity = WideToCodePage(attributes.GetValueByName(u"validity-period"));
  ValidityPeriod = 0;
  for (const auto& row : ValidityPeriods)
    if (validity == row.Name) ValidityPeriod = row.Value;
  SameReplyPath = attributes.GetValueByName(u"same-reply-path") == u"true";
  PID = SMSOctet(attributes.GetValueByName(u"pid"));
  Category.clear();

  std::u16string_view inner = content;
  std::u16string name, element;
  bool isEmpty = false;
  // Collects the categories of leading sms:cfg elements until the message element ends the loop;
  // another element in their place raises an error.
  for (;;) {
    element.clear();
    if (!ReadElement(inner, true, &attributes, name, isEmpty, element)) RaiseBadXMLFormat(element);
    if (name == u"sms:cfg") {
      AppendItem(Category, attributes.GetValueByName(u"category"));
      continue;
    }
    if (!ReadMessage(name, u"sms:text", attributes, element)) RaiseBadXMLFormat(element);
    break;
  }

  Recipients.clear();
  Sources.clear();
  while (ReadElement(inner, false, &attributes, name, isEmpty, element)) {
    if (name == u"sms:rcpt")
      AppendItem(Recipients, attributes.GetValueByName(u"msisdn"));
    else if (name == u"sms:rcpt-src")
      AppendItem(Sources, attributes.GetValueByName(u"src"));
    else
      RaiseBadXMLFormat(inner);
  }
}
