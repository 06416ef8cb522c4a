#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "message/SMS.h"

// The SMS standard's text forms on top of the 8-bit message model: text in the code page, and
// UCS-2 (big-endian UTF-16 octets, data coding 8) in the 8-bit data form for what the code page
// cannot hold. Lengths are counted in UTF-16 units, so a character outside the basic plane (an
// emoji) counts as two, as it takes two in UCS-2.

constexpr uint8_t kUcs2DCS = 8;
constexpr size_t kTextSmsChars = 160;     // one text SMS
constexpr size_t kUnicodeSmsChars = 70;   // 140 octets of UCS-2
constexpr size_t kUnicodePartChars = 67;  // 140 octets less the 6 of the concatenation header

// Whether the data coding scheme names the UCS-2 alphabet: the general groups (bits 7-6 clear,
// 0 or 1 for automatic deletion) with alphabet bits 10, and the "message waiting, UCS-2" group.
bool IsUcs2DCS(uint8_t dcs);
// The text as big-endian UTF-16 octets.
std::string Ucs2Octets(std::u16string_view text);
// The octets read as big-endian UTF-16; an odd last octet becomes U+FFFD.
std::u16string Ucs2Text(std::string_view octets);

// The user data of a message without its header (the header's length octet says how long it is).
std::string_view UserDataBody(const TQuandorM2MSMSMessage& message);
// The text of a message as a person reads it: code page text widened, UCS-2 decoded (without its
// header). False for other 8-bit data, which has no text.
bool MessageText(const TQuandorM2MSMSMessage& message, std::u16string& text);

enum class TSmsForm : uint8_t { Text, Unicode };

// How a text goes: its form, its characters, and the number of SMS it takes.
struct TSmsPlan {
  TSmsForm Form = TSmsForm::Text;
  size_t Characters = 0;
  size_t Parts = 1;
};

// Text when the code page holds every character and Unicode is not forced; Unicode otherwise.
// A text longer than one SMS of its form goes as Unicode parts of kUnicodePartChars, because a text
// submit carries no header.
TSmsPlan PlanSmsText(std::u16string_view text, bool forceUnicode);
// The text cut into parts of at most perPart units, never between the halves of a surrogate pair.
std::vector<std::u16string> SplitParts(std::u16string_view text, size_t perPart);
// "text" or "Unicode (UCS-2)".
const char* SmsFormName(TSmsForm form);
// "Unicode (UCS-2), 12 characters, 1 SMS".
std::string SmsPlanText(const TSmsPlan& plan);
