#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "message/SMSSubmit.h"
#include "message/SmsText.h"

// What the SMS composer holds when the user transmits: the window's controls, or the options of
// the command line.
struct TComposerInput {
  std::string MSISDN;  // one number or several separated by ";", as typed
  std::string Suffix;
  bool Binary = false;
  bool UDHI = false;
  bool DisplayImmediately = false;
  bool Unicode = false;  // text mode: UCS-2 even when the code page holds the text
  std::string Message;   // text mode: the characters in UTF-8; binary mode: the hexadecimal text
  int PID = 0;           // 0 to 255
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
// The characters of the text mode's message (invalid UTF-8 is taken as bytes of the code page).
std::u16string ComposerText(const TComposerInput& input);
// How the text mode's message goes: its form, characters and SMS.
TSmsPlan ComposerPlan(const TComposerInput& input);
// The message octets: in binary mode the hexadecimal text turned into octets; in text mode the
// text in the code page, or its UCS-2 octets when it goes as Unicode.
std::string ComposerMessageData(const TComposerInput& input);
// Fills the submit as Transmit builds it: data coding 245 with the header flag for binary; for
// text 240 (display immediately) or 242, or as Unicode 24 (class 0) or 8, with the header flag for
// a text of several parts (ComposerParts gives their data); the addressing and every option.
// Raises when the text takes more than maxParts SMS.
void FillSubmit(const TComposerInput& input, TQuandorM2MSMSSubmit& submit, int maxParts = 1);
// The user data of each SMS of the message: one for a message of one SMS (ComposerMessageData);
// for a longer text its Unicode parts of kUnicodePartChars, each with the concatenation header
// (reference, count, number). Raises when the text takes more than maxParts SMS.
std::vector<std::string> ComposerParts(const TComposerInput& input, uint8_t reference, int maxParts);
// The data as the transmit log line shows it (UTF-8): hexadecimal in binary mode, else the text.
std::string ComposerShownData(const TComposerInput& input);
// Whether an incoming text is the auto-reply keyword: both upper-cased the way the window shows
// the keyword, so that what the window shows is what matches.
bool SameKeyWord(std::u16string_view text, std::u16string_view keyWord);
