/*
 * Checks the settings file before the program connects and sorts problems into two kinds. What
 * makes a run impossible raises ESettingsError at the first finding; a malformed number is
 * collected as a warning, and the run goes on. The checks go from the file to its section to
 * single values, so each message can assume that the earlier ones passed. In and SectionList
 * supply the parts of the messages that say where to look.
 */
#include "cli/SettingsCheck.h"

#include "app/core/ClientSettings.h"
#include "components/CodePage.h"
#include "components/Convert.h"
#include "engine/QuandorM2M.h"
#include "transport/TransportSettings.h"

namespace {

// The client's parameters read as numbers (by the common rule, the default for anything else).
const char* const kNumberParams[] = {"AUTH_METHOD",
                                     "SSL_METHOD",
                                     "SSL_VERIFY_MODE",
                                     "SSL_VERIFY_DEPTH",
                                     "GET_REQUEST_TIMEOUT",
                                     "POST_REQUEST_TIMEOUT",
                                     "CONNECT_TIMEOUT",
                                     "CRAM_ALG",
                                     "CRAM_CHALLENGE_EXPIRATION"};

std::string In(const TProjectSettings& settings, const char* section) {
  return " in [" + std::string(section) + "] of \"" + settings.FileName() + "\"";
}

// Sections A and B give "[A], [B]"; a file without sections gives "none", so that the message does
// not end in nothing.
std::string SectionList(const TProjectSettings& settings) {
  std::string list;
  for (const std::string& name : settings.SectionNames()) list += (list.empty() ? "[" : ", [") + name + "]";
  return list.empty() ? "none" : list;
}

}  // namespace

// Besides checking, this selects the code page, so it has to run before the command line's texts
// are converted. Warnings are returned only when nothing was raised.
std::vector<std::string> CheckCliSettings(const TProjectSettings& settings) {
  using namespace ClientSettings;
  const std::string file = "\"" + settings.FileName() + "\"";
  if (!settings.Exists()) throw ESettingsError("The settings file " + file + " does not exist");
  TStringList params;
  settings.ReadSectionLines(kParamsSection, params);
  if (params.empty())
    throw ESettingsError(
        "The settings file " + file + " has no section [" + std::string(kParamsSection) +
        "] with the client's parameters (HOST, SENDER_SESSION_MAX, AUTH_CLIENT_ID, ...); its "
        "sections: " +
        SectionList(settings));
  const std::string host = settings.ReadText(kParamsSection, "HOST", "");
  std::string hostName;
  int32_t port = 0;
  // Tested before the parsing so that a missing or blank HOST is reported as missing, not as a
  // malformed name. hostName and port below serve only this check.
  if (TrimSpaces(host).empty()) throw ESettingsError("HOST is missing" + In(settings, kParamsSection));
  if (!ParseHostPort(host, hostName, port))
    throw ESettingsError("HOST=" + host + In(settings, kParamsSection) +
                         " is not a host name with an optional :port (a whole number)");
  if (!SenderSessionCountUsable(settings.ReadText(kParamsSection, "SENDER_SESSION_MAX", "")))
    throw ESettingsError("SENDER_SESSION_MAX" + In(settings, kParamsSection) +
                         " is missing or not a number of sessions from 1 up");

  // Chosen now, so that the texts of the arguments can be converted before anything is sent.
  const std::string codePage = Read(settings, CodePage);
  // An empty CodePage skips the selection and is no error.
  if (!codePage.empty() && !SetCodePage(codePage))
    throw ESettingsError("CodePage=" + codePage + In(settings, kSection) +
                         " is not a single-byte code page that the system knows");

  std::vector<std::string> warnings;
  // Only receives the parsed values; the checks below use whether the parsing succeeded, never the
  // number.
  int32_t number;
  for (const char* key : kNumberParams) {
    const std::string value = settings.ReadText(kParamsSection, key, "");
    // An empty value means the key is absent or blank and passes silently.
    if (!value.empty() && !TryStrToInt(value, number))
      warnings.push_back(std::string(key) + "=" + value + In(settings, kParamsSection) +
                         " is not a number: its default is taken");
  }
  // These keys belong to the program's own section and are tested with TryReadSettingsNumber
  // instead of TryStrToInt, so a key moved between the two lists is judged by another function. A
  // new numeric setting gets its warning only once it is listed here.
  for (const TNumberKey& key : {ReconnectTimeout, InquireLinkTimeout, ReceiverTimeout, LogMaxSize,
                                LogRotateCount, AutoReplyMaxPerNumber, AutoReplyWindowMinutes}) {
    const std::string value = settings.ReadText(kSection, key.Name, "");
    if (!value.empty() && !TryReadSettingsNumber(value, number))
      warnings.push_back(std::string(key.Name) + "=" + value + In(settings, kSection) +
                         " is not a number: its default is taken");
  }
  return warnings;
}
