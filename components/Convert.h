#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The conversion failures of text to numbers and dates ("'x' is not a valid integer value",
// "Invalid argument to date encode"). Not an M2M error: it is what any conversion raises.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A decimal 32-bit integer with an optional sign; anything else raises EConvertError
// "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view text);
// The same, the default for anything that is not such a number.
int32_t StrToIntDef(std::string_view text, int32_t defaultValue);
