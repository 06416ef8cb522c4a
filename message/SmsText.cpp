/*
 * Decides how a text travels as SMS and turns received messages back into readable text. For
 * sending, PlanSmsText picks the form and counts the parts by running SplitParts, and Ucs2Octets
 * makes the octets. For reading, MessageText either widens code page text or strips the header
 * with UserDataBody and decodes the rest with Ucs2Text.
 */
#include "message/SmsText.h"

#include <algorithm>

#include "components/CodePage.h"

// 0x08 and 0x48 pass the first test; 0x04 and 0x0C fail it because both alphabet bits are
// compared.
bool IsUcs2DCS(uint8_t dcs) {
  return ((dcs & 0x80) == 0 && (dcs & 0x0C) == 0x08) || (dcs & 0xF0) == 0xE0;
}

std::string Ucs2Octets(std::u16string_view text) {
  std::string octets;
  octets.reserve(2 * text.size());
  for (const char16_t unit : text) {
    octets += static_cast<char>(unit >> 8);
    octets += static_cast<char>(unit & 0xFF);
  }
  return octets;
}

// The casts to unsigned char matter where char is signed: an octet such as 0xE9 would otherwise
// extend its sign into the high half.
std::u16string Ucs2Text(std::string_view octets) {
  std::u16string text;
  text.reserve(octets.size() / 2 + 1);
  for (size_t i = 0; i + 1 < octets.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(octets[i]) << 8 |
                                  static_cast<unsigned char>(octets[i + 1]));
  if (octets.size() % 2 != 0) text += u'\uFFFD';
  return text;
}

// The view points into message.Data, so it lasts only while that string is unchanged. A header
// length beyond the data gives an empty body.
std::string_view UserDataBody(const TQuandorM2MSMSMessage& message) {
  std::string_view body = message.Data;
  if (message.UDHI && !body.empty())
    body.remove_prefix(std::min<size_t>(static_cast<unsigned char>(body[0]) + 1u, body.size()));
  return body;
}

bool MessageText(const TQuandorM2MSMSMessage& message, std::u16string& text) {
  if (!message.IsBinary()) {
    text = CodePageToWide(message.Data);
    return true;
  }
  if (!IsUcs2DCS(message.DCS)) return false;
  text = Ucs2Text(UserDataBody(message));
  return true;
}

TSmsPlan PlanSmsText(std::u16string_view text, bool forceUnicode) {
  TSmsPlan plan;
  plan.Characters = text.size();
  // A character the code page cannot hold does not survive the round trip, so the comparison
  // fails.
  const bool fitsCodePage = WideThroughCodePage(text) == text;
  plan.Form = forceUnicode || !fitsCodePage ? TSmsForm::Unicode : TSmsForm::Text;
  const size_t single = plan.Form == TSmsForm::Text ? kTextSmsChars : kUnicodeSmsChars;
  // 160 code page characters stay one text SMS, but 161 become Unicode in 3 parts (67 + 67 + 27).
  // An empty text skips this and keeps Parts at 1.
  if (text.size() > single) {
    plan.Form = TSmsForm::Unicode;
    plan.Parts = SplitParts(text, kUnicodePartChars).size();
  }
  return plan;
}

// perPart must be at least 1, or nothing is taken off and the loop never ends. The length > 1 test
// keeps it moving when perPart is 1.
std::vector<std::u16string> SplitParts(std::u16string_view text, size_t perPart) {
  std::vector<std::u16string> parts;
  while (!text.empty()) {
    size_t length = std::min(perPart, text.size());
    // A high surrogate last would part a pair: it moves to the next part.
    if (length < text.size() && length > 1 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF)
      --length;
    parts.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return parts;
}

const char* SmsFormName(TSmsForm form) {
  return form == TSmsForm::Text ? "text" : "Unicode (UCS-2)";
}

std::string SmsPlanText(const TSmsPlan& plan) {
  return std::string(SmsFormName(plan.Form)) + ", " + std::to_string(plan.Characters) +
         (plan.Characters == 1 ? " character, " : " characters, ") + std::to_string(plan.Parts) + " SMS";
}
