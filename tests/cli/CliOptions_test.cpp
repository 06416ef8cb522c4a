/*
 * Checks the client's command line from typed words to parsed options, and the history command's
 * time argument and output rows. ParseCliOptions returns a filled TCliOptions for good input and
 * raises an error whose text names the option or value for bad input. The tests of good input read
 * single fields; the test of bad input compares whole messages, so a reworded message has to be
 * changed here too. Nothing is sent: parsing and formatting are tried on their own.
 */
#include "cli/CliOptions.h"

#include <gtest/gtest.h>

#include <ctime>

#include "fixtures/ErrorText.h"

TEST(CliOptions, ASendReadsEveryOption) {
  // The arguments come without the program name; the settings switch before the command must not
  // be taken for it.
  const TCliOptions o = ParseCliOptions(
      {"-I:x.ini", "send",    "--to", " +4711 ;222;", "--hex", "4142",         "--udhi",         "--suffix",
       "7",        "--count", "3",    "--rate",       "2.5",   "--vp",         "1hour",          "--reports",
       "all",      "--pid",   "65",   "--billing",    "b",     "--reply-path", "--wait-reports", "5"});
  EXPECT_EQ(o.Command, TCliCommand::Send);
  // Kept as typed; the message model trims the items and skips the empty ones.
  EXPECT_EQ(o.Input.MSISDN, " +4711 ;222;");
  EXPECT_TRUE(o.Input.Binary);
  EXPECT_TRUE(o.Input.UDHI);
  // The digits stay as typed; they are not yet turned into octets.
  EXPECT_EQ(o.Input.Message, "4142");
  EXPECT_EQ(o.Input.Suffix, "7");
  EXPECT_EQ(o.Input.Copies, 3);
  EXPECT_EQ(o.Rate, 2.5);
  // Named choices become their place in the list, counted from 0: 1hour follows default,
  // immediate, 5min, 15min and 30min, so it is 5. In the same way all is 4 in the list of reports.
  EXPECT_EQ(o.Input.ValidityPeriod, 5);
  EXPECT_EQ(o.Input.ReportRequest, 4);
  EXPECT_EQ(o.Input.PID, 65);
  EXPECT_EQ(o.Input.Billing, "b");
  EXPECT_TRUE(o.Input.ReplyPath);
  EXPECT_EQ(o.WaitReports, 5);
  const TCliOptions listen = ParseCliOptions({"listen", "--auto-reply", "hello=Hi back", "--seconds", "2"});
  EXPECT_TRUE(listen.AutoReply);
  // The keyword is put in upper case, while the reply keeps its own.
  EXPECT_EQ(listen.KeyWord, "HELLO");
  EXPECT_EQ(listen.ReplyText, "Hi back");
}

TEST(CliOptions, ValuesAfterAnEqualsSignAndTheEndOfOptions) {
  const TCliOptions o =
      ParseCliOptions({"send", "--to=999", "--text=a=b", "--reports=all", "--wait-reports=5", "--json"});
  EXPECT_EQ(o.Input.MSISDN, "999");
  // Only the first "=" splits the word, so the text keeps its own.
  EXPECT_EQ(o.Input.Message, "a=b");
  EXPECT_EQ(o.Input.ReportRequest, 4);
  EXPECT_EQ(o.WaitReports, 5);
  EXPECT_TRUE(o.Json);
  // A value may begin with "-"; after "--" a word is no option.
  EXPECT_EQ(ParseCliOptions({"send", "--to", "1", "--text", "-x"}).Input.Message, "-x");
  // An option that is not tied to one command may stand before it.
  EXPECT_EQ(ParseCliOptions({"-v", "--", "ping"}).Command, TCliCommand::Ping);
  const TCliOptions listen = ParseCliOptions({"listen", "--exec", "./hook \"$x\"", "--exec-timeout", "2.5"});
  // The command is kept whole, quotes and $ included; nothing is expanded while parsing.
  EXPECT_EQ(listen.Exec, "./hook \"$x\"");
  EXPECT_EQ(listen.ExecTimeout, 2.5);
}

