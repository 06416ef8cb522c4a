#pragma once

#include <cstdint>
#include <string>

#include "store/MessageStore.h"

class TProjectSettings;

// m2m-cli history: the rows of the message store, oldest first, as text lines, JSON lines or CSV.
namespace CliHistory {

enum class TFormat { Text, Json, Csv };

// The time "--since" names, in milliseconds since 1970: a local date and time
// ("2026-12-15", "2026-12-15T08:30", "2026-12-15 08:30:15") or a span back from aNowMs
// ("90s", "30m", "12h", "7d"). False for anything else.
bool ParseSince(const std::string& text, int64_t aNowMs, int64_t& sinceMs);

// The CSV header line, and one row in each form (without the line break).
std::string CsvHeader();
std::string Row(const TM2MMessageStore::THistoryRow& row, TFormat format);

// Prints the rows the query selects from the store the settings name; the exit status (1 with a
// message on standard error when there is no store or it cannot be read).
int Print(const TProjectSettings& settings, const TM2MMessageStore::THistoryQuery& query, TFormat format);

}  // namespace CliHistory
