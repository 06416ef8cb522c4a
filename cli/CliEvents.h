#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "app/FrontEnd.h"
#include "components/DateTime.h"

// The events m2m-cli reports, in the two forms a script reads: a JSON object (--json, one per
// line) and the environment of an --exec command. Texts are UTF-8; identifiers and numbers of the
// code page are converted.
namespace CliEvents {

// "2026-12-15T18:23:31.250", local time.
std::string IsoTime(TDateTime value);
// The code page's text as UTF-8.
std::string Utf8(const std::string& codePageText);
// A received field in a human line: in UTF-8, its control characters written visibly, so that
// it cannot pass for a line of the program's own.
std::string Shown(const std::string& codePageText);
// UTF-8 text (an argument, a command's output) in the code page; characters the code page does
// not hold become "?". complete says whether every character was kept; invalid UTF-8 is taken as
// bytes of the code page, as they are.
std::string CodePageText(const std::string& utf8, bool* complete = nullptr);

nlohmann::json MessageJson(const TM2MIncomingMessage& message);
nlohmann::json ReportJson(const TM2MStatusReport& report);
// The fields as M2M_* environment variables; the text goes to standard input.
std::map<std::string, std::string> MessageEnvironment(const TM2MIncomingMessage& message);
std::map<std::string, std::string> ReportEnvironment(const TM2MStatusReport& report);

// One line: the object without line breaks (a text's own are escaped), invalid UTF-8 replaced.
std::string Line(const nlohmann::json& event);

}  // namespace CliEvents
