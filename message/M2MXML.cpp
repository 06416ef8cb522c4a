#include "message/M2MXML.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "components/CodePage.h"
#include "components/Convert.h"
#include "components/Errors.h"
#include "components/Format.h"

namespace {

void AppendHex(std::u16string& out, uint32_t value, int minDigits) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  char16_t buffer[8];
  int n = 0;
  do {
    buffer[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0 || n < minDigits);
  while (n > 0) out += buffer[--n];
}

// The first occurrence of pattern in text, or npos. Knuth-Morris-Pratt, so the time stays linear
// also when the pattern overlaps itself: a tag name may hold "</", and a plain search would then
// compare the whole name again at every "</" of a hostile content.
size_t FindLinear(std::u16string_view text, std::u16string_view pattern) {
  const size_t m = pattern.size();
  if (m == 0) return 0;
  // border[i]: longest proper border of pattern[0..i]; a closing tag's pattern is short, so its
  // table lives on the stack.
  size_t shortBorder[64];
  std::vector<size_t> longBorder(m > std::size(shortBorder) ? m : 0);
  size_t* const border = m > std::size(shortBorder) ? longBorder.data() : shortBorder;
  border[0] = 0;
  for (size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && pattern[i] != pattern[k]) k = border[k - 1];
    if (pattern[i] == pattern[k]) ++k;
    border[i] = k;
  }
  const char16_t first = pattern[0];
  for (size_t i = 0, k = 0; i < text.size(); ++i) {
    if (k == 0) {
      // Outside a partial match only the pattern's first character can start one: skipped to
      // in a plain loop.
      while (i < text.size() && text[i] != first) ++i;
      if (i == text.size()) break;
    }
    while (k > 0 && text[i] != pattern[k]) k = border[k - 1];
    if (text[i] == pattern[k]) ++k;
    if (k == m) return i + 1 - m;
  }
  return std::u16string_view::npos;
}

// Whether the whole text is printable ASCII without the four characters the writer escapes.
bool IsPlainXmlText(std::u16string_view text) {
  static constexpr auto kPlain = [] {
    std::array<bool, 128> plain{};
    for (size_t c = 32; c < plain.size(); ++c) plain[c] = c != '&' && c != '<' && c != '>' && c != '"';
    return plain;
  }();
  for (const char16_t c : text)
    if (c >= kPlain.size() || !kPlain[c]) return false;
  return true;
}

// Whether the text goes into a document as it is. Names, numbers and addresses nearly always
// do: printable ASCII without a character to escape, which an ASCII-compatible code page keeps
// unchanged.
bool PassesUnescaped(std::u16string_view text) {
  return CodePageKeepsAscii() && IsPlainXmlText(text);
}

// The rest of an element whose "<name" and attributes are in out already: "/>" when the
// content is empty, else ">", the content and the closing tag.
void AppendElementEnd(std::u16string& out, std::u16string_view name, bool escape,
                      std::u16string_view content) {
  if (content.empty()) {
    out += u"/>";
    return;
  }
  out += u'>';
  if (escape)
    AppendEscapedXML(out, content);
  else
    out += content;
  out += u"</";
  out += name;
  out += u'>';
}

}  // namespace

void RaiseBadXMLFormat(std::u16string_view near) {
  throw EQuandorM2MError(Format("Bad XML format near \"%.20s\"", {WideToCodePage(near.substr(0, 20))}));
}

// ---- TXMLAttributeList ----

void TXMLAttributeList::Add(std::u16string name, std::u16string value) {
  // Room for a tag's usual few attributes at once rather than growing one by one.
  if (FItems.capacity() == 0) FItems.reserve(6);
  FItems.push_back(TAttributeItem{std::move(name), std::move(value)});
}

int TXMLAttributeList::IndexOfName(std::u16string_view name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Name == name) return static_cast<int>(i);
  return -1;
}

