#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace m2msim {

// Element content or attribute value in the narrow entity set every peer reads: "&amp;",
// "&lt;", "&gt;", "&quot;" and "&#xHH;" (upper-case hex) for control characters. The apostrophe
// stays literal and characters above ASCII stay UTF-8, since small peers drop numeric references
// above 255.
std::string XmlEscape(std::string_view text);

using TXmlAttrs = std::vector<std::pair<std::string, std::string>>;

// <name a="v"...>content</name>, or <name a="v"/> when the content is empty; content is raw markup.
std::string XmlElement(const std::string& name, const TXmlAttrs& attrs, const std::string& content);

// "YYYY-MM-DDThh:mm:ss" in local time, no fraction, no zone.
std::string FormatTimestamp(std::time_t when);
// True when the text starts with that form and names a real date and time.
bool IsTimestamp(const std::string& text);

std::string HexUpper(std::string_view bytes);
// Pairs of hexadecimal digits of either case; false for anything else (odd length included).
bool DecodeHex(const std::string& text, std::string& bytes);

// Base64 of the HMAC-SHA1 of message under key: the "hash" block and the CRAM answer.
std::string DigestBase64(const std::string& message, const std::string& key);
// Cryptographically random bytes as lower-case hex.
std::string RandomHex(size_t bytes);
// Constant-time comparison of secrets.
bool SecretsEqual(const std::string& a, const std::string& b);

}  // namespace m2msim
