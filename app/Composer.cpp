#include "app/Composer.h"

#include <algorithm>
#include <stdexcept>

#include "app/core/MessageText.h"
#include "components/Convert.h"

void CheckPhoneNumber(const std::string& msisdn) {
  if (TrimSpaces(msisdn).empty()) throw std::runtime_error("Phone number is empty");
}

bool IsPhoneNumber(std::string_view item) {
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
  if (ListItems(msisdn, ';').empty()) throw std::runtime_error("Phone number is empty");
  const std::string bad = BadRecipient(msisdn);
  if (!bad.empty())
    throw std::runtime_error(
        "\"" + bad + "\" is not a phone number (digits, a leading + allowed; several separated by \";\")");
}

void CheckHexMessage(const std::string& hex) {
  for (const char c : hex)
    if (HexDigitValue(static_cast<unsigned char>(c)) < 0)
      throw std::runtime_error("The hexadecimal message holds \"" + std::string(1, c) +
                               "\": only the digits 0-9 and A-F make octets");
  if (hex.size() % 2 != 0)
    throw std::runtime_error("The hexadecimal message has an odd number of digits (" +
                             std::to_string(hex.size()) + "): two digits make one octet");
}

std::string ComposerMessageData(const TComposerInput& input) {
  return input.Binary ? HexToText(input.Message) : input.Message;
}

void FillSubmit(const TComposerInput& input, TQuandorM2MSMSSubmit& submit) {
  if (input.Binary) {
    submit.UDHI = input.UDHI;
    submit.DCS = 245;
  } else {
    submit.UDHI = false;
    submit.DCS = input.DisplayImmediately ? 240 : 242;
  }
  submit.Recipients = input.MSISDN;
  submit.Suffix = input.Suffix;
  submit.Data = ComposerMessageData(input);
  submit.PID = static_cast<uint8_t>(std::clamp(input.PID, 0, 255));
  submit.Category = input.Billing;
  submit.Reports = static_cast<uint8_t>(std::clamp(input.ReportRequest, 0, 4));
  submit.ValidityPeriod = ValidityPeriods[std::clamp(input.ValidityPeriod, 0, 12)].Value;
  submit.SameReplyPath = input.ReplyPath;
}

std::string ComposerShownData(const TComposerInput& input) {
  const std::string data = ComposerMessageData(input);
  return input.Binary ? TextToHex(data) : data;
}
