/*
 * Turns the command line into one TCliOptions by way of a table of rules. ParseCliOptions walks
 * the arguments once: a plain word sets the command, an option is looked up among the rules for
 * that command, and the rule found checks and stores the value. Checks that span several options
 * come after the walk, since the options after the command may stand in any order.
 * ConvertCliTextsToCodePage and CheckCliText belong to a later step, once the settings have chosen
 * the code page. Input that cannot be used raises EUsageError.
 */
#include "cli/CliOptions.h"

#include <cmath>
#include <cstdlib>
#include <set>

#include "app/core/MessageText.h"
#include "cli/CliEvents.h"
#include "components/CodePage.h"
#include "components/Convert.h"
#include "message/SMSSubmit.h"

namespace {

// A bare "-I:" without a file name counts too, while "-I" without the colon does not and ends as
// an unknown option. The "/I:" form has to be recognised here, because "/" does not mark an option
// and the word would be taken for the command.
bool IsSettingsSwitch(const std::string& arg) {
  return arg.size() >= 3 && (arg[0] == '-' || arg[0] == '/') && (arg[1] == 'I' || arg[1] == 'i') &&
         arg[2] == ':';
}

int Integer(const std::string& option, const std::string& text, int low, int high) {
  int32_t value;
  // Both bounds are allowed values: with 1 to 999, "999" passes and "0" is refused. The range is
  // tested only after the conversion succeeded, so value is not read unset.
  if (!TryStrToInt(text, value) || value < low || value > high)
    throw EUsageError("option " + option + " takes a whole number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ", not \"" + text + "\"");
  return value;
}

// Reads a number with an optional fraction; --rate uses it as well, so the result is not always a
// time. strtod also takes exponents, so "1.5e1" gives 15, and it follows the decimal point of the
// C locale.
double Seconds(const std::string& option, const std::string& text, bool positive) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Empty text needs its own test, since strtod would leave end on the terminator and return 0.
  // The test of *end refuses "5s", which stops at the "s", and isfinite refuses "inf" and "nan",
  // which strtod accepts.
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0 || (positive && value == 0) ||
      value > 1e7)
    throw EUsageError("option " + option + " takes a" + (positive ? " positive" : "") + " number, not \"" +
                      text + "\"");
  return value;
}

// Returns the position of the name, and that position is what the options store, so the order of
// the names is part of the meaning. The comparison is exact, case included; names must hold at
// least count entries.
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
  // Catches a send command without --to as well, because the numbers are then still empty, and a
  // value such as ";;", which has no items.
  if (ListItems(recipients, ';').empty()) throw EUsageError("option --to needs the recipients' numbers");
  const std::string bad = BadRecipient(recipients);
  if (!bad.empty())
    throw EUsageError(
        "option --to takes phone numbers (digits, a leading + allowed) separated by \";\", not \"" + bad +
        "\"");
}

// The octets of a message in hexadecimal: pairs of digits, at least one.
void CheckHex(const std::string& hex) {
  if (hex.empty()) throw EUsageError("option --hex needs the message's octets in hexadecimal");
  // The digits are checked before the count: "0G1" is refused for its "G", "0A1" for its three
  // digits. The cast keeps bytes above 127 from reaching HexDigitValue as negative numbers.
  for (char c : hex)
    if (HexDigitValue(static_cast<unsigned char>(c)) < 0)
      throw EUsageError("option --hex takes hexadecimal digits, not \"" + hex + "\"");
  if (hex.size() % 2 != 0)
    throw EUsageError("option --hex takes two digits per octet, not the odd count in \"" + hex + "\"");
}

// One option of a command: its name, whether it takes a value, and what it sets.
struct TOptionRule {
  TCliCommand Command;  // None: every command
  const char* Name;
  const char* Short;  // or nullptr
  bool TakesValue;
  // A plain function pointer, so the lambdas of the table must not capture anything. name is the
  // long form of the option even when the short one was typed; it serves the error messages.
  void (*Apply)(TCliOptions& o, const std::string& name, const std::string& value);
};

