/*
 * Turns incoming messages and status reports into the two forms a consumer outside the program can
 * read: JSON objects, which Line serializes to one line each, and maps of M2M_ environment
 * variables. Both forms take their times from IsoTime and pass ids and addresses through Utf8, so
 * the same event reads alike in either. CodePageText goes the opposite way, from UTF-8 to the code
 * page.
 */
#include "cli/CliEvents.h"

#include <cstdio>

#include "app/core/MessageText.h"
#include "components/CodePage.h"
#include "components/Convert.h"
#include "components/VisibleText.h"

namespace CliEvents {

// Writes local fields without a zone suffix, for example 2004-12-14T09:05:07.123; those 23
// characters and the terminator fit the 32-byte buffer.
std::string IsoTime(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second, p.Millisecond);
  return text;
}

std::string Utf8(const std::string& codePageText) {
  return WideToUtf8(CodePageToWide(codePageText));
}

std::string Shown(const std::string& codePageText) {
  return VisibleLine(Utf8(codePageText));
}

// Input that is not valid UTF-8 comes back unchanged and counts as complete. The caller may pass
// null for complete.
std::string CodePageText(const std::string& utf8, bool* complete) {
  std::u16string wide;
  if (!TryUtf8ToWide(utf8, wide)) {
    if (complete) *complete = true;
    return utf8;
  }
  // A character the code page lacks does not survive the round trip, so the comparison fails; the
  // converted text is still returned, and only this flag tells of the loss.
  if (complete) *complete = WideThroughCodePage(wide) == wide;
  return WideToCodePage(wide);
}

namespace {

// The message's content: its text, or its octets in hexadecimal for data.
std::pair<const char*, std::string> Content(const TM2MIncomingMessage& message) {
  if (message.Binary) return {"hex", TextToHex(message.Data)};
  return {"text", message.Text};
}

}  // namespace

nlohmann::json MessageJson(const TM2MIncomingMessage& message) {
  nlohmann::json event = {{"event", "message"},
                          {"received", IsoTime(message.Received)},
                          {"id", Utf8(message.Id)},
                          {"originator", Utf8(message.Originator)},
                          {"recipient", Utf8(message.Recipient)},
                          {"dcs", message.DCS},
                          {"pid", message.PID},
                          {"udhi", message.UDHI},
                          {"binary", message.Binary},
                          {"stamp", IsoTime(message.Stamp)}};
  // The key depends on the content, so an event carries either "text" or "hex", never both.
  const auto [key, content] = Content(message);
  event[key] = content;
  // Both keys are absent when Parts is 0, so readers must not expect them.
  if (message.Parts > 0) {
    event["parts"] = message.Parts;
    event["incomplete"] = message.Incomplete;
  }
  return event;
}

nlohmann::json ReportJson(const TM2MStatusReport& report) {
  return {{"event", "report"},
          {"received", IsoTime(report.Received)},
          {"id", Utf8(report.Id)},
          {"copy", Utf8(report.CopyId)},
          {"recipient", Utf8(report.Recipient)},
          {"status", report.Status},
          {"text", report.Text},
          {"tracked", report.Tracked}};
}

std::map<std::string, std::string> MessageEnvironment(const TM2MIncomingMessage& message) {
  std::map<std::string, std::string> environment = {{"M2M_EVENT", "message"},
                                                    {"M2M_RECEIVED", IsoTime(message.Received)},
                                                    {"M2M_ID", Utf8(message.Id)},
                                                    {"M2M_ORIGINATOR", Utf8(message.Originator)},
                                                    {"M2M_RECIPIENT", Utf8(message.Recipient)},
                                                    {"M2M_DCS", std::to_string(message.DCS)},
                                                    {"M2M_PID", std::to_string(message.PID)},
                                                    {"M2M_UDHI", message.UDHI ? "1" : "0"},
                                                    {"M2M_BINARY", message.Binary ? "1" : "0"},
                                                    {"M2M_STAMP", IsoTime(message.Stamp)}};
  // Hexadecimal, because an environment value ends at its first zero byte, which binary data may
  // contain.
  if (message.Binary) environment["M2M_HEX"] = TextToHex(message.Data);
  return environment;
}

std::map<std::string, std::string> ReportEnvironment(const TM2MStatusReport& report) {
  return {{"M2M_EVENT", "report"},
          {"M2M_RECEIVED", IsoTime(report.Received)},
          {"M2M_ID", Utf8(report.Id)},
          {"M2M_COPY", Utf8(report.CopyId)},
          {"M2M_RECIPIENT", Utf8(report.Recipient)},
          {"M2M_STATUS", report.Status}};
}

std::string Line(const nlohmann::json& event) {
  // Indent -1 keeps the object on one line, and line breaks inside strings are escaped, so the
  // final newline ends exactly one event. The replace handler substitutes U+FFFD for invalid
  // UTF-8, where the default would throw.
  return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace CliEvents
