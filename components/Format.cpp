/*
 * Expands a pattern in one pass from left to right, copying plain characters and taking the next
 * argument for each directive except "%%". The directive decides which kinds of the argument's
 * variant it accepts and how the value becomes text. A mismatch leaves through Invalid, so a
 * caller gets the complete text or an EFormatError, not a partial result. Arguments left over at
 * the end of the pattern are ignored.
 */
#include "components/Format.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>

namespace {

[[noreturn]] void Invalid(std::string_view pattern) {
  throw EFormatError("Format '" + std::string(pattern) + "' invalid or incompatible with argument");
}

// A uint64_t above INT64_MAX turns negative in out with its bits intact, so callers cast back to
// uint64_t to recover it. Texts and floating-point values return false and leave out unchanged.
bool AsInteger(const TFormatArg& arg, int64_t& out) {
  if (auto s = std::get_if<int64_t>(&arg.Value)) {
    out = *s;
    return true;
  }
  if (auto u = std::get_if<uint64_t>(&arg.Value)) {
    out = static_cast<int64_t>(*u);
    return true;
  }
  return false;
}

}  // namespace

std::string Format(std::string_view pattern, std::initializer_list<TFormatArg> args) {
  std::string out;
  out.reserve(pattern.size() + 16);
  auto next = args.begin();
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i >= pattern.size()) Invalid(pattern);
    if (pattern[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // -1 stands for no precision, which %s and %f tell apart from an explicit 0: "%.0s" gives an
    // empty text.
    int precision = -1;
    if (pattern[i] == '.') {
      ++i;
      precision = 0;
      bool any = false;
      while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
        precision = precision * 10 + (pattern[i++] - '0');
        // Checked after each digit, so the int cannot overflow however many digits follow: 1000
        // passes, 1001 raises.
        if (precision > 1000) Invalid(pattern);
        any = true;
      }
      if (!any) Invalid(pattern);
    }
    if (i >= pattern.size() || next == args.end()) Invalid(pattern);
    const char directive = pattern[i++];
    const TFormatArg& arg = *next++;
    // The largest double has 309 integer digits; with a sign, a point and the 30 decimals allowed
    // below that makes 341 characters.
    char buffer[400];  // wide enough for any double in fixed notation
    int64_t integer = 0;
    switch (directive) {
      case 's': {
        auto text = std::get_if<std::string>(&arg.Value);
        if (!text) Invalid(pattern);
        out += precision >= 0 ? text->substr(0, static_cast<size_t>(precision)) : *text;
        break;
      }
      case 'd':
      case 'u': {
        if (!AsInteger(arg, integer)) Invalid(pattern);
        // An unsigned argument prints as unsigned even through %d, while a signed -1 through %u
        // prints as 18446744073709551615.
        if (directive == 'u' || std::holds_alternative<uint64_t>(arg.Value))
          std::snprintf(buffer, sizeof buffer, "%" PRIu64, static_cast<uint64_t>(integer));
        else
          std::snprintf(buffer, sizeof buffer, "%" PRId64, integer);
        std::string digits = buffer;
        // The sign is set aside so that the zeros go after it and do not count it: -5 through
        // "%.3d" gives -005.
        if (precision > 0) {
          bool negative = !digits.empty() && digits[0] == '-';
          std::string body = negative ? digits.substr(1) : digits;
          if (body.size() < static_cast<size_t>(precision)) body.insert(0, precision - body.size(), '0');
          digits = (negative ? "-" : "") + body;
        }
        out += digits;
        break;
      }
      case 'x':
      case 'X': {
        if (!AsInteger(arg, integer)) Invalid(pattern);
        // Negative 32-bit values print as their two's complement, like the platform did.
        uint64_t bits = static_cast<uint64_t>(integer);
        // So -1 gives FFFFFFFF instead of sixteen digits; a value below INT32_MIN keeps all 64
        // bits.
        if (integer < 0 && integer >= INT32_MIN) bits &= 0xFFFFFFFFu;
        std::snprintf(buffer, sizeof buffer, "%" PRIX64, bits);
        std::string digits = buffer;
        if (precision > 0 && digits.size() < static_cast<size_t>(precision))
          digits.insert(0, precision - digits.size(), '0');
        out += digits;
        break;
      }
      case 'f': {
        double value = 0;
        if (auto d = std::get_if<double>(&arg.Value))
          value = *d;
        else if (AsInteger(arg, integer))
          value = std::holds_alternative<uint64_t>(arg.Value)
                      ? static_cast<double>(static_cast<uint64_t>(integer))
                      : static_cast<double>(integer);
        else
          Invalid(pattern);
        // to_chars ignores the locale: a decimal comma never reaches a fixed text.
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                           precision >= 0 ? std::min(precision, 30) : 2);
        if (written.ec != std::errc()) Invalid(pattern);
        out.append(buffer, written.ptr);
        break;
      }
      default:
        Invalid(pattern);
    }
  }
  return out;
}