using C = TCliCommand;
// A rule belongs to one command or to all of them, so an option shared by some commands has a row
// for each. The rows may differ in effect: --json sets Json for listen, send and ping, but
// HistoryFormat for history. A new option needs a row here and a line in CliUsage.
const TOptionRule kOptionRules[] = {
    {C::None, "--help", "-h", false, [](TCliOptions& o, auto&, auto&) { o.Help = true; }},
    {C::None, "--verbose", "-v", false, [](TCliOptions& o, auto&, auto&) { o.Verbose = true; }},
    {C::Listen, "--json", nullptr, false, [](TCliOptions& o, auto&, auto&) { o.Json = true; }},
    {C::Send, "--json", nullptr, false, [](TCliOptions& o, auto&, auto&) { o.Json = true; }},
    {C::Ping, "--json", nullptr, false, [](TCliOptions& o, auto&, auto&) { o.Json = true; }},
    {C::Listen, "--seconds", nullptr, true,
     [](TCliOptions& o, auto& n, auto& v) { o.Seconds = Seconds(n, v, true); }},
    {C::Listen, "--auto-reply", nullptr, true,
     [](TCliOptions& o, auto&, auto& v) {
       const size_t equals = v.find('=');
       // The first "=" divides the value, so "A=b=c" gives the keyword "A" and the reply "b=c". An
       // empty keyword is refused; an empty reply, as in "HELP=", is accepted.
       if (equals == std::string::npos || equals == 0)
         throw EUsageError("option --auto-reply takes KEYWORD=REPLY, not \"" + v + "\"");
       o.AutoReply = true;
       // Kept in upper case for the match in any case that the help promises.
       o.KeyWord = UpperText(v.substr(0, equals));
       o.ReplyText = v.substr(equals + 1);
     }},
    {C::Listen, "--exec", nullptr, true,
     [](TCliOptions& o, auto&, auto& v) {
       // A blank command would do nothing in the shell and end with status 0, which TExecHook
       // takes as success. Only the test trims; the command is stored as typed.
       if (TrimSpaces(v).empty()) throw EUsageError("option --exec needs a command");
       o.Exec = v;
     }},
    {C::Listen, "--exec-timeout", nullptr, true,
     [](TCliOptions& o, auto& n, auto& v) { o.ExecTimeout = Seconds(n, v, true); }},
    {C::Send, "--to", nullptr, true, [](TCliOptions& o, auto&, auto& v) { o.Input.MSISDN = v; }},
    {C::Send, "--text", nullptr, true,
     [](TCliOptions& o, auto&, auto& v) {
       if (v.empty()) throw EUsageError("option --text needs a text");
       o.Input.Message = v;
     }},
    {C::Send, "--hex", nullptr, true,
     [](TCliOptions& o, auto&, auto& v) {
       CheckHex(v);
       // The digits are stored, not the octets they stand for, so Message has two characters per
       // octet. --text fills the same field, which is why CheckSend refuses the two together.
       o.Input.Message = v;
       o.Input.Binary = true;
     }},
    {C::Send, "--udhi", nullptr, false, [](TCliOptions& o, auto&, auto&) { o.Input.UDHI = true; }},
    {C::Send, "--suffix", nullptr, true, [](TCliOptions& o, auto&, auto& v) { o.Input.Suffix = v; }},
    {C::Send, "--unicode", nullptr, false, [](TCliOptions& o, auto&, auto&) { o.Input.Unicode = true; }},
    {C::Send, "--display-immediately", nullptr, false,
     [](TCliOptions& o, auto&, auto&) { o.Input.DisplayImmediately = true; }},
    {C::Send, "--count", nullptr, true,
     [](TCliOptions& o, auto& n, auto& v) { o.Input.Copies = Integer(n, v, 1, 999); }},
    {C::Send, "--rate", nullptr, true,
     [](TCliOptions& o, auto& n, auto& v) { o.Rate = Seconds(n, v, true); }},
    {C::Send, "--vp", nullptr, true,
     [](TCliOptions& o, auto& n, auto& v) {
       // IndexOf wants a plain array of names, so they are gathered from the records first. The 13
       // must not exceed the number of entries in ValidityPeriods.
       const char* names[13];
       for (int i = 0; i < 13; ++i) names[i] = ValidityPeriods[i].Name;
       o.Input.ValidityPeriod = IndexOf(n, v, names, 13);
     }},
    {C::Send, "--reports", nullptr, true,
     [](TCliOptions& o, auto& n, auto& v) {
       // Index 0 has a special role: CheckSend reads it as no reports asked for.
       o.Input.ReportRequest = IndexOf(n, v, SMSReportRequestNames, 5);
     }},
    {C::Send, "--pid", nullptr, true,
     [](TCliOptions& o, auto& n, auto& v) { o.Input.PID = Integer(n, v, 0, 255); }},
    {C::Send, "--billing", nullptr, true, [](TCliOptions& o, auto&, auto& v) { o.Input.Billing = v; }},
    {C::Send, "--reply-path", nullptr, false, [](TCliOptions& o, auto&, auto&) { o.Input.ReplyPath = true; }},
    {C::Send, "--wait-reports", nullptr, true,
     [](TCliOptions& o, auto& n, auto& v) { o.WaitReports = Seconds(n, v, true); }},
    {C::Send, "--wait-incoming", nullptr, true,
     [](TCliOptions& o, auto& n, auto& v) { o.WaitIncoming = Integer(n, v, 1, 1000000); }},
    {C::Ping, "--to", nullptr, true, [](TCliOptions& o, auto&, auto& v) { o.PingTo = v; }},
    {C::History, "--since", nullptr, true,
     [](TCliOptions& o, auto&, auto& v) {
       // The current time is passed in as the point from which a span such as "12h" counts back.
       if (!CliHistory::ParseSince(v, TM2MMessageStore::NowMs(), o.History.SinceMs))
         throw EUsageError(
             "option --since takes a local time (2026-12-15, 2026-12-15T08:30) or a span back "
             "(30m, 12h, 7d), not \"" +
             v + "\"");
     }},
    {C::History, "--in", nullptr, false, [](TCliOptions& o, auto&, auto&) { o.History.Outgoing = false; }},
    {C::History, "--out", nullptr, false, [](TCliOptions& o, auto&, auto&) { o.History.Incoming = false; }},
    {C::History, "--json", nullptr, false,
     [](TCliOptions& o, auto&, auto&) { o.HistoryFormat = CliHistory::TFormat::Json; }},
    {C::History, "--csv", nullptr, false,
     [](TCliOptions& o, auto&, auto&) { o.HistoryFormat = CliHistory::TFormat::Csv; }},
    {C::History, "--limit", nullptr, true,
     [](TCliOptions& o, auto& n, auto& v) { o.History.Limit = Integer(n, v, 1, 100000000); }},
    {C::History, "--search", nullptr, true, [](TCliOptions& o, auto&, auto& v) { o.History.Search = v; }},
    {C::Ping, "--timeout", nullptr, true,
     [](TCliOptions& o, auto& n, auto& v) { o.Timeout = Seconds(n, v, true); }},
};

