/*
 * Turns what the composer holds into the octets and fields of an SMS submit. Text is decoded to
 * UTF-16 and planned once per call through ComposerPlan, whose form and part count steer both
 * FillSubmit and ComposerParts, so the header flag and the data agree. Binary input bypasses the
 * plan and goes from hexadecimal text to octets. The functions keep no state between calls, and
 * the conversions don't run CheckRecipients or CheckHexMessage themselves: a caller checks first.
 */
#include "app/Composer.h"

#include <QString>
#include <algorithm>
#include <stdexcept>

#include "app/core/MessageText.h"
#include "components/CodePage.h"
#include "components/Convert.h"
#include "message/SmsJoin.h"

namespace {

void CheckParts(const TSmsPlan& plan, int maxParts) {
  // A text that takes exactly maxParts passes; the wording below depends on whether several parts
  // were allowed at all.
  if (static_cast<int>(plan.Parts) <= maxParts) return;
  if (maxParts <= 1)
    throw std::runtime_error("The message takes " + std::to_string(plan.Parts) + " SMS (" +
                             SmsPlanText(plan) + "); one SMS holds " + std::to_string(kTextSmsChars) +
                             " characters of text or " + std::to_string(kUnicodeSmsChars) + " as Unicode");
  throw std::runtime_error("The message takes " + std::to_string(plan.Parts) + " SMS (" + SmsPlanText(plan) +
                           "), more than the " + std::to_string(maxParts) +
                           " parts allowed (LongMessage.MaxParts); a long text goes as Unicode parts of " +
                           std::to_string(kUnicodePartChars) + " characters");
}

}  // namespace

void CheckPhoneNumber(const std::string& msisdn) {
  if (TrimSpaces(msisdn).empty()) throw std::runtime_error("Phone number is empty");
}

bool IsPhoneNumber(std::string_view item) {
  // Skips at most one plus: "+4912" leaves 4 digits, "+" alone leaves 0 and is refused, and "++49"
  // fails at its second plus.
  const size_t start = !item.empty() && item[0] == '+' ? 1 : 0;
  const size_t digits = item.size() - start;
  return digits > 0 && digits <= 20 &&
         std::all_of(item.begin() + static_cast<std::ptrdiff_t>(start), item.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string BadRecipient(const std::string& msisdn) {
  for (const std::string_view item : ListItems(msisdn, ';'))
    if (!IsPhoneNumber(item)) return std::string(item);
  return "";
}

void CheckRecipients(const std::string& msisdn) {
  // Tested first because BadRecipient also returns an empty string for a list without items, which
  // would pass as valid.
  if (ListItems(msisdn, ';').empty()) throw std::runtime_error("Phone number is empty");
  const std::string bad = BadRecipient(msisdn);
  if (!bad.empty())
    throw std::runtime_error(
        "\"" + bad + "\" is not a phone number (digits, a leading + allowed; several separated by \";\")");
}

void CheckHexMessage(const std::string& hex) {
  // Characters are checked before the length, so "41 4" is reported for its space. An empty text
  // passes both checks.
  for (const char c : hex)
    if (HexDigitValue(static_cast<unsigned char>(c)) < 0)
      throw std::runtime_error("The hexadecimal message holds \"" + std::string(1, c) +
                               "\": only the digits 0-9 and A-F make octets");
  if (hex.size() % 2 != 0)
    throw std::runtime_error("The hexadecimal message has an odd number of digits (" +
                             std::to_string(hex.size()) + "): two digits make one octet");
}

std::u16string ComposerText(const TComposerInput& input) {
  std::u16string text;
  if (!TryUtf8ToWide(input.Message, text)) text = CodePageToWide(input.Message);
  return text;
}

TSmsPlan ComposerPlan(const TComposerInput& input) {
  return PlanSmsText(ComposerText(input), input.Unicode);
}

std::string ComposerMessageData(const TComposerInput& input) {
  if (input.Binary) return HexToText(input.Message);
  const std::u16string text = ComposerText(input);
  // The plan's form decides here, not input.Unicode, because a text can go as Unicode without that
  // option.
  return ComposerPlan(input).Form == TSmsForm::Unicode ? Ucs2Octets(text) : WideToCodePage(text);
}

void FillSubmit(const TComposerInput& input, TQuandorM2MSMSSubmit& submit, int maxParts) {
  if (input.Binary) {
    submit.UDHI = input.UDHI;
    submit.DCS = 245;
  } else {
    const TSmsPlan plan = ComposerPlan(input);
    CheckParts(plan, maxParts);
    // With several parts each SMS begins with the concatenation header that ComposerParts puts
    // before its text, and this flag announces it.
    submit.UDHI = plan.Parts > 1;
    if (plan.Form == TSmsForm::Unicode)
      submit.DCS = input.DisplayImmediately ? 0x18 : kUcs2DCS;  // 0x18: UCS-2, message class 0
    else
      submit.DCS = input.DisplayImmediately ? 240 : 242;
  }
  submit.Recipients = input.MSISDN;
  submit.Suffix = input.Suffix;
  // For a text of several parts this is the whole text without headers; the data of each single
  // SMS comes from ComposerParts.
  submit.Data = ComposerMessageData(input);
  // Clamped before the cast, which would otherwise wrap: 300 becomes 255 here, not 44.
  submit.PID = static_cast<uint8_t>(std::clamp(input.PID, 0, 255));
  submit.Category = input.Billing;
  submit.Reports = static_cast<uint8_t>(std::clamp(input.ReportRequest, 0, 4));
  // The clamp keeps the index within rows 0 to 12 of the table.
  submit.ValidityPeriod = ValidityPeriods[std::clamp(input.ValidityPeriod, 0, 12)].Value;
  submit.SameReplyPath = input.ReplyPath;
}

std::vector<std::string> ComposerParts(const TComposerInput& input, uint8_t reference, int maxParts) {
  if (input.Binary) return {ComposerMessageData(input)};
  const TSmsPlan plan = ComposerPlan(input);
  CheckParts(plan, maxParts);
  if (plan.Parts == 1) return {ComposerMessageData(input)};
  const std::vector<std::u16string> texts = SplitParts(ComposerText(input), kUnicodePartChars);
  std::vector<std::string> parts;
  // Taken from the split itself, so the count in the headers matches the parts produced; their
  // numbers start at 1.
  const auto count = static_cast<uint8_t>(texts.size());
  for (size_t i = 0; i < texts.size(); ++i)
    parts.push_back(ConcatHeader(reference, count, static_cast<uint8_t>(i + 1)) + Ucs2Octets(texts[i]));
  return parts;
}

std::string ComposerShownData(const TComposerInput& input) {
  // Converts the octets back to hexadecimal, so the log shows what is sent rather than what was
  // typed.
  if (input.Binary) return TextToHex(ComposerMessageData(input));
  return WideToUtf8(ComposerText(input));
}

bool SameKeyWord(std::u16string_view text, std::u16string_view keyWord) {
  const auto upper = [](std::u16string_view wide) {
    // The length is passed because a view need not end in a null character. The comparison is
    // otherwise exact: "stop" matches "STOP", but not "STOP " with a trailing space.
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size())).toUpper();
  };
  return upper(text) == upper(keyWord);
}
