#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "app/Composer.h"
#include "cli/History.h"

// A command line that cannot be used; the message names the bad option or value.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TCliCommand { None, Listen, Send, Ping, History };

struct TCliOptions {
  TCliCommand Command = TCliCommand::None;
  bool Help = false;     // --help: the command's help (or the general one)
  bool Verbose = false;  // the client log on the standard error stream
  bool Json = false;     // one JSON object per event on standard output; the log on standard error
  // listen
  double Seconds = 0;  // 0: until a signal
  bool AutoReply = false;
  std::string KeyWord, ReplyText;
  std::string Exec;         // the command run for each incoming message and report; empty none
  double ExecTimeout = 30;  // seconds one run of it may take
  // send
  TComposerInput Input;
  double Rate = 0;         // copies per second; 0: no limit
  double WaitReports = 0;  // seconds to wait for final reports; 0: none
  int WaitIncoming = 0;    // incoming messages to wait for as well
  // ping
  std::string PingTo;
  double Timeout = 10;
  // history
  TM2MMessageStore::THistoryQuery History;
  CliHistory::TFormat HistoryFormat = CliHistory::TFormat::Text;
};

// Reads the arguments after the program's name. The "-I:FILE" / "/I:FILE" switch is left to the
// settings. Options take their value as the next argument or after "=" ("--to=999"); each may be
// given once; "--" ends the options. Raises EUsageError.
TCliOptions ParseCliOptions(const std::vector<std::string>& args);
// The texts of the arguments (UTF-8) that go in the code page, which the settings have chosen by
// now: the suffix and the billing text.
// Raises EUsageError naming the option when the code page cannot hold a character.
void ConvertCliTextsToCodePage(TCliOptions& options);
// The form of a send command's text under the code page chosen (Unicode when the code page cannot
// hold it or --unicode asks); raises EUsageError for a text that is not UTF-8 or takes more than
// maxParts SMS.
TSmsPlan CheckCliText(const TCliOptions& options, int maxParts);
// The command a word names ("listen", "send", "ping", "history"), else None.
TCliCommand CliCommandNamed(const std::string& word);
// The help of a command, or the general one for None.
std::string CliUsage(TCliCommand command);