// While no command is known, only the rules for every command match. So "-v send" works, but "--to
// 999 send" fails with an unknown option: the command has to come before its own options. The
// pointer returned leads into the static table and stays valid.
const TOptionRule* RuleFor(TCliCommand command, const std::string& name) {
  for (const TOptionRule& rule : kOptionRules)
    if ((rule.Command == TCliCommand::None || rule.Command == command) &&
        (name == rule.Name || (rule.Short && name == rule.Short)))
      return &rule;
  return nullptr;
}

// The checks of a whole send command, once every option is read.
void CheckSend(const TCliOptions& o, bool text, bool hex) {
  CheckCliRecipients(o.Input.MSISDN);
  // text and hex say whether the options were given, not what they hold. They are equal when both
  // or neither were given, so this one test covers the two mistakes.
  if (text == hex) throw EUsageError("give one of --text and --hex");
  if (o.Input.UDHI && !hex) throw EUsageError("option --udhi goes with --hex");
  if (o.Input.DisplayImmediately && hex) throw EUsageError("option --display-immediately goes with --text");
  if (o.Input.Unicode && hex) throw EUsageError("option --unicode goes with --text");
  // Message holds hexadecimal digits here, and CheckHex has made their count even: 280 digits are
  // 140 octets and pass, 282 are refused.
  if (hex && o.Input.Message.size() > 280) throw EUsageError("the message is longer than 140 octets");
  // The text's form and length depend on the code page: checked with the settings (CheckCliText).
  if (o.WaitIncoming > 0 && o.WaitReports == 0)
    throw EUsageError("option --wait-incoming goes with --wait-reports");
  if (o.WaitReports > 0 && o.Input.ReportRequest == 0)
    throw EUsageError(
        "option --wait-reports needs --reports failures, init, boundary or all: with none the gateway "
        "sends no report to wait for");
}

}  // namespace

