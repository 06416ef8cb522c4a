#pragma once

#include <string>
#include <string_view>

#include "message/SMSSubmit.h"

// What the SMS composer holds when the user transmits: the window's controls, or the options of
// the command line.
struct TComposerInput {
  std::string MSISDN;  // one number or several separated by ";", as typed
  std::string Suffix;
  bool Binary = false;
  bool UDHI = false;
  bool DisplayImmediately = false;
  std::string Message;  // text mode: the characters (8-bit); binary mode: the hexadecimal text
  int PID = 0;          // 0 to 255
  std::string Billing;
  int ReportRequest = 0;   // index of the report-request names
  int ValidityPeriod = 0;  // row of the validity-period table
  bool ReplyPath = false;
  int Copies = 1;  // 1 to 999
};

// Raises "Phone number is empty" when the number field holds nothing but spaces.
void CheckPhoneNumber(const std::string& msisdn);
// The recipients of a submit, as both front ends take them: one phone number or several separated
// by ";", each item trimmed and empty ones skipped (as the message model writes them). A phone
// number is digits with an optional leading "+", at most 20 digits.
bool IsPhoneNumber(std::string_view item);
// The first recipient of the list that is not a phone number; empty when there is none.
std::string BadRecipient(const std::string& msisdn);
// Raises "Phone number is empty" for a list without a number, and names the first recipient that
// is not a phone number.
void CheckRecipients(const std::string& msisdn);
// The hexadecimal text of an 8-bit message as the composer takes it: hexadecimal digits only, an
// even number of them (two for each octet). Raises with a message that says what is wrong.
void CheckHexMessage(const std::string& hex);
// The message octets: in binary mode the hexadecimal text turned into octets, else the text.
std::string ComposerMessageData(const TComposerInput& input);
// Fills the submit as Transmit builds it: data coding 245 with the header flag for binary,
// 240 (display immediately) or 242 for text, the addressing and every option.
void FillSubmit(const TComposerInput& input, TQuandorM2MSMSSubmit& submit);
// The data as the transmit log line shows it: hexadecimal in binary mode.
std::string ComposerShownData(const TComposerInput& input);
