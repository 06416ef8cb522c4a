/*
 * Turns text into numbers and bytes and back, and trims, splits and compares text. StrToInt and
 * StrToIntDef both rest on TryStrToInt and differ only in how they answer bad input: one raises
 * EConvertError, the other returns the default. HexDecode raises the same error, naming the piece
 * that failed. TrimSpaces and ListItems return views, so the caller's text must outlive their
 * results.
 */
#include "components/Convert.h"

#include "components/Format.h"

bool TryStrToInt(std::string_view text, int32_t& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  int64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    // Testing after each digit keeps the 64-bit sum from overflowing on long input. The limit is
    // 2147483648, one above the largest positive value, because "-2147483648" is valid.
    if (magnitude > int64_t{INT32_MAX} + 1) return false;
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  // Only an unsigned or "+" 2147483648 is caught here.
  if (signedValue > INT32_MAX) return false;
  // Written only on success, so a failed call leaves the caller's value as it was.
  value = static_cast<int32_t>(signedValue);
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t value;
  if (!TryStrToInt(text, value)) throw EConvertError(Format("'%s' is not a valid integer value", {text}));
  return value;
}

int32_t StrToIntDef(std::string_view text, int32_t defaultValue) {
  int32_t value;
  return TryStrToInt(text, value) ? value : defaultValue;
}

std::string HexEncode(std::string_view bytes, bool lowerCase) {
  const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    text += digits[b >> 4];
    text += digits[b & 0xF];
  }
  return text;
}

std::string HexDecode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() / 2 + 1);
  for (size_t i = 0; i < text.size(); i += 2) {
    // At an odd end substr yields one digit: "ABC" gives the bytes AB and 0C.
    const std::string_view piece = text.substr(i, 2);
    int value = 0;
    for (const char c : piece) {
      const int digit = HexDigitValue(static_cast<unsigned char>(c));
      if (digit < 0) throw EConvertError(Format("'%s' is not a valid integer value", {piece}));
      value = value * 16 + digit;
    }
    bytes += static_cast<char>(value);
  }
  return bytes;
}

std::string_view TrimSpaces(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  // Empty or all-space text ends here, so the search for the first character below must succeed.
  if (last == std::string_view::npos) return {};
  const size_t first = text.find_first_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> ListItems(std::string_view text, char separator) {
  std::vector<std::string_view> items;
  ForEachListItem(text, separator, [&](std::string_view item) { items.push_back(item); });
  return items;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}
