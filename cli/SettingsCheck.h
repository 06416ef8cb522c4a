#pragma once

#include <string>
#include <vector>

#include "app/core/SettingsFile.h"

// What m2m-cli checks in the settings before it connects, so that a mistake is named where it
// is instead of surfacing later as a failure of the client: the file must exist and hold the
// client's parameters (section "QX_M2M") with a usable HOST and SENDER_SESSION_MAX; each of these
// raises ESettingsError naming the file and what is missing. A number that is not one (the value
// of a setting read as a number) is reported as a warning with the value taken instead.
// The code page the settings name is selected (an unknown one raises).
std::vector<std::string> CheckCliSettings(const TProjectSettings& settings);
