#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The one home of the text conversions every layer shares: decimal integers, hexadecimal
// digits and texts, trimming, lists and case-insensitive comparison.

// The conversion failures of text to numbers and dates ("'x' is not a valid integer value",
// "Invalid argument to date encode"). Not an M2M error: it is what any conversion raises.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The decimal rule of parameters, settings and message fields alike: spaces (code 32) around
// the number are tolerated, then one optional "+" or "-", then at least one digit and nothing
// else, within the signed 32-bit range. False for anything else.
bool TryStrToInt(std::string_view text, int32_t& value);
// The same; anything else raises EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view text);
// The same; the default for anything that is not such a number.
int32_t StrToIntDef(std::string_view text, int32_t defaultValue);

// The value of one hexadecimal digit of either case; -1 for any other character.
constexpr int HexDigitValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}
// Two upper-case hexadecimal digits per byte, high nibble first; lower-case on request.
std::string HexEncode(std::string_view bytes, bool lowerCase = false);
// Pairs of hexadecimal digits of either case; a single last digit is a byte of its own. A
// piece that is not hexadecimal raises EConvertError "'%s' is not a valid integer value".
std::string HexDecode(std::string_view text);

// Without leading and trailing characters of code 32 or less (spaces and control characters).
template <typename TChar>
constexpr std::basic_string_view<TChar> TrimControls(std::basic_string_view<TChar> text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<uint32_t>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<uint32_t>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}
inline std::string_view TrimControls(const std::string& text) {
  return TrimControls(std::string_view(text));
}
// Without leading and trailing spaces (code 32 only; tabs and other controls stay).
std::string_view TrimSpaces(std::string_view text);
// The items of a list such as "111; 222;;": split at every separator, each item trimmed with
// TrimControls, empty items left out. The views point into the text.
std::vector<std::string_view> ListItems(std::string_view text, char separator);
// The same items handed to visit one by one, in order, without a list to hold them.
template <typename TVisit>
void ForEachListItem(std::string_view text, char separator, TVisit&& visit) {
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find(separator, begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = TrimControls(text.substr(begin, end - begin));
    if (!item.empty()) visit(item);
    begin = end + 1;
  }
}

// Equality of two 8-bit texts without regard to the case of the letters a to z.
bool SameText(std::string_view a, std::string_view b);