const std::u16string& TXMLAttributeList::GetValueByName(std::u16string_view name) const {
  static const std::u16string kNone;
  const int index = IndexOfName(name);
  return index < 0 ? kNone : FItems[static_cast<size_t>(index)].Value;
}

void TXMLAttributeList::SetValueByName(std::u16string_view name, std::u16string value) {
  const int index = IndexOfName(name);
  if (index < 0)
    Add(std::u16string(name), std::move(value));
  else
    FItems[static_cast<size_t>(index)].Value = std::move(value);
}

std::u16string TXMLAttributeList::GetText() const {
  std::u16string text;
  AppendText(text);
  return text;
}

void TXMLAttributeList::AppendText(std::u16string& out) const {
  for (const auto& item : FItems) AppendAttribute(out, item.Name, item.Value);
}

void TXMLAttributeList::SetText(std::u16string_view text) {
  Clear();
  for (;;) {
    text = TrimControls(text);
    if (text.empty()) return;
    // The name ends at the first space, quote or equals sign (a plain loop: find_first_of tries
    // each of the three on every character).
    size_t stop = 0;
    while (stop < text.size() && text[stop] != u' ' && text[stop] != u'"' && text[stop] != u'=') ++stop;
    if (stop == text.size() || text[stop] != u'=' || stop + 1 >= text.size() || text[stop + 1] != u'"' ||
        stop == 0)
      RaiseBadXMLFormat(text);
    std::u16string name(text.substr(0, stop));
    text.remove_prefix(stop + 2);
    const size_t close = text.find(u'"');
    if (close == std::u16string_view::npos) RaiseBadXMLFormat(text);
    Add(std::move(name), UnescapeXML(text.substr(0, close)));
    text.remove_prefix(close + 1);
  }
}

// ---- Reader ----

bool ReadTag(std::u16string_view& text, TXMLAttributeList* list, std::u16string& name, TXMLTagKind& kind) {
  const size_t open = text.find(u'<');
  if (open == std::u16string_view::npos) return false;
  text.remove_prefix(open + 1);
  const size_t close = text.find(u'>');
  if (close == std::u16string_view::npos) RaiseBadXMLFormat(text);
  // Tag names and attribute text live in the 8-bit code page; ASCII passes through an
  // ASCII-compatible one unchanged and is read in place.
  std::u16string_view t = TrimControls(text.substr(0, close));
  std::u16string kept;
  if (!CodePageKeepsAscii() || !IsAscii(t)) {
    kept = WideThroughCodePage(t);
    t = kept;
  }
  text.remove_prefix(close + 1);
  if (t.empty()) return false;
  if (t.front() == u'/') {
    kind = tkClose;
    t.remove_prefix(1);
  } else if (t.back() == u'/') {
    kind = tkEmpty;
    t.remove_suffix(1);
  } else if (t.front() == u'?' && t.back() == u'?') {
    kind = tkInstruction;
    t = t.size() >= 2 ? t.substr(1, t.size() - 2) : std::u16string_view();
  } else {
    kind = tkOpen;
  }
  t = TrimControls(t);
  if (t.empty()) return false;
  const size_t space = t.find(u' ');
  name.assign(t.substr(0, space));
  if (list != nullptr && kind != tkClose)
    list->SetText(space == std::u16string_view::npos ? std::u16string_view() : TrimControls(t.substr(space)));
  return true;
}

bool ReadElement(std::u16string_view& text, bool unescape, TXMLAttributeList* list, std::u16string& name,
                 bool& isEmpty, std::u16string& content) {
  std::u16string_view raw;
  if (!ReadElementInPlace(text, list, name, isEmpty, raw)) return false;
  if (unescape)
    content = UnescapeXML(raw);
  else
    content.assign(raw);
  return true;
}

