/*
 * Turns the list of ping records into a flat run of sibling elements and back; both directions
 * keep the list order, and reading appends through AddHop.
 */
#include "message/Ping.h"

#include "message/M2MXML.h"

M2M_PLUGIN_CLASS(TQuandorM2MPing, TQuandorM2MPlugin)

void TQuandorM2MPing::AddHop(bool echo, std::u16string name, TDateTime timestamp) {
  Hops.push_back(
      std::make_unique<TQuandorM2MPingHopItem>(TQuandorM2MPingHopItem{echo, std::move(name), timestamp}));
}

std::u16string TQuandorM2MPing::GetXML() const {
  std::u16string xml;
  TXMLAttributeList attributes;
  for (const auto& hop : Hops) {
    attributes.Clear();
    attributes.Add(u"name", hop->Name);
    attributes.Add(u"timestamp", FormatM2MTimestamp(hop->Timestamp));
    xml += WriteElement(hop->Echo ? u"m2m:echo" : u"m2m:hop", &attributes, false, {});
    xml += u"\r\n";
  }
  return xml;
}

void TQuandorM2MPing::SetXML(const std::u16string& text) {
  Hops.clear();
  std::u16string_view rest = text;
  TXMLAttributeList attributes;
  std::u16string name, content;
  bool isEmpty;
  // Each call moves rest past one element, so skipped names still make progress. The content is
  // not used, hence no unescaping; a bad timestamp leaves the hops read before it in the list.
  while (ReadElement(rest, false, &attributes, name, isEmpty, content)) {
    if (name != u"m2m:echo" && name != u"m2m:hop") continue;
    AddHop(name == u"m2m:echo", attributes.GetValueByName(u"name"),
           ParseM2MTimestamp(attributes.GetValueByName(u"timestamp")));
  }
}
