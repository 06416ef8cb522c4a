/*
 * Pins down the conversions between octets and hexadecimal text, and the small helpers for
 * repeating, numbering and upper-casing. Tables fix the edge cases, and a randomised test then
 * ties TextToHex and HexToText together as inverses.
 */
#include "app/core/MessageText.h"

#include <gtest/gtest.h>

#include <random>

using namespace std::string_literals;

TEST(MessageText, TextToHex) {
  EXPECT_EQ(TextToHex(""), "");
  // The s suffix builds a std::string of full length; a plain literal would end at the zero octet.
  EXPECT_EQ(TextToHex("\0\xff"s), "00FF");
  EXPECT_EQ(TextToHex("abc"), "616263");
  EXPECT_EQ(TextToHex("\x0a\x80\x7f"s), "0A807F");
}

TEST(MessageText, HexToTextTurnsEveryChunkIntoOneOctet) {
  // Input is cut into pairs from the left: "414" gives "41" and "4", so A and octet 4. A malformed
  // pair gives a zero octet and does not stop the rest, as "0x41" shows with zero and then A.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},          {"4142", "AB"},
      {"414", "A\x04"s}, {"4g1", "\0\x01"s},  // 4g is malformed
      {"4f", "O"},       {"4F", "O"},
      {"a", "\x0a"},     {"4 ", "\x04"},  // a trailing space of the chunk is ignored
      {" 4", "\0"s},                      // a leading one is not
      {"  ", "\0"s},     {"00ff80", "\0\xff\x80"s},
      {"-1+2", "\0\0"s}, {"0x41", "\0A"s},
  };
  for (const auto& [hex, text] : cases) EXPECT_EQ(HexToText(hex), text) << '"' << hex << '"';
}

TEST(MessageText, HexRoundTrips) {
  // A fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int length = 0; length < 40; ++length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>(random() & 255);
    EXPECT_EQ(HexToText(TextToHex(text)), text);
    std::string hex;
    // An even count of digits, as a lone last digit would come back as two.
    for (int i = 0; i < 2 * length; ++i) hex += "0123456789abcdefABCDEF"[random() % 22];
    EXPECT_EQ(TextToHex(HexToText(hex)), UpperText(hex));
    // Any input at all: no failure, half the length rounded up.
    std::string junk;
    for (int i = 0; i < length; ++i) junk += static_cast<char>(random() & 255);
    EXPECT_EQ(HexToText(junk).size(), (junk.size() + 1) / 2);
  }
}

TEST(MessageText, RepeatText) {
  EXPECT_EQ(RepeatText(">", 40), std::string(40, '>'));
  EXPECT_EQ(RepeatText("ab", 3), "ababab");
  EXPECT_EQ(RepeatText(">", 0), "");
  EXPECT_EQ(RepeatText(">", -5), "");
  EXPECT_EQ(RepeatText("", 5), "");
}

TEST(MessageText, HexNumbers) {
  const std::pair<uint32_t, std::string> plain[] = {
      {0, "$0"}, {10, "$0A"}, {255, "$FF"}, {256, "$0100"}, {0x12345, "$012345"}, {0xFFFFFFFFu, "$FFFFFFFF"}};
  for (const auto& [value, text] : plain) EXPECT_EQ(HexNumber(value), text) << value;
  EXPECT_EQ(HexNumberPadded(0, 2), "$00");
  EXPECT_EQ(HexNumberPadded(5, 4), "$0005");
  // The width is a minimum: 4096 needs four digits and keeps them.
  EXPECT_EQ(HexNumberPadded(4096, 2), "$1000");
  EXPECT_EQ(HexNumberPadded(255, 0), "$FF");
  EXPECT_EQ(HexNumberPadded(0, -3), "$0");
}

TEST(MessageText, UpperTextChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperText("abc xyz 09 @[`{ ABC"), "ABC XYZ 09 @[`{ ABC");
  EXPECT_EQ(UpperText("\xe4\xfc\0q"s), "\xe4\xfc\0Q"s);
}
