#include "components/VisibleText.h"

#include "components/CodePage.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, const char* prefix, unsigned char value) {
  out += prefix;
  out += kHexDigits[value >> 4];
  out += kHexDigits[value & 15];
}

bool IsControl(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string VisibleLine(std::string_view aText) {
  std::string out;
  out.reserve(aText.size());
  for (const char c : aText) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsControl(CodePageCharToWide(byte)))
      AppendEscaped(out, "\\x", byte);
    else
      out += c;
  }
  return out;
}

std::string VisibleBlock(std::string_view aText) {
  std::string out;
  out.reserve(aText.size());
  for (size_t i = 0; i < aText.size(); ++i) {
    const auto byte = static_cast<unsigned char>(aText[i]);
    const bool lineBreak =
        byte == '\n' || byte == '\t' || (byte == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n');
    if ((byte < 0x20 && !lineBreak) || byte == 0x7F) {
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
