/*
 * Converts between calendar parts, system-clock points and a day count whose whole part is days
 * from 1899-12-30 and whose fraction is the time of day, and writes such values as text. The clock
 * conversions pass through the calendar parts, with EncodeDateTime and DecodeDateTime doing the
 * arithmetic. The text functions decode the value and take their date from FormatShortDate, which
 * follows the current locale. Repeated results are kept in thread-local variables, so these caches
 * need no lock.
 */
#include "components/DateTime.h"

#include <langinfo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days from 1970-01-01 to 1899-12-30.
constexpr int64_t kEpochOffsetDays = -25569;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end of the year; January and
  // February belong to the year before.
  y -= m <= 2;
  // Rounds down for negative years too, so the year within the 400-year era stays 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0: 1 March gives 0 and 1 January gives 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For 1970-01-01
  // the era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: it splits the days into era, year and March-based day, then moves
// the year's start back to January.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365; otherwise the last days of a leap year would
  // fall into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

bool IsLeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, as it indexes the table.
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

}  // namespace

bool IsValidDateTime(const TDateTimeParts& p) {
  // The month is tested before DaysInMonth is called, because that call indexes a table with it.
  return p.Year >= 1 && p.Year <= 9999 && p.Month >= 1 && p.Month <= 12 && p.Day >= 1 &&
         p.Day <= DaysInMonth(p.Year, p.Month) && p.Hour >= 0 && p.Hour < 24 && p.Minute >= 0 &&
         p.Minute < 60 && p.Second >= 0 && p.Second < 60 && p.Millisecond >= 0 && p.Millisecond < 1000;
}

// Does not check the parts; IsValidDateTime is the separate test. For 1899-12-29 18:00 days is -1
// and the fraction 0.75, giving -1.75.
TDateTime EncodeDateTime(const TDateTimeParts& p) {
  const int64_t days =
      DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day)) - kEpochOffsetDays;
  const double time = ((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second) * 1000.0 + p.Millisecond;
  const double fraction = time / static_cast<double>(kMsPerDay);
  // Before the epoch the fraction still counts forwards from midnight.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  TDateTimeParts p;
  int64_t days = static_cast<int64_t>(std::trunc(value));
  // The absolute value reads the fraction forwards from midnight, matching EncodeDateTime: -1.75
  // gives day -1 and 64800000 ms, which is 18:00. Rounding recovers a millisecond that the binary
  // fraction may hold slightly too low.
  int64_t timeMs = std::llround(std::fabs(value - std::trunc(value)) * kMsPerDay);
  if (timeMs >= kMsPerDay) {  // rounding reached the next midnight
    timeMs -= kMsPerDay;
    days += value >= 0 ? 1 : -1;
  }
  CivilFromDays(days + kEpochOffsetDays, p.Year, p.Month, p.Day);
  p.Millisecond = static_cast<int>(timeMs % 1000);
  p.Second = static_cast<int>(timeMs / 1000 % 60);
  p.Minute = static_cast<int>(timeMs / 60000 % 60);
  p.Hour = static_cast<int>(timeMs / 3600000);
  return p;
}

TDateTime ToLocalDateTime(std::chrono::system_clock::time_point point) {
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch());
  int64_t ms = sinceEpoch.count();
  // Rounds down before 1970 as well, so the millisecond stays 0 to 999: -1 ms becomes second -1
  // and millisecond 999.
  std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  int millisecond = static_cast<int>(ms - static_cast<int64_t>(seconds) * 1000);
  // Log lines ask for the time many times a second: the local calendar time of one second is
  // worked out once per thread.
  thread_local std::time_t cachedSecond = -1;
  thread_local TDateTimeParts cached;
  if (seconds != cachedSecond) {
    std::tm local{};
    localtime_r(&seconds, &local);
    // A leap second reported as 60 is held at 59, the highest that IsValidDateTime accepts. The
    // millisecond is left 0 here and set in the copy on each call.
    cached = {local.tm_year + 1900,
              local.tm_mon + 1,
              local.tm_mday,
              local.tm_hour,
              local.tm_min,
              std::min(local.tm_sec, 59),
              0};
    cachedSecond = seconds;
  }
  TDateTimeParts p = cached;
  p.Millisecond = millisecond;
  return EncodeDateTime(p);
}

