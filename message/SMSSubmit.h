#pragma once

#include <cstdint>
#include <string>

#include "message/SMS.h"

// One row of the validity-period table.
struct TQuandorM2MValidityPeriodEnumItem {
  double Value;  // days; 0 = the gateway's default
  const char* Name;
};

extern const TQuandorM2MValidityPeriodEnumItem ValidityPeriods[13];
// Names of the status-report requests by index.
extern const char* const SMSReportRequestNames[5];

// The name written for a validity period: the first of "immediate" .. "7days" at least as long,
// else "max".
const char* ValidityPeriodName(double days);

// A mobile-terminated message to one or more recipients ("sms:out").
class TQuandorM2MSMSSubmit : public TQuandorM2MSMS, public TQuandorM2MSMSMessage {
 public:
  TQuandorM2MSMSSubmit() : TQuandorM2MSMS(StaticClass()) {}
  static const TQuandorM2MPluginClass& StaticClass();
  const TQuandorM2MPluginClass& ClassType() const override { return StaticClass(); }

  std::u16string GetXML() const override;
  void SetXML(const std::u16string& text) override;

  std::string Suffix;
  std::string Recipients;  // separated by ";"
  std::string Sources;     // separated by ";"
  double ValidityPeriod = 0;
  bool SameReplyPath = false;
  std::string Category;  // separated by ";"
  uint8_t Reports = 0;   // index into SMSReportRequestNames
};
