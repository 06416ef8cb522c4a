#include "cli/CliOptions.h"

#include <cmath>
#include <cstdlib>

#include "app/core/MessageText.h"
#include "components/Convert.h"
#include "message/SMSSubmit.h"

namespace {

// The values of the switches; the settings switch, "-I:" or "/I:", is not one of ours.
class TArguments {
 public:
  explicit TArguments(const std::vector<std::string>& args) : Args(args) {}
  bool Done() const { return Position >= Args.size(); }
  const std::string& Next() { return Args[Position++]; }
  std::string Value(const std::string& option) {
    if (Done()) throw EUsageError("option " + option + " needs a value");
    return Next();
  }

 private:
  const std::vector<std::string>& Args;
  size_t Position = 0;
};

bool IsSettingsSwitch(const std::string& arg) {
  return arg.size() >= 3 && (arg[0] == '-' || arg[0] == '/') && (arg[1] == 'I' || arg[1] == 'i') &&
         arg[2] == ':';
}

int Integer(const std::string& option, const std::string& text, int low, int high) {
  int32_t value;
  if (!TryStrToInt(text, value) || value < low || value > high)
    throw EUsageError("option " + option + " takes a whole number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ", not \"" + text + "\"");
  return value;
}

double Seconds(const std::string& option, const std::string& text, bool positive) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0 || (positive && value == 0) ||
      value > 1e7)
    throw EUsageError("option " + option + " takes a" + (positive ? " positive" : "") + " number, not \"" +
                      text + "\"");
  return value;
}

int IndexOf(const std::string& option, const std::string& name, const char* const* names, int count) {
  for (int i = 0; i < count; ++i)
    if (name == names[i]) return i;
  std::string list;
  for (int i = 0; i < count; ++i) list += std::string(i ? ", " : "") + names[i];
  throw EUsageError("option " + option + " takes one of " + list + ", not \"" + name + "\"");
}

// The recipients as the message model writes them: items separated by ";", trimmed, empty ones
// skipped; each must be a phone number, digits with an optional leading "+".
void CheckCliRecipients(const std::string& recipients) {
  if (ListItems(recipients, ';').empty()) throw EUsageError("option --to needs the recipients' numbers");
  const std::string bad = BadRecipient(recipients);
  if (!bad.empty())
    throw EUsageError(
        "option --to takes phone numbers (digits, a leading + allowed) separated by \";\", not \"" + bad +
        "\"");
}

}  // namespace

TCliOptions ParseCliOptions(const std::vector<std::string>& args) {
  TCliOptions o;
  TArguments a(args);
  bool text = false, hex = false;
  while (!a.Done()) {
    const std::string arg = a.Next();
    if (IsSettingsSwitch(arg)) continue;
    if (arg == "--help" || arg == "-h") {
      o.Help = true;
    } else if (arg == "--verbose" || arg == "-v") {
      o.Verbose = true;
    } else if (o.Command == TCliCommand::None && !arg.empty() && arg[0] != '-') {
      o.Command = CliCommandNamed(arg);
      if (o.Command == TCliCommand::None) throw EUsageError("unknown command \"" + arg + "\"");
    } else if (o.Command == TCliCommand::Listen && arg == "--seconds") {
      o.Seconds = Seconds(arg, a.Value(arg), true);
    } else if (o.Command == TCliCommand::Listen && arg == "--auto-reply") {
      const std::string value = a.Value(arg);
      const size_t equals = value.find('=');
      if (equals == std::string::npos)
        throw EUsageError("option --auto-reply takes KEYWORD=REPLY, not \"" + value + "\"");
      o.AutoReply = true;
      o.KeyWord = UpperText(value.substr(0, equals));
      o.ReplyText = value.substr(equals + 1);
    } else if (o.Command == TCliCommand::Send && arg == "--to") {
      o.Input.MSISDN = a.Value(arg);
    } else if (o.Command == TCliCommand::Send && arg == "--text") {
      o.Input.Message = a.Value(arg);
      text = true;
    } else if (o.Command == TCliCommand::Send && arg == "--hex") {
      o.Input.Message = a.Value(arg);
      for (char c : o.Input.Message)
        if (HexDigitValue(static_cast<unsigned char>(c)) < 0)
          throw EUsageError("option --hex takes hexadecimal digits, not \"" + o.Input.Message + "\"");
      hex = true;
      o.Input.Binary = true;
    } else if (o.Command == TCliCommand::Send && arg == "--udhi") {
      o.Input.UDHI = true;
    } else if (o.Command == TCliCommand::Send && arg == "--suffix") {
      o.Input.Suffix = a.Value(arg);
    } else if (o.Command == TCliCommand::Send && arg == "--display-immediately") {
      o.Input.DisplayImmediately = true;
    } else if (o.Command == TCliCommand::Send && arg == "--count") {
      o.Input.Copies = Integer(arg, a.Value(arg), 1, 999);
    } else if (o.Command == TCliCommand::Send && arg == "--rate") {
      o.Rate = Seconds(arg, a.Value(arg), true);
    } else if (o.Command == TCliCommand::Send && arg == "--vp") {
      const char* names[13];
      for (int i = 0; i < 13; ++i) names[i] = ValidityPeriods[i].Name;
      o.Input.ValidityPeriod = IndexOf(arg, a.Value(arg), names, 13);
    } else if (o.Command == TCliCommand::Send && arg == "--reports") {
      o.Input.ReportRequest = IndexOf(arg, a.Value(arg), SMSReportRequestNames, 5);
    } else if (o.Command == TCliCommand::Send && arg == "--pid") {
      o.Input.PID = Integer(arg, a.Value(arg), 0, 255);
    } else if (o.Command == TCliCommand::Send && arg == "--billing") {
      o.Input.Billing = a.Value(arg);
    } else if (o.Command == TCliCommand::Send && arg == "--reply-path") {
      o.Input.ReplyPath = true;
    } else if (o.Command == TCliCommand::Send && arg == "--wait-reports") {
      o.WaitReports = Seconds(arg, a.Value(arg), true);
    } else if (o.Command == TCliCommand::Send && arg == "--wait-incoming") {
      o.WaitIncoming = Integer(arg, a.Value(arg), 1, 1000000);
    } else if (o.Command == TCliCommand::Ping && arg == "--to") {
      o.PingTo = a.Value(arg);
    } else if (o.Command == TCliCommand::Ping && arg == "--timeout") {
      o.Timeout = Seconds(arg, a.Value(arg), true);
    } else {
      throw EUsageError("unknown option \"" + arg + "\"" +
                        (o.Command == TCliCommand::None ? "" : " for this command"));
    }
  }
  if (o.Help) return o;
  if (o.Command == TCliCommand::None) throw EUsageError("no command: listen, send or ping");
  if (o.Command == TCliCommand::Send) {
    CheckCliRecipients(o.Input.MSISDN);
    if (text == hex) throw EUsageError("give one of --text and --hex");
    if (o.Input.UDHI && !hex) throw EUsageError("option --udhi goes with --hex");
    if (o.Input.DisplayImmediately && hex) throw EUsageError("option --display-immediately goes with --text");
    const size_t limit = hex ? 280 : 160;
    if (o.Input.Message.size() > limit)
      throw EUsageError("the message is longer than " + std::to_string(hex ? 140 : 160) +
                        (hex ? " octets" : " characters"));
    if (o.WaitIncoming > 0 && o.WaitReports == 0)
      throw EUsageError("option --wait-incoming goes with --wait-reports");
  }
  return o;
}