bool ReadElementInPlace(std::u16string_view& text, TXMLAttributeList* list, std::u16string& name,
                        bool& isEmpty, std::u16string_view& content) {
  TXMLTagKind kind;
  if (!ReadTag(text, list, name, kind)) return false;
  if (kind == tkEmpty) {
    isEmpty = true;
    content = {};
    return true;
  }
  if (kind != tkOpen) throw EQuandorM2MError("Unexpected tag");
  std::u16string closing;
  closing.reserve(name.size() + 3);
  closing += u"</";
  closing += name;
  closing += u'>';
  const size_t end = FindLinear(text, closing);
  if (end == std::u16string_view::npos) RaiseBadXMLFormat(text);
  content = text.substr(0, end);
  text.remove_prefix(end + closing.size());
  isEmpty = false;
  return true;
}

void ReadNamedElement(std::u16string_view text, std::u16string_view expectedName, TXMLAttributeList& list,
                      std::u16string& content) {
  std::u16string name;
  bool isEmpty = false;
  if (!ReadElement(text, false, &list, name, isEmpty, content) || name != expectedName)
    RaiseBadXMLFormat(content);
}

// ---- Writer ----

std::u16string WriteTag(std::u16string_view name, const TXMLAttributeList* list, TXMLTagKind kind) {
  std::u16string tag;
  AppendTag(tag, name, list, kind);
  return tag;
}

void AppendTag(std::u16string& out, std::u16string_view name, const TXMLAttributeList* list,
               TXMLTagKind kind) {
  out += u'<';
  if (kind == tkClose) out += u'/';
  if (kind == tkInstruction) out += u'?';
  out += name;
  if (list != nullptr) list->AppendText(out);
  if (kind == tkEmpty) out += u'/';
  if (kind == tkInstruction) out += u'?';
  out += u'>';
}

void AppendAttribute(std::u16string& out, std::u16string_view name, std::u16string_view value) {
  if (PassesUnescaped(value)) {
    // The usual value: the attribute grows the text once.
    const size_t at = out.size();
    out.resize(at + name.size() + value.size() + 4);
    char16_t* p = std::copy(name.begin(), name.end(), out.data() + at + 1);
    out[at] = u' ';
    *p++ = u'=';
    *p++ = u'"';
    p = std::copy(value.begin(), value.end(), p);
    *p = u'"';
    return;
  }
  out += u' ';
  out += name;
  out += u"=\"";
  AppendEscapedXML(out, value);
  out += u'"';
}

std::u16string WriteElement(std::u16string_view name, const TXMLAttributeList* list, bool escape,
                            std::u16string_view content) {
  std::u16string element;
  AppendElement(element, name, list, escape, content);
  return element;
}

void AppendElement(std::u16string& out, std::u16string_view name, const TXMLAttributeList* list, bool escape,
                   std::u16string_view content) {
  out += u'<';
  out += name;
  if (list != nullptr) list->AppendText(out);
  AppendElementEnd(out, name, escape, content);
}

void AppendElement(std::u16string& out, std::u16string_view name, std::u16string_view attribute,
                   std::u16string_view value, bool escape, std::u16string_view content) {
  out += u'<';
  out += name;
  AppendAttribute(out, attribute, value);
  AppendElementEnd(out, name, escape, content);
}

std::u16string EscapeXML(std::u16string_view text) {
  std::u16string out;
  AppendEscapedXML(out, text);
  return out;
}