TEST(CliOptions, BadUsageNamesTheOptionOrValue) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each row expects exactly one message, even where more is missing, as in "send --to", so the
  // order of the checks matters. Several rows sit just past a limit: 282 hexadecimal digits are
  // 141 octets, one more than 140, and 256 is one more than the largest pid. "-v" with "--verbose"
  // counts as given twice because both name one option.
  const Case cases[] = {
      {{}, "no command: listen, send, ping or history"},
      {{"history", "--in", "--out"}, "give one of --in and --out"},
      {{"history", "--json", "--csv"}, "give one of --json and --csv"},
      {{"history", "--since", "yesterday"},
       "option --since takes a local time (2026-12-15, 2026-12-15T08:30) or a span back (30m, 12h, 7d), not "
       "\"yesterday\""},
      {{"history", "--limit", "0"}, "option --limit takes a whole number from 1 to 100000000, not \"0\""},
      {{"talk"}, "unknown command \"talk\""},
      {{"send", "--to", "1", "--text", "x", "--count", "0"},
       "option --count takes a whole number from 1 to 999, not \"0\""},
      {{"send", "--to", "1", "--text", "x", "--pid", "256"},
       "option --pid takes a whole number from 0 to 255, not \"256\""},
      {{"send", "--to", "1", "--text", "x", "--vp", "2hours"},
       "option --vp takes one of default, immediate, 5min, 15min, 30min, 1hour, 6hours, 12hours, 1day, "
       "2days, 4days, "
       "7days, max, not \"2hours\""},
      {{"send", "--to", "1", "--text", "x", "--reports", "ALL"},
       "option --reports takes one of none, failures, init, boundary, all, not \"ALL\""},
      {{"send", "--to", "1", "--hex", "4G"}, "option --hex takes hexadecimal digits, not \"4G\""},
      {{"send", "--to", "1"}, "give one of --text and --hex"},
      {{"send", "--to", "  ", "--text", "x"}, "option --to needs the recipients' numbers"},
      {{"send", "--to", " ; ;", "--text", "x"}, "option --to needs the recipients' numbers"},
      {{"send", "--to", "111;12a", "--text", "x"},
       "option --to takes phone numbers (digits, a leading + allowed) separated by \";\", not \"12a\""},
      {{"send", "--to", "+", "--text", "x"},
       "option --to takes phone numbers (digits, a leading + allowed) separated by \";\", not \"+\""},
      {{"send", "--to", "1 2", "--text", "x"},
       "option --to takes phone numbers (digits, a leading + allowed) separated by \";\", not \"1 2\""},
      {{"send", "--to", std::string(21, '1'), "--text", "x"},
       "option --to takes phone numbers (digits, a leading + allowed) separated by \";\", not \"" +
           std::string(21, '1') + "\""},
      {{"send", "--to", "1", "--text", "x", "--udhi"}, "option --udhi goes with --hex"},
      {{"send", "--to", "1", "--hex", std::string(282, 'A')}, "the message is longer than 140 octets"},
      {{"send", "--to", "1", "--hex", "41", "--unicode"}, "option --unicode goes with --text"},
      {{"send", "--to", "1", "--text", "x", "--rate", "-1"},
       "option --rate takes a positive number, not \"-1\""},
      {{"send", "--to"}, "option --to needs a value"},
      {{"ping", "--seconds", "3"}, "unknown option \"--seconds\" for this command"},
      {{"listen", "--auto-reply", "hello"}, "option --auto-reply takes KEYWORD=REPLY, not \"hello\""},
      // The usual conventions.
      {{"send", "--to", "1", "--text", "x", "--to=2"}, "option --to is given twice"},
      {{"send", "--to", "1", "--text", "x", "--text", "x"}, "option --text is given twice"},
      {{"listen", "-v", "--verbose"}, "option --verbose is given twice"},
      {{"send", "--to", "1", "--hex", "414"},
       "option --hex takes two digits per octet, not the odd count in \"414\""},
      {{"send", "--to", "1", "--hex="}, "option --hex needs the message's octets in hexadecimal"},
      {{"send", "--to", "1", "--text", ""}, "option --text needs a text"},
      {{"send", "--to", "1", "--text", "x", "--udhi=1"}, "option --udhi takes no value"},
      {{"send", "--to", "1", "--text", "x", "extra"}, "unexpected argument \"extra\""},
      {{"listen", "--", "--seconds", "2"}, "unexpected argument \"--seconds\""},
      {{"listen", "--exec", " "}, "option --exec needs a command"},
      {{"listen", "--exec-timeout", "0"}, "option --exec-timeout takes a positive number, not \"0\""},
      {{"send", "--to", "1", "--text", "x", "--wait-reports", "5"},
       "option --wait-reports needs --reports failures, init, boundary or all: with none the gateway sends "
       "no "
       "report to wait for"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { ParseCliOptions(c.args); }), c.message);
}