TCliCommand CliCommandNamed(const std::string& word) {
  if (word == "listen") return TCliCommand::Listen;
  if (word == "send") return TCliCommand::Send;
  if (word == "ping") return TCliCommand::Ping;
  return TCliCommand::None;
}

std::string CliUsage(TCliCommand command) {
  switch (command) {
    case TCliCommand::Listen:
      return "usage: m2m-cli [-I:FILE] listen [--seconds N] [--auto-reply KEYWORD=REPLY] [--verbose]\n"
             "  Connects, prints every incoming message, supervises the link and reconnects, until\n"
             "  SIGINT or SIGTERM or N seconds; then closes and saves the settings.\n"
             "  --auto-reply  answer an incoming message whose whole text is KEYWORD (any case) with REPLY\n";
    case TCliCommand::Send:
      return "usage: m2m-cli [-I:FILE] send --to NUMBERS (--text TEXT | --hex HEX [--udhi])\n"
             "         [--suffix S] [--display-immediately] [--count N] [--rate PER_SECOND]\n"
             "         [--vp NAME] [--reports NAME] [--pid N] [--billing TEXT] [--reply-path]\n"
             "         [--wait-reports SECONDS [--wait-incoming N]] [--verbose]\n"
             "  Sends N copies (1 to 999) to the phone numbers (several separated by \";\").\n"
             "  --vp       default, immediate, 5min, 15min, 30min, 1hour, 6hours, 12hours, 1day,\n"
             "             2days, 4days, 7days, max\n"
             "  --reports  none, failures, init, boundary, all\n"
             "  --wait-reports  stay until every copy has a final report for every recipient (or the\n"
             "             time is up) and print each copy's last status\n"
             "  --wait-incoming  stay also until N incoming messages have arrived\n";
    case TCliCommand::Ping:
      return "usage: m2m-cli [-I:FILE] ping [--to CLIENT_ID] [--timeout SECONDS] [--verbose]\n"
             "  Sends one ping (to the gateway, or to CLIENT_ID) and prints the answer with its\n"
             "  round-trip time.\n";
    case TCliCommand::None:
      break;
  }
  return "usage: m2m-cli [-I:FILE] (listen | send | ping) [OPTIONS]   (COMMAND --help for its options)\n"
         "  The settings file is m2m-client.ini beside the program, or in $XDG_CONFIG_HOME/m2m-client/\n"
         "  (~/.config/m2m-client/) where the program's folder is not writable; -I:FILE names another.\n"
         "  The application log goes to standard output, the client log (--verbose) to standard error.\n"
         "  Exit status: 0 done, 1 the job failed, 2 bad usage.\n";
}
