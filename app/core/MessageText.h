#pragma once

#include <cstdint>
#include <string>

// Conversions of 8-bit message text (any octet, 0 included) between its characters and its
// hexadecimal form with two upper-case digits per octet.

// Two digits per octet; empty for an empty text.
std::string TextToHex(const std::string& text);
// The octets of a hexadecimal text, two digits each (a last single digit is one octet). Never
// fails: a pair that is not hexadecimal becomes the octet 0; trailing spaces of a pair are
// ignored. The result has half the length of the input, rounded up.
std::string HexToText(const std::string& hex);
// count copies of the text; empty for a count of 0 or less.
std::string RepeatText(const std::string& text, int32_t count);
// "$" and an even number of hexadecimal digits without leading zero pairs ("$0" for 0).
std::string HexNumber(uint32_t value);
// As HexNumber, widened with zeros after the "$" to at least minDigits digits.
std::string HexNumberPadded(uint32_t value, int minDigits);
// Letters a to z in upper case; every other octet unchanged.
std::string UpperText(const std::string& text);