std::chrono::system_clock::time_point FromLocalDateTime(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  std::tm local{};
  local.tm_year = p.Year - 1900;
  local.tm_mon = p.Month - 1;
  local.tm_mday = p.Day;
  local.tm_hour = p.Hour;
  local.tm_min = p.Minute;
  local.tm_sec = p.Second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(p.Millisecond);
}

TDateTime Now() {
  return ToLocalDateTime(std::chrono::system_clock::now());
}

std::string FormatShortDate(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  const char* pattern = nl_langinfo(D_FMT);
  if (pattern == nullptr || *pattern == '\0') pattern = "%m/%d/%y";
  // One text per day and locale pattern, kept per thread.
  thread_local std::string cachedPattern;
  thread_local int cachedDay = -1, cachedMonth = -1, cachedYear = -1;
  thread_local std::string cachedText;
  // The pattern is part of the key, so a changed locale makes the text anew. The time of day is
  // not, since only the date is passed on to strftime.
  if (p.Day == cachedDay && p.Month == cachedMonth && p.Year == cachedYear && cachedPattern == pattern)
    return cachedText;
  std::tm date{};
  date.tm_year = p.Year - 1900;
  date.tm_mon = p.Month - 1;
  date.tm_mday = p.Day;
  char buffer[128];
  // Returns 0 when the text does not fit, which makes the date text empty.
  const size_t length = std::strftime(buffer, sizeof buffer, pattern, &date);
  cachedText.assign(buffer, length);
  cachedPattern = pattern;
  cachedDay = p.Day, cachedMonth = p.Month, cachedYear = p.Year;
  return cachedText;
}

std::string FormatDateTimeText(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  std::string text = FormatShortDate(value);
  // Exactly midnight gives the date alone; a single millisecond past it is enough to add the time.
  if (p.Hour == 0 && p.Minute == 0 && p.Second == 0 && p.Millisecond == 0) return text;
  std::tm time{};
  time.tm_hour = p.Hour;
  time.tm_min = p.Minute;
  time.tm_sec = p.Second;
  const char* pattern = nl_langinfo(T_FMT);
  if (pattern == nullptr || *pattern == '\0') pattern = "%H:%M:%S";
  char buffer[128];
  const size_t length = std::strftime(buffer, sizeof buffer, pattern, &time);
  return text + " " + std::string(buffer, length);
}

std::string LogTimeStamp(TDateTime value) {
  // The texts of a burst ask for the same millisecond many times: its stamp is made once per
  // thread (and made again when the locale's date pattern changes).
  thread_local TDateTime cachedValue = -1;
  thread_local std::string cachedPattern;
  thread_local std::string cachedStamp;
  const char* pattern = nl_langinfo(D_FMT);
  if (value == cachedValue && cachedPattern == (pattern != nullptr ? pattern : "")) return cachedStamp;
  const TDateTimeParts p = DecodeDateTime(value);
  // The letters only hold places: the hour starts at index 1, the minute at 4, the second at 7 and
  // the millisecond at 10.
  char clock[] = " hh:nn:ss.zzz";
  const auto put = [&clock](int at, int number, int digits) {
    // Fills from the last digit backwards, so short numbers get leading zeros: 7 in three digits
    // becomes "007".
    for (int i = digits - 1; i >= 0; --i, number /= 10) clock[at + i] = static_cast<char>('0' + number % 10);
  };
  put(1, p.Hour, 2);
  put(4, p.Minute, 2);
  put(7, p.Second, 2);
  put(10, p.Millisecond, 3);
  cachedStamp = FormatShortDate(value) + clock;
  cachedPattern = pattern != nullptr ? pattern : "";
  cachedValue = value;
  return cachedStamp;
}

std::string LogTimeStamp() {
  return LogTimeStamp(Now());
}
