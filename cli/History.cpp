/*
 * Turns rows of the message store into text, JSON or CSV lines and reads the start time a user
 * types. Print opens the store the settings name, runs the query and hands each row to Row, which
 * takes the time from LocalTime and, for CSV, passes each field through CsvField. Row returns its
 * line without the break, and Print adds the one that fits the format. ParseSince works apart from
 * these.
 */
#include "cli/History.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "app/core/ClientSettings.h"
#include "cli/CliEvents.h"
#include "components/Convert.h"

namespace CliHistory {

namespace {

// "2026-12-15 18:23:31.250", local time.
std::string LocalTime(int64_t ms) {
  // The division gives the whole seconds for localtime_r and its remainder the fraction: 1250 ms
  // is second 1 and ".250".
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms % 1000));
  return text;
}

// A CSV field: quoted when it holds a comma, a quote or a line break, its quotes doubled.
std::string CsvField(const std::string& text) {
  // A field without these characters goes out bare; a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

// sinceMs is written only just before returning true, so a refused text leaves the caller's value
// as it was. The last letter selects the span form; a date ends in a digit and falls through to
// the second half.
bool ParseSince(const std::string& text, int64_t aNowMs, int64_t& sinceMs) {
  // A span back from now.
  if (text.size() >= 2 && std::string("smhd").find(text.back()) != std::string::npos) {
    int32_t count = 0;
    if (!TryStrToInt(text.substr(0, text.size() - 1), count) || count < 0) return false;
    const int64_t unit = text.back() == 's'   ? 1000
                         : text.back() == 'm' ? 60000
                         : text.back() == 'h' ? 3600000
                                              : 86400000;
    // unit has 64 bits, so the product does too: "30d" is 2592000000 ms, more than an int32_t
    // holds.
    sinceMs = aNowMs - count * unit;
    return true;
  }
  std::tm local{};
  int consumed = 0;
  const char* s = text.c_str();
  // %n stores the number of characters read and does not count in the result, so 3 means a whole
  // date. For "2026-12-15T08:30" consumed is 10, which moves s to the "T".
  if (std::sscanf(s, "%4d-%2d-%2d%n", &local.tm_year, &local.tm_mon, &local.tm_mday, &consumed) != 3)
    return false;
  s += consumed;
  if (*s == 'T' || *s == ' ') {
    consumed = 0;
    if (std::sscanf(s + 1, "%2d:%2d%n", &local.tm_hour, &local.tm_min, &consumed) != 2) return false;
    s += 1 + consumed;
    if (*s == ':') {
      consumed = 0;
      if (std::sscanf(s + 1, "%2d%n", &local.tm_sec, &consumed) != 1) return false;
      s += 1 + consumed;
    }
  }
  // Text left unread refuses the whole, as in "2026-12-15x". The month is checked while it still
  // counts from 1, before the shift to the 0 to 11 that mktime expects.
  if (*s != '\0' || local.tm_mon < 1 || local.tm_mon > 12 || local.tm_mday < 1 || local.tm_mday > 31 ||
      local.tm_hour > 23 || local.tm_min > 59 || local.tm_sec > 59)
    return false;
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  // Negative lets mktime find out whether summer time applies on that date; 0 would claim standard
  // time.
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return false;
  sinceMs = int64_t{seconds} * 1000;
  return true;
}

std::string CsvHeader() {
  return "time,direction,kind,id,originator,recipient,text,copy,status,processed";
}

std::string Row(const TM2MMessageStore::THistoryRow& row, TFormat format) {
  const std::string direction = row.Incoming ? "in" : "out";
  switch (format) {
    case TFormat::Json: {
      std::string line = CliEvents::Line({{"event", "history"},
                                          {"time", LocalTime(row.AtMs)},
                                          {"direction", direction},
                                          {"kind", row.Kind},
                                          {"id", row.Id},
                                          {"originator", row.Originator},
                                          {"recipient", row.Recipient},
                                          {"text", row.Text},
                                          {"copy", row.Copy},
                                          {"status", row.Status},
                                          {"processed", row.Processed}});
      while (!line.empty() && line.back() == '\n') line.pop_back();
      return line;
    }
    case TFormat::Csv: {
      std::string line;
      // The order must stay that of CsvHeader. An empty line marks the first field, which works
      // because the time is never empty; later empty fields still get their comma.
      for (const std::string& field :
           {LocalTime(row.AtMs), direction, row.Kind, row.Id, row.Originator, row.Recipient, row.Text,
            row.Copy, row.Status, std::string(row.Processed ? "1" : "0")})
        line += (line.empty() ? "" : ",") + CsvField(field);
      return line;
    }
    case TFormat::Text:
      break;
  }
  // The arrow appears only between two names: with no originator the recipient stands alone, with
  // no recipient nothing follows the originator.
  std::string line = LocalTime(row.AtMs) + " " + (row.Incoming ? "in " : "out") + " " + row.Kind + " \"" +
                     row.Id + "\" " + row.Originator +
                     (row.Recipient.empty() ? "" : (row.Originator.empty() ? "" : " -> ") + row.Recipient);
  if (row.Kind == "report") line += " " + row.Status + " (copy \"" + row.Copy + "\")";
  if (!row.Text.empty()) line += " \"" + row.Text + "\"";
  if (!row.Processed) line += " [not processed yet]";
  return line;
}

int Print(const TProjectSettings& settings, const TM2MMessageStore::THistoryQuery& query, TFormat format) {
  const std::string fileName = ClientSettings::MessageStoreFile(settings);
  if (fileName.empty() || SameText(fileName, TM2MMessageStore::kNone)) {
    std::fprintf(stderr, "m2m-cli: the settings keep no message store (MessageStore=NUL)\n");
    return 1;
  }
  try {
    const auto store = TM2MMessageStore::OpenForReading(fileName);
    // The query runs before the header is printed, so when opening or querying throws, standard
    // output stays empty.
    const auto rows = store->History(query);
    if (format == TFormat::Csv) std::printf("%s\r\n", CsvHeader().c_str());
    for (const auto& row : rows)
      std::printf("%s%s", Row(row, format).c_str(), format == TFormat::Csv ? "\r\n" : "\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "m2m-cli: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace CliHistory