// For "send --to=999 --text Hi" the word sets the command, "--to=999" is split at its "=", and
// "--text" takes "Hi" and moves the index past it. CheckSend then sees the complete set. given
// holds the long names, so "-h" and "--help" count as the same option.
TCliOptions ParseCliOptions(const std::vector<std::string>& args) {
  TCliOptions o;
  std::set<std::string> given;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is a plain word, not an option, and so fails as an unknown command.
    const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    // Has to come before the lookups below, which would refuse the switch. An option's value is
    // taken further down without passing here, so in "--text -I:x" the "-I:x" is the text.
    if (!optionsEnded && IsSettingsSwitch(arg)) continue;
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!isOption) {
      // The command is the only plain word allowed; after "--" this also holds for words that
      // begin with "-".
      if (o.Command != TCliCommand::None) throw EUsageError("unexpected argument \"" + arg + "\"");
      o.Command = CliCommandNamed(arg);
      if (o.Command == TCliCommand::None) throw EUsageError("unknown command \"" + arg + "\"");
      continue;
    }
    // "--name=value" or "--name value".
    const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    // Without "=" the position is npos and substr yields the whole argument. Short options are not
    // split, so "-h=1" is looked up whole and is unknown.
    const std::string name = arg.substr(0, equals);
    const TOptionRule* rule = RuleFor(o.Command, name);
    if (rule == nullptr)
      throw EUsageError("unknown option \"" + name + "\"" +
                        (o.Command == TCliCommand::None ? "" : " for this command"));
    if (!given.insert(rule->Name).second)
      throw EUsageError(std::string("option ") + rule->Name + " is given twice");
    std::string value;
    if (rule->TakesValue) {
      // The next argument is taken whatever it looks like, so "--text -5" sends "-5". The form
      // "--name=" passes an empty value, which the rule itself must refuse where it matters.
      if (equals != std::string::npos)
        value = arg.substr(equals + 1);
      else if (i + 1 < args.size())
        value = args[++i];
      else
        throw EUsageError(std::string("option ") + rule->Name + " needs a value");
    } else if (equals != std::string::npos) {
      throw EUsageError(std::string("option ") + rule->Name + " takes no value");
    }
    rule->Apply(o, rule->Name, value);
  }
  // Leaves before the checks of the whole command, so "send --help" needs no --to. Mistakes met
  // during the walk have already been raised. The command may still be None here, which asks for
  // the general help.
  if (o.Help) return o;
  if (o.Command == TCliCommand::None) throw EUsageError("no command: listen, send, ping or history");
  if (o.Command == TCliCommand::Send) CheckSend(o, given.count("--text") > 0, given.count("--hex") > 0);
  // --in switches the sent rows off and --out the received ones, so both together would ask for
  // nothing.
  if (given.count("--in") > 0 && given.count("--out") > 0) throw EUsageError("give one of --in and --out");
  // Both write HistoryFormat, and without this check the later one would win silently.
  if (given.count("--json") > 0 && given.count("--csv") > 0)
    throw EUsageError("give one of --json and --csv");
  return o;
}

// To be called once: afterwards the two texts are no longer UTF-8, and a second call would read
// them as if they were.
void ConvertCliTextsToCodePage(TCliOptions& o) {
  const auto convert = [](std::string& text, const char* option) {
    bool complete = true;
    const std::string converted = CliEvents::CodePageText(text, &complete);
    if (!complete)
      throw EUsageError(std::string("option ") + option + " has characters that the code page " +
                        CodePageName() + " cannot hold: \"" + text + "\"");
    // Replaced only after the check, so a text that cannot be held stays unchanged and the message
    // can quote it as typed.
    text = converted;
  };
  // The message, the keyword and the reply stay UTF-8: what the code page cannot hold goes as
  // Unicode.
  convert(o.Input.Suffix, "--suffix");
  convert(o.Input.Billing, "--billing");
}

// Meant for a message given with --text; after --hex the field holds digits, which would be
// counted here as characters.
TSmsPlan CheckCliText(const TCliOptions& o, int maxParts) {
  std::u16string text;
  if (!TryUtf8ToWide(o.Input.Message, text)) throw EUsageError("option --text is not valid UTF-8");
  const TSmsPlan plan = PlanSmsText(text, o.Input.Unicode);
  // The limit itself is allowed: with maxParts 3, a plan of 3 parts passes and one of 4 is
  // refused.
  if (static_cast<int>(plan.Parts) > maxParts)
    throw EUsageError("the message takes " + std::to_string(plan.Parts) + " SMS (" + SmsPlanText(plan) +
                      "), more than the " + std::to_string(maxParts) + " parts of LongMessage.MaxParts");
  return plan;
}

// The match is exact, so "Send" gives None, which ParseCliOptions reports as an unknown command.
TCliCommand CliCommandNamed(const std::string& word) {
  if (word == "listen") return TCliCommand::Listen;
  if (word == "send") return TCliCommand::Send;
  if (word == "ping") return TCliCommand::Ping;
  if (word == "history") return TCliCommand::History;
  return TCliCommand::None;
}

