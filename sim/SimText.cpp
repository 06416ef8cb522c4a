/*
 * Turns values into the text forms the simulator exchanges, and checks or reads some of them back:
 * escaped XML, local timestamps, hexadecimal, keyed digests and random tokens. The functions share
 * no state, so no order of calls is needed. Malformed text is answered with false, while a failure
 * inside OpenSSL raises std::runtime_error. XmlElement relies on XmlEscape for attribute values,
 * and RandomHex on HexUpper for its digits.
 */
#include "SimText.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace m2msim {

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would count as negative
        // and be turned into a reference. A tab becomes "&#x09;", which with its NUL fits the 8
        // bytes.
        if (static_cast<unsigned char>(c) < 0x20) {
          char ref[8];
          std::snprintf(ref, sizeof ref, "&#x%02X;", static_cast<unsigned char>(c));
          out += ref;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string XmlElement(const std::string& name, const TXmlAttrs& attrs, const std::string& content) {
  std::string out = "<" + name;
  // Only values are escaped; names go out as given, in the order of the vector.
  for (const auto& [key, value] : attrs) out += " " + key + "=\"" + XmlEscape(value) + "\"";
  if (content.empty()) return out + "/>";
  return out + ">" + content + "</" + name + ">";
}

std::string FormatTimestamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

bool IsTimestamp(const std::string& text) {
  int year, month, day, hour, minute, second;
  char t;
  // The length is checked first, so that the fixed positions read here and below exist.
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':')
    return false;
  // sscanf alone would take blanks and signs as part of a number, such as " 5" for a day.
  for (const int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (text[i] < '0' || text[i] > '9') return false;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &year, &month, &day, &t, &hour, &minute,
                  &second) != 7)
    return false;
  static const int daysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is checked before it serves as an index into daysIn, which allows February 29 days;
  // the next line refuses the 29th outside leap years (1900 has none, 2000 does).
  if (t != 'T' || month < 1 || month > 12 || day < 1 || day > daysIn[month - 1]) return false;
  if (month == 2 && day == 29 && !leap) return false;
  return hour < 24 && minute < 60 && second < 60;
}

std::string HexUpper(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

bool DecodeHex(const std::string& text, std::string& bytes) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return false;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = nibble(text[i]), low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
  }
  // Assigned only once the whole text is decoded, so a failure leaves the caller's bytes
  // untouched. Empty text succeeds with no bytes.
  bytes = out;
  return true;
}

std::string DigestBase64(const std::string& message, const std::string& key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length))
    throw std::runtime_error("HMAC-SHA1 failed");
  // The 20 bytes of a SHA-1 digest become 28 characters and a NUL; the count returned leaves the
  // NUL out.
  unsigned char base64[64];
  const int written = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return std::string(reinterpret_cast<const char*>(base64), written);
}

std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
    throw std::runtime_error("no random bytes");
  std::string hex = HexUpper(raw);
  for (auto& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

bool SecretsEqual(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp reads the same number of bytes from both, so the sizes have to match first.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace m2msim
