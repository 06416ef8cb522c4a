#include "app/Composer.h"

#include <algorithm>
#include <stdexcept>

#include "app/core/MessageText.h"

void CheckPhoneNumber(const std::string& msisdn) {
  if (TrimSpaces(msisdn).empty()) throw std::runtime_error("Phone number is empty");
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
