/*
 * Converts between UTF-8 and the big-endian UTF-16 octets of UCS-2 messages, and builds, finds and
 * applies what long messages need to travel in parts. Going to octets is strict and fails on bad
 * text, while going back replaces what it cannot read, so whatever a client submitted can be
 * shown. The functions keep no state and work on octets held in strings, which is why bytes are
 * cast to unsigned char before any arithmetic.
 */
#include "SimSms.h"

#include <algorithm>

namespace m2msim {

// For example 0x08, 0x18 and 0xE0 qualify, while 0x00 and 0xC8 do not.
bool IsUcs2Dcs(int dcs) {
  return ((dcs & 0x80) == 0 && (dcs & 0x0C) == 0x08) || (dcs & 0xF0) == 0xE0;
}

namespace {

void PutUnit(std::string& out, unsigned unit) {
  out += static_cast<char>((unit >> 8) & 0xFF);
  out += static_cast<char>(unit & 0xFF);
}

void PutUtf8(std::string& out, unsigned c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// On failure octets keeps the units converted so far, so callers must look at the result first.
bool Utf8ToUcs2(const std::string& utf8, std::string& octets) {
  octets.clear();
  size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char b0 = static_cast<unsigned char>(utf8[i]);
    size_t length = b0 < 0x80             ? 1
                    : (b0 & 0xE0) == 0xC0 ? 2
                    : (b0 & 0xF0) == 0xE0 ? 3
                    : (b0 & 0xF8) == 0xF0 ? 4
                                          : 0;
    if (length == 0 || i + length > utf8.size()) return false;
    // The mask strips the length bits from the first byte: 0x1F, 0x0F or 0x07 for two, three or
    // four bytes. E2 82 AC starts with 2 and grows to 0x82 and then 0x20AC.
    unsigned c = length == 1 ? b0 : b0 & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const unsigned char b = static_cast<unsigned char>(utf8[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      c = c << 6 | (b & 0x3F);
    }
    static const unsigned kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, values past the end of Unicode and encoded surrogates. C0 80 decodes
    // to 0, which is below the 0x80 that two bytes must reach.
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction. Its upper bits 0x3D give D83D and its lower
      // ten bits 0x200 give DE00.
      PutUnit(octets, 0xD800 + ((c - 0x10000) >> 10));
      PutUnit(octets, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      PutUnit(octets, c);
    }
    i += length;
  }
  return true;
}

std::string Ucs2ToUtf8(std::string_view octets) {
  std::string out;
  const size_t units = octets.size() / 2;
  const auto unit = [&](size_t k) {
    return static_cast<unsigned>(static_cast<unsigned char>(octets[2 * k])) << 8 |
           static_cast<unsigned char>(octets[2 * k + 1]);
  };
  for (size_t k = 0; k < units; ++k) {
    unsigned c = unit(k);
    // A high surrogate counts only with a low one right after it; both units are then consumed
    // together.
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
      ++k;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    PutUtf8(out, c);
  }
  if (octets.size() % 2 != 0) PutUtf8(out, 0xFFFD);
  return out;
}

bool FindConcat(std::string_view udh, TSimConcat& concat) {
  if (udh.empty()) return false;
  // The first octet counts those after it, hence the one added. The real size caps it, so a header
  // that claims too much is not read past its end.
  const size_t end = std::min<size_t>(static_cast<unsigned char>(udh[0]) + 1u, udh.size());
  size_t i = 1;
  while (i + 2 <= end) {
    const unsigned char id = static_cast<unsigned char>(udh[i]);
    const size_t length = static_cast<unsigned char>(udh[i + 1]);
    if (i + 2 + length > end) return false;
    const auto octet = [&](size_t k) { return static_cast<int>(static_cast<unsigned char>(udh[i + 2 + k])); };
    // In 05 00 03 2A 02 01 this finds reference 42, count 2, number 1. An element with the right
    // id but another length is skipped like an unknown one.
    if (id == 0x00 && length == 3) {
      concat = {octet(0), octet(1), octet(2)};
      return true;
    }
    if (id == 0x08 && length == 4) {
      concat = {octet(0) << 8 | octet(1), octet(2), octet(3)};
      return true;
    }
    i += 2 + length;
  }
  return false;
}

std::string ConcatHeader(int reference, int count, int number) {
  std::string header;
  // Reference 300 is 0x012C and goes out as 01 2C.
  if (reference > 255)
    header = {'\x06', '\x08', '\x04', static_cast<char>(reference >> 8), static_cast<char>(reference & 0xFF)};
  else
    header = {'\x05', '\x00', '\x03', static_cast<char>(reference)};
  header += static_cast<char>(count);
  header += static_cast<char>(number);
  return header;
}

std::vector<std::string> SplitUcs2(const std::string& octets) {
  std::vector<std::string> parts;
  size_t at = 0;
  // Asks for two octets at least, so that the look at the last unit below stays inside the string.
  // Empty input gives no parts.
  while (at + 1 < octets.size()) {
    size_t length = std::min<size_t>(134, octets.size() - at);
    const unsigned char lastHigh = static_cast<unsigned char>(octets[at + length - 2]);
    // A part that would end on a high surrogate gives it up to the next one and has 132 octets.
    // The last part is left as it is, since nothing follows it.
    if (at + length < octets.size() && lastHigh >= 0xD8 && lastHigh <= 0xDB) length -= 2;
    parts.push_back(octets.substr(at, length));
    at += length;
  }
  return parts;
}

}  // namespace m2msim
