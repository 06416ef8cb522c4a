#pragma once

#include <chrono>
#include <string>

// A local date and time as days since 1899-12-30 00:00, the time of day as the fraction.
using TDateTime = double;

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Calendar arithmetic without time zones (proleptic Gregorian).
TDateTime EncodeDateTime(const TDateTimeParts& parts);
TDateTimeParts DecodeDateTime(TDateTime value);
// False for a month, day or time of day out of range.
bool IsValidDateTime(const TDateTimeParts& parts);

// The local wall clock now, and the conversion between local values and the system clock.
TDateTime Now();
TDateTime ToLocalDateTime(std::chrono::system_clock::time_point point);
std::chrono::system_clock::time_point FromLocalDateTime(TDateTime value);

// The date in the user's short date format (the C library's locale).
std::string FormatShortDate(TDateTime value);
// The date in the user's short date format, then a space and the time in the user's long time
// format; the time is left out when it is exactly midnight.
std::string FormatDateTimeText(TDateTime value);
// The user's short date followed by " hh:nn:ss.zzz": the stamp of log lines and message identifiers.
std::string LogTimeStamp(TDateTime value);
std::string LogTimeStamp();