void AppendEscapedXML(std::u16string& out, std::u16string_view text) {
  if (PassesUnescaped(text)) {
    out.append(text);
    return;
  }
  std::u16string kept;
  if (!CodePageKeepsAscii() || !IsAscii(text)) {
    kept = WideThroughCodePage(text);
    text = kept;
  }
  out.reserve(out.size() + text.size() + text.size() / 8);
  // Runs that need no escape are appended whole.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const std::u16string_view* named = nullptr;
    static constexpr std::u16string_view kAmp = u"&amp;", kGt = u"&gt;", kLt = u"&lt;", kQuot = u"&quot;";
    switch (c) {
      case u'&':
        named = &kAmp;
        break;
      case u'>':
        named = &kGt;
        break;
      case u'<':
        named = &kLt;
        break;
      case u'"':
        named = &kQuot;
        break;
      default:
        if (c >= 32 && c < 256) continue;
    }
    out.append(text.substr(run, i - run));
    run = i + 1;
    if (named != nullptr) {
      out.append(*named);
    } else {
      // Characters of 256 and above go as their code point, which a standard reader restores
      // and DecodeEntity takes back as well.
      out += u"&#x";
      AppendHex(out, c, 2);
      out += u';';
    }
  }
  out.append(text.substr(run));
}

std::u16string UnescapeXML(std::u16string_view text) {
  if (text.find(u'&') == std::u16string_view::npos) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find(u'&', i);
    if (amp == std::u16string_view::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, amp - i);
    const size_t semi = text.find(u';', amp);
    if (semi == std::u16string_view::npos) break;  // the rest is dropped
    out += DecodeEntity(text.substr(amp + 1, semi - amp - 1));
    i = semi + 1;
  }
  return out;
}

std::u16string DecodeEntity(std::u16string_view name) {
  if (name == u"gt") return u">";
  if (name == u"lt") return u"<";
  if (name == u"amp") return u"&";
  if (name == u"quot") return u"\"";
  if (name.size() < 3 || name[0] != u'#' || name[1] != u'x') return {};
  uint32_t value = 0;
  for (size_t i = 2; i < name.size(); ++i) {
    const int digit = HexDigitValue(name[i]);
    if (digit < 0) return {};
    if (value <= 0x10FFFF) value = value * 16 + static_cast<uint32_t>(digit);
  }
  if (value < 128) return std::u16string(1, static_cast<char16_t>(value));
  if (value <= 255) return std::u16string(1, CodePageCharToWide(static_cast<unsigned char>(value)));
  // Above the byte range the number is the character's code point.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  if (value < 0x10000) return std::u16string(1, static_cast<char16_t>(value));
  value -= 0x10000;
  return std::u16string{static_cast<char16_t>(0xD800 + (value >> 10)),
                        static_cast<char16_t>(0xDC00 + (value & 0x3FF))};
}

// ---- Timestamps ----

std::u16string FormatM2MTimestamp(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  if (p.Year < 0 || p.Year > 9999) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                  p.Minute, p.Second);
    return CodePageToWide(buffer);
  }
  // "YYYY-MM-DDThh:mm:ss", written digit by digit: this stamps every document sent.
  std::u16string out(19, u'-');
  const auto put = [&out](size_t at, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value /= 10)
      out[at + static_cast<size_t>(i)] = static_cast<char16_t>(u'0' + value % 10);
  };
  put(0, p.Year, 4);
  put(5, p.Month, 2);
  put(8, p.Day, 2);
  out[10] = u'T';
  put(11, p.Hour, 2);
  out[13] = u':';
  put(14, p.Minute, 2);
  out[16] = u':';
  put(17, p.Second, 2);
  return out;
}

TDateTime ParseM2MTimestamp(std::u16string_view text) {
  auto field = [&](size_t position, size_t length) {
    const std::u16string_view part =
        position < text.size() ? text.substr(position, length) : std::u16string_view();
    return StrToInt(WideToCodePage(part));
  };
  TDateTimeParts p;
  p.Year = field(0, 4);
  p.Month = field(5, 2);
  p.Day = field(8, 2);
  if (!IsValidDateTime(TDateTimeParts{p.Year, p.Month, p.Day, 0, 0, 0, 0}))
    throw EConvertError("Invalid argument to date encode");
  p.Hour = field(11, 2);
  p.Minute = field(14, 2);
  p.Second = field(17, 2);
  if (!IsValidDateTime(p)) throw EConvertError("Invalid argument to time encode");
  return EncodeDateTime(p);
}
