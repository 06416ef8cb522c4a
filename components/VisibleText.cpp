#include "components/VisibleText.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, const char* prefix, unsigned char value) {
  out += prefix;
  out += kHexDigits[value >> 4];
  out += kHexDigits[value & 15];
}

// Controls of codes 0 to 31 and 127 as "\xHH", the two-byte UTF-8 forms of U+0080 to U+009F
// (which a terminal may take for commands) as "\u00HH"; with keepLineBreaks, line feeds, tabs and
// carriage returns before a line feed stay.
std::string Visible(std::string_view aText, bool keepLineBreaks) {
  std::string out;
  out.reserve(aText.size());
  for (size_t i = 0; i < aText.size(); ++i) {
    const auto byte = static_cast<unsigned char>(aText[i]);
    const bool lineBreak =
        byte == '\n' || byte == '\t' || (byte == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n');
    if ((byte < 0x20 && !(keepLineBreaks && lineBreak)) || byte == 0x7F) {
      AppendEscaped(out, "\\x", byte);
    } else if (byte == 0xC2 && i + 1 < aText.size() && static_cast<unsigned char>(aText[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(aText[i + 1]) <= 0x9F) {
      AppendEscaped(out, "\\u00", static_cast<unsigned char>(aText[++i]));
    } else {
      out += aText[i];
    }
  }
  return out;
}

}  // namespace

std::string VisibleLine(std::string_view aText) {
  return Visible(aText, false);
}

std::string VisibleBlock(std::string_view aText) {
  return Visible(aText, true);
}
