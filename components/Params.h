#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A list of 8-bit text lines.
using TStringList = std::vector<std::string>;

// The value of a key in a list of "name=value" lines: the text after the first "=" of the
// first line whose name equals the key without regard to letter case; empty when absent.
std::string ParamValue(const TStringList& params, std::string_view key);

// The value read as a decimal 32-bit integer (the rule of TryStrToInt); the default when it is
// empty, not a number or out of range.
int32_t ParamInteger(const TStringList& params, std::string_view key, int32_t defaultValue);

// A per-session value: the base key (or the default), then "<key>_1" .. "<key>_<session>" in
// turn, each replacing the value so far when it is a number. A per-session entry therefore
// applies to its own session and to every later one without an entry of its own.
int32_t ParamCascade(const TStringList& params, std::string_view key, uint32_t session, int32_t defaultValue);
