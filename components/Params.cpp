#include "components/Params.h"

#include "components/Convert.h"
#include "components/Format.h"

namespace {

// The value in the first line "KEY=value" whose key matches, in place; empty when none does.
std::string_view FindParamValue(const TStringList& params, std::string_view key) {
  for (const std::string& line : params) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos && SameText(std::string_view(line).substr(0, equals), key))
      return std::string_view(line).substr(equals + 1);
  }
  return {};
}

}  // namespace

std::string ParamValue(const TStringList& params, std::string_view key) {
  return std::string(FindParamValue(params, key));
}

int32_t ParamInteger(const TStringList& params, std::string_view key, int32_t defaultValue) {
  // Read where it stands: a number is looked up for every document sent.
  return StrToIntDef(FindParamValue(params, key), defaultValue);
}

int32_t ParamCascade(const TStringList& params, std::string_view key, uint32_t session,
                     int32_t defaultValue) {
  int32_t value = ParamInteger(params, key, defaultValue);
  for (uint32_t j = 1; j <= session; ++j) value = ParamInteger(params, Format("%s_%d", {key, j}), value);
  return value;
}