// The texts repeat facts kept elsewhere, which have to change together: the range of --count in
// the option table, the defaults of 30 s and 10 s in TCliOptions, and the names that --vp and
// --reports accept.
std::string CliUsage(TCliCommand command) {
  switch (command) {
    case TCliCommand::Listen:
      return "usage: m2m-cli [-I:FILE] listen [--seconds N] [--auto-reply KEYWORD=REPLY]\n"
             "         [--exec COMMAND [--exec-timeout SECONDS]] [--json] [--verbose]\n"
             "  Connects, prints every incoming message and status report, supervises the link and\n"
             "  reconnects, until SIGINT or SIGTERM or N seconds. The settings file is not written.\n"
             "  --auto-reply  answer an incoming message whose whole text is KEYWORD (any case) with REPLY\n"
             "  --exec    run COMMAND (with /bin/sh) for each incoming message and report, one at a time:\n"
             "            the fields in M2M_* environment variables, the text on standard input; what it\n"
             "            prints is sent back to the originator as the reply (default time limit 30 s)\n"
             "  --json    one JSON object per event on standard output, the log on standard error\n";
    case TCliCommand::Send:
      return "usage: m2m-cli [-I:FILE] send --to NUMBERS (--text TEXT [--unicode] | --hex HEX [--udhi])\n"
             "         [--suffix S] [--display-immediately] [--count N] [--rate PER_SECOND]\n"
             "         [--vp NAME] [--reports NAME] [--pid N] [--billing TEXT] [--reply-path]\n"
             "         [--wait-reports SECONDS [--wait-incoming N]] [--json] [--verbose]\n"
             "  Sends N copies (1 to 999) to the phone numbers (several separated by \";\").\n"
             "  --text     160 characters the code page holds; any other text goes as Unicode\n"
             "             (UCS-2, 70 characters; an emoji counts two); --unicode forces Unicode\n"
             "  --vp       default, immediate, 5min, 15min, 30min, 1hour, 6hours, 12hours, 1day,\n"
             "             2days, 4days, 7days, max\n"
             "  --reports  none, failures, init, boundary, all\n"
             "  --wait-reports  stay until every copy and recipient is final for the reports asked\n"
             "             for (or the time is up), print each one's last status and a summary; exit\n"
             "             status 1 when one failed or is still pending (needs --reports other than none)\n"
             "  --wait-incoming  stay also until N incoming messages have arrived\n"
             "  --json     one JSON object per event on standard output, the log on standard error\n";
    case TCliCommand::Ping:
      return "usage: m2m-cli [-I:FILE] ping [--to CLIENT_ID] [--timeout SECONDS] [--json] [--verbose]\n"
             "  Sends one ping (to the gateway, or to CLIENT_ID) and prints the answer with its\n"
             "  round-trip time; the time-out (default 10 s) bounds the whole wait.\n";
    case TCliCommand::History:
      return "usage: m2m-cli [-I:FILE] history [--since TIME] [--in | --out] [--search TEXT] [--limit N]\n"
             "         [--json | --csv]\n"
             "  Prints what the message store keeps, oldest first: messages and reports received, copies\n"
             "  sent. It reads the store while another program uses it.\n"
             "  --since   a local time (2026-12-15, 2026-12-15T08:30) or a span back (30m, 12h, 7d)\n"
             "  --in, --out  only what was received, only what was sent\n"
             "  --search  rows whose numbers or text hold TEXT\n"
             "  --limit   only the newest N rows\n"
             "  --json    one JSON object per row; --csv  comma-separated values with a header line\n";
    case TCliCommand::None:
      break;
  }
  return "usage: m2m-cli [-I:FILE] (listen | send | ping | history) [OPTIONS]   (COMMAND --help for its "
         "options)\n"
         "  The settings file is m2m-client.ini beside the program, or in $XDG_CONFIG_HOME/m2m-client/\n"
         "  (~/.config/m2m-client/) where the program's folder is not writable; -I:FILE names another.\n"
         "  It must exist, and m2m-cli never writes it.\n"
         "  Options take their value as the next argument or after \"=\"; \"--\" ends the options.\n"
         "  The application log goes to standard output (standard error with --json), the client\n"
         "  log (--verbose) to standard error.\n"
         "  Exit status: 0 done, 1 the job failed, 2 bad usage.\n";
}
