/*
 * Converts octets to and from hexadecimal text and formats numbers in hexadecimal. HexToText cuts
 * its input into pairs and leaves each to ChunkToOctet; HexNumberPadded builds on the result of
 * HexNumber.
 */
#include "app/core/MessageText.h"

#include "components/Convert.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// One chunk of one or two characters as an octet; anything malformed is 0.
char ChunkToOctet(std::string chunk) {
  while (!chunk.empty() && chunk.back() == ' ') chunk.pop_back();
  // Stays 0 for a chunk of spaces only; a single digit is the low half, so "F" gives 15.
  int value = 0;
  for (char c : chunk) {
    const int digit = HexDigitValue(static_cast<unsigned char>(c));
    if (digit < 0) return 0;
    value = value * 16 + digit;
  }
  return static_cast<char>(value);
}

}  // namespace

std::string TextToHex(const std::string& text) {
  return HexEncode(text);
}

std::string HexToText(const std::string& hex) {
  std::string text;
  text.reserve((hex.size() + 1) / 2);
  for (size_t position = 0; position < hex.size(); position += 2)
    text += ChunkToOctet(hex.substr(position, 2));
  return text;
}

std::string RepeatText(const std::string& text, int32_t count) {
  std::string result;
  if (count <= 0) return result;
  result.reserve(text.size() * static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) result += text;
  return result;
}

std::string HexNumber(uint32_t value) {
  // Counts significant digits, at most 8, since a shift by 32 bits would be undefined. 0x123 has
  // 3, is rounded up to 4 and gives "$0123".
  int digitCount = 1;
  while (digitCount < 8 && (value >> (4 * digitCount)) != 0) ++digitCount;
  if (value != 0 && digitCount % 2 != 0) ++digitCount;  // "$0" alone keeps one digit
  std::string result = "$";
  for (int shift = 4 * (digitCount - 1); shift >= 0; shift -= 4) result += kHexDigits[(value >> shift) & 15];
  return result;
}

std::string HexNumberPadded(uint32_t value, int minDigits) {
  std::string result = HexNumber(value);
  // The "$" is not a digit: for the value 5 and minDigits 4, "$05" has 2 digits, so 2 zeros make
  // "$0005".
  if (static_cast<int>(result.size()) - 1 < minDigits) result.insert(1, minDigits - (result.size() - 1), '0');
  return result;
}

std::string UpperText(const std::string& text) {
  std::string result = text;
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}
