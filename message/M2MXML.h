#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/DateTime.h"

// The minimal XML codec of the gateway protocol: a pull reader that consumes its text from the
// front one element at a time, and the matching writer. It knows opening, closing and
// empty-element tags, processing instructions, double-quoted attributes and five entity forms;
// nothing else. Failures raise EQuandorM2MError with "Bad XML format near \"%.20s\"" or
// "Unexpected tag".
//
// Readers take the text as a std::u16string_view and advance it past what they consumed, so a
// whole document is read in time linear in its length.

enum TXMLTagKind { tkOpen, tkClose, tkEmpty, tkInstruction };

// One attribute; the value unescaped, as the program sees it.
struct TAttributeItem {
  std::u16string Name;
  std::u16string Value;
};

// An ordered list of attributes in insertion order, which is also the order of writing.
// Duplicate names are kept; lookups take the first match.
class TXMLAttributeList {
 public:
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }

  void Add(std::u16string name, std::u16string value);
  // Index of the first item with exactly this name, or -1.
  int IndexOfName(std::u16string_view name) const;
  const std::u16string& GetName(int index) const { return FItems.at(static_cast<size_t>(index)).Name; }
  const std::u16string& GetValue(int index) const { return FItems.at(static_cast<size_t>(index)).Value; }
  void SetValue(int index, std::u16string value) {
    FItems.at(static_cast<size_t>(index)).Value = std::move(value);
  }
  // Empty when there is no such item. Valid until the list changes.
  const std::u16string& GetValueByName(std::u16string_view name) const;
  // Replaces the first item's value, or appends a new item.
  void SetValueByName(std::u16string_view name, std::u16string value);

  // The attribute text of a tag: « name="escaped value"» for each item.
  std::u16string GetText() const;
  // The same text appended to out.
  void AppendText(std::u16string& out) const;
  // Clears the list and parses an attribute text; raises the format error for malformed text.
  // A list read into again and again keeps its room for items.
  void SetText(std::u16string_view text);

 private:
  std::vector<TAttributeItem> FItems;
};

// Skips to the next tag and consumes it. False when there is no further "<" (text untouched)
// or the tag is empty. The list, when given, receives the attributes of every tag but a
// closing one.
bool ReadTag(std::u16string_view& text, TXMLAttributeList* list, std::u16string& name, TXMLTagKind& kind);

// Reads the next element: its tag and, for an opening tag, everything up to the first
// matching closing tag as raw content (unescaped on request). False when no tag follows.
// A closing tag or processing instruction first raises "Unexpected tag"; an opening tag
// without its closing tag raises the format error.
bool ReadElement(std::u16string_view& text, bool unescape, TXMLAttributeList* list, std::u16string& name,
                 bool& isEmpty, std::u16string& content);
// The same, raw, with the content a view into the text: nothing is copied.
bool ReadElementInPlace(std::u16string_view& text, TXMLAttributeList* list, std::u16string& name,
                        bool& isEmpty, std::u16string_view& content);

// Reads the first element of the text raw (not unescaped), which must be named expectedName;
// raises the format error otherwise.
void ReadNamedElement(std::u16string_view text, std::u16string_view expectedName, TXMLAttributeList& list,
                      std::u16string& content);

std::u16string WriteTag(std::u16string_view name, const TXMLAttributeList* list, TXMLTagKind kind);
// The element with its content, or the empty-element tag when the content is empty. The
// content is escaped only on request, so already built inner markup nests unchanged.
std::u16string WriteElement(std::u16string_view name, const TXMLAttributeList* list, bool escape,
                            std::u16string_view content);
// One attribute of a tag, « name="escaped value"», appended to out: for a tag written piece by
// piece without a list.
void AppendAttribute(std::u16string& out, std::u16string_view name, std::u16string_view value);
// WriteTag and WriteElement appended to out, for a document built piece by piece.
void AppendTag(std::u16string& out, std::u16string_view name, const TXMLAttributeList* list,
               TXMLTagKind kind);
void AppendElement(std::u16string& out, std::u16string_view name, const TXMLAttributeList* list, bool escape,
                   std::u16string_view content);
// The same with one attribute and no list, for the elements a document is written with most.
void AppendElement(std::u16string& out, std::u16string_view name, std::u16string_view attribute,
                   std::u16string_view value, bool escape, std::u16string_view content);

// Passes the text through the code page, then escapes "&", ">", "<", the double quote,
// characters below 32 ("&#x0D;") and characters of 256 or above (their code point).
std::u16string EscapeXML(std::u16string_view text);
// The same text appended to out.
void AppendEscapedXML(std::u16string& out, std::u16string_view text);
// Replaces every "&name;" by DecodeEntity(name); an "&" without a later ";" ends the text.
std::u16string UnescapeXML(std::u16string_view text);
// "gt", "lt", "amp", "quot" and "#x" + hex digits; anything else gives nothing.
std::u16string DecodeEntity(std::u16string_view name);

// "yyyy-mm-ddThh:nn:ss", no fraction, no zone.
std::u16string FormatM2MTimestamp(TDateTime value);
// Reads the fields at their fixed positions; raises EConvertError for a field that is not a
// number or an impossible date or time.
TDateTime ParseM2MTimestamp(std::u16string_view text);

// The format error quoting at most 20 characters of the text.
[[noreturn]] void RaiseBadXMLFormat(std::u16string_view near);
