#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "message/M2MXML.h"
#include "message/Plugin.h"

// The common base of the SMS payloads. Element names always carry the literal prefix "sms:".
class TQuandorM2MSMS : public TQuandorM2MPlugin {
 public:
  TQuandorM2MSMS() : TQuandorM2MPlugin(StaticClass()) {}
  static const TQuandorM2MPluginClass& StaticClass();
  const TQuandorM2MPluginClass& ClassType() const override { return StaticClass(); }

  // The empty element named after the object's row of the SMS element table ("<sms:/>" for
  // the base class itself).
  std::u16string GetXML() const override;
  // Reads nothing.
  void SetXML(const std::u16string&) override {}

 protected:
  explicit TQuandorM2MSMS(const TQuandorM2MPluginClass& cls) : TQuandorM2MPlugin(cls) {}
};

// A message is 8-bit data when either alphabet bit (bits 2 and 3) of the coding scheme is set.
constexpr bool IsBinaryDCS(uint8_t dcs) {
  return (dcs & 0x0C) != 0;
}

// A decimal attribute as an octet: missing or not a number counts as 0, taken modulo 256.
uint8_t SMSOctet(std::u16string_view text);

// The message fields that deliver and submit share, and their XML.
struct TQuandorM2MSMSMessage {
  bool UDHI = false;
  std::string Data;  // text in the code page, or the octets with the user data header first
  uint8_t DCS = 0;
  uint8_t PID = 0;

  bool IsBinary() const { return IsBinaryDCS(DCS); }
  // 8-bit data as "sms:bin" ("header", also when empty, then "dcs", hexadecimal body); text as
  // the text element with its attributes and the escaped text. Followed by a line break;
  // appended to out.
  void AppendMessage(std::u16string& out, std::u16string_view textElement,
                     const TXMLAttributeList* textAttributes) const;
  // Takes the message from a text element or "sms:bin"; false (nothing changed) for any other.
  bool ReadMessage(std::u16string_view name, std::u16string_view textElement,
                   const TXMLAttributeList& attributes, std::u16string_view content);
};

// A mobile-originated message for the client ("sms:in").
class TQuandorM2MSMSDeliver : public TQuandorM2MSMS, public TQuandorM2MSMSMessage {
 public:
  TQuandorM2MSMSDeliver() : TQuandorM2MSMS(StaticClass()) {}
  static const TQuandorM2MPluginClass& StaticClass();
  const TQuandorM2MPluginClass& ClassType() const override { return StaticClass(); }

  std::u16string GetXML() const override;
  void SetXML(const std::u16string& text) override;

  std::string MSISDN;
  std::string Dest;
  std::string IMSI;
  std::string MSCAddress;
};

// Names of the report states by index.
extern const char* const SMSStatusNames[7];
// The indexes of SMSStatusNames.
enum TSMSStatus : uint8_t {
  smsDenied = 0,
  smsAccepted = 1,
  smsAcceptedFinal = 2,
  smsDelivered = 3,
  smsPostponed = 4,
  smsUndeliverable = 5,
  smsRejected = 6,
};

// A delivery status report about a submitted message ("sms:report").
class TQuandorM2MSMSStatusReport : public TQuandorM2MSMS {
 public:
  TQuandorM2MSMSStatusReport() : TQuandorM2MSMS(StaticClass()) {}
  static const TQuandorM2MPluginClass& StaticClass();
  const TQuandorM2MPluginClass& ClassType() const override { return StaticClass(); }

  std::u16string GetXML() const override;
  void SetXML(const std::u16string& text) override;

  uint8_t Status = 0;  // index into SMSStatusNames
  std::u16string Text;
  std::string MSISDN;
};