TEST(CliOptions, HistoryTakesItsTimeAsALocalTimeOrASpanBack) {
  // A fixed now makes the spans exact: 30m is 30 * 60 * 1000 = 1,800,000 ms before it, and 7d is
  // 604,800,000 ms.
  const int64_t now = 1'800'000'000'000;
  struct {
    const char* text;
    bool valid;
    int64_t expected;  // for spans; local times are checked against mktime below
  } const cases[] = {
      {"90s", true, now - 90'000},
      {"30m", true, now - 1'800'000},
      {"12h", true, now - 43'200'000},
      {"7d", true, now - 604'800'000},
      {"-1d", false, 0},
      {"d", false, 0},
      {"2026-12-15", true, -1},
      {"2026-12-15T08:30", true, -1},
      {"2026-12-15 08:30:15", true, -1},
      {"2026-13-01", false, 0},
      {"2026-12-15T25:00", false, 0},
      {"2026-12-15x", false, 0},
  };
  for (const auto& c : cases) {
    int64_t since = 0;
    EXPECT_EQ(CliHistory::ParseSince(c.text, now, since), c.valid) << c.text;
    // Local times carry -1 here, as their value depends on the time zone of the machine.
    if (c.valid && c.expected >= 0) {
      EXPECT_EQ(since, c.expected) << c.text;
    }
  }
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026. With tm_isdst at
  // -1, mktime works out itself whether summer time applies.
  std::tm local{};
  local.tm_year = 126, local.tm_mon = 11, local.tm_mday = 15, local.tm_hour = 8, local.tm_min = 30,
  local.tm_sec = 15, local.tm_isdst = -1;
  int64_t since = 0;
  ASSERT_TRUE(CliHistory::ParseSince("2026-12-15 08:30:15", now, since));
  // mktime gives seconds, while ParseSince gives milliseconds.
  EXPECT_EQ(since, int64_t{std::mktime(&local)} * 1000);
}

TEST(CliOptions, HistoryRowsAsCsvQuoteWhatNeedsIt) {
  TM2MMessageStore::THistoryRow row;
  row.AtMs = 0;
  row.Kind = "message";
  row.Id = "GW:1";
  row.Originator = "4711";
  row.Recipient = "1234";
  row.Text = "a, \"quoted\"\nline";
  const std::string csv = CliHistory::Row(row, CliHistory::TFormat::Csv);
  // The search starts at ",in,", so what comes before it is not checked. Quotes inside a field are
  // doubled, and the line break stays as it is within the quoted field.
  EXPECT_NE(csv.find(",in,message,GW:1,4711,1234,\"a, \"\"quoted\"\"\nline\",,,1"), std::string::npos) << csv;
  const std::string json = CliHistory::Row(row, CliHistory::TFormat::Json);
  // A JSON row has to stay on one line, so the break in the text must appear as a backslash and an
  // n.
  EXPECT_EQ(json.find('\n'), std::string::npos) << json;
  EXPECT_NE(json.find("\"text\":\"a, \\\"quoted\\\"\\nline\""), std::string::npos) << json;
}
