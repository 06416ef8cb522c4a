#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

// One argument of Format: a signed or unsigned integer, a floating-point number or a text.
class TFormatArg {
 public:
  template <typename T>
  requires std::is_integral_v<T> TFormatArg(T value) {
    if constexpr (std::is_signed_v<T>)
      Value = static_cast<int64_t>(value);
    else
      Value = static_cast<uint64_t>(value);
  }
  TFormatArg(double value) : Value(value) {}
  TFormatArg(const char* value) : Value(std::string(value)) {}
  TFormatArg(std::string value) : Value(std::move(value)) {}
  TFormatArg(std::string_view value) : Value(std::string(value)) {}

  std::variant<int64_t, uint64_t, double, std::string> Value;
};

// Raised for a pattern that is malformed or does not match its arguments.
class EFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// printf-style formatting with the small set of directives the system's fixed texts use:
//   %s       a text; %.Ns keeps at most N characters
//   %d       a decimal integer; %u an unsigned one
//   %x       upper-case hexadecimal; %.Nx pads with zeros to at least N digits
//   %f       fixed notation, two decimals unless a precision is given (%.Nf)
//   %%       one percent sign
// A directive whose argument has the wrong kind, or a missing argument, raises EFormatError.
std::string Format(std::string_view pattern, std::initializer_list<TFormatArg> args = {});
