/*
 * Looks up name=value lines, reads them as integers with a default for missing or malformed text,
 * and lets numbered keys override a general one.
 */
#include "engine/Params.h"

#include <strings.h>

#include <charconv>

#include "components/Format.h"

std::string ParamValue(const TStringList& params, const std::string& key) {
  for (const std::string& line : params) {
    const size_t equals = line.find('=');
    // Without the length test a key would match longer names that begin with it.
    if (equals == std::string::npos || equals != key.size()) continue;
    if (strncasecmp(line.data(), key.data(), equals) == 0) return line.substr(equals + 1);
  }
  return {};
}

bool TryParseInt32(const std::string& text, int32_t& value) {
  size_t begin = text.find_first_not_of(' ');
  size_t end = text.find_last_not_of(' ');
  if (begin == std::string::npos) return false;
  const char* first = text.data() + begin;
  const char* last = text.data() + end + 1;
  if (*first == '+') {
    // from_chars accepts a minus but no plus.
    ++first;
    if (first == last || *first == '-') return false;  // one sign at most
  }
  if (first == last) return false;
  int32_t parsed = 0;
  auto [ptr, ec] = std::from_chars(first, last, parsed, 10);
  // Trailing text or overflow fails, so "12x" and "2147483648" leave value untouched.
  if (ec != std::errc() || ptr != last) return false;
  value = parsed;
  return true;
}

int32_t ParamInteger(const TStringList& params, const std::string& key, int32_t defaultValue) {
  int32_t value = defaultValue;
  return TryParseInt32(ParamValue(params, key), value) ? value : defaultValue;
}

int32_t ParamCascade(const TStringList& params, const std::string& key, uint32_t session,
                     int32_t defaultValue) {
  int32_t value = ParamInteger(params, key, defaultValue);
  // Each level defaults to the one before: with K=5 and K_2=9, session 1 gets 5, session 3 gets 9.
  for (uint32_t j = 1; j <= session; ++j) value = ParamInteger(params, Format("%s_%d", {key, j}), value);
  return value;
}
