// m2m-cli run as a user runs it: the real executable, its output and its exit status.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "fixtures/ChildProcess.h"
#include "fixtures/SimulatorFixture.h"
#include "fixtures/TestFixtures.h"

namespace {

using json = nlohmann::json;

// Each test starts a simulated gateway, writes a settings file that names its host, runs m2m-cli
// as a child process and judges it by exit status, the two output streams and what the gateway
// recorded. Run puts the path of that file ahead of the arguments, so a test changes the
// configuration by rewriting the file before the next run. Runs of one test share the settings and
// the working directory, which lets a later run see what an earlier one left. For commands that
// keep running, tests poll the output until the program is ready, post events through the
// gateway's admin interface, then send a signal and wait for the end.
class Cli : public TSimulatorFixture {
 protected:
  // The simulator has to run first, because WriteSettings asks it for the gateway host.
  void SetUp() override {
    StartSimulator();
    WriteSettings("");
  }
  // Replaces the whole file, so nothing of an earlier call stays. An empty host means the running
  // simulator; tests that need an unreachable gateway pass an address of their own. clientLines
  // may hold several settings, parted by line breaks.
  void WriteSettings(const std::string& clientLines, const std::string& host = "") {
    // Position decides the section: clientLines fall under [QX_M2M-Client] because they come
    // before the [QX_M2M] header, and the gateway parameters belong after it.
    WriteWholeFile(
        Settings(),
        "; the settings of the tests\n[QX_M2M-Client]\nReceiverTimeout = 1\nInquireLinkTimeout=0\n" +
            clientLines + "\nHttpLogFile=" + Dir.File("client.log") + "\n[QX_M2M]\n" +
            DemoClientSettings(host.empty() ? Simulator().GatewayHost() : host));
  }
  std::string Settings() const { return Dir.File("m2m.ini"); }
  // Returns while the child is still running, so a caller can watch its output and signal it; the
  // exit status comes from Wait. The arguments are taken by value because the settings option is
  // inserted in front of them.
  std::unique_ptr<TChildProcess> Run(std::vector<std::string> args) {
    args.insert(args.begin(), "-I:" + Settings());
    return std::make_unique<TChildProcess>(M2M_CLI_PATH, args, RunDir);
  }
  // Returns one entry per match: the first group if the pattern has one, otherwise the whole
  // match. Tests use it both to pick out values, such as the text between the quotes of an Id, and
  // to count, as with the pattern "\n" for the number of lines.
  static std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    // The regex needs a name of its own: the iterator keeps a pointer to it, so it must live as
    // long as the loop.
    const std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
      found.push_back(it->size() > 1 ? (*it)[1].str() : it->str());
    return found;
  }

  // Dir holds the settings and the logs. RunDir is where the child runs, so a file that an --exec
  // command writes under a relative name, such as hook.log, is found through RunDir.File.
  TTempDir Dir, RunDir;
};

}  // namespace

// Two units of counting meet here: 3 copies make 3 submits at the gateway, while the summary
// counts each copy once per recipient, 3 x 2 = 6.
TEST_F(Cli, SendWithThreeCopiesAndTheirReports) {
  // Arguments and console are UTF-8; the message goes in the code page.
  auto run = Run({"send", "--to", "111;222", "--text", "Hello café €", "--count", "3", "--reports", "all",
                  "--wait-reports", "20"});
  ASSERT_EQ(run->Wait(), 0) << run->Err();
  const std::string out = run->Out();
  EXPECT_NE(out.find("Submit (3 x): \"111;222\" \"Hello café €\"\n"), std::string::npos) << out;
  // The gateway gives back the text it decoded, so equality shows that é and € survived the change
  // from UTF-8 to the code page.
  EXPECT_EQ(AdminJson("/submits").at(0)["text"], "Hello café €");
  const auto ids = Matches(out, "Id: \"([^\"]+)\"");
  // An assertion that stops the test, since the loop below would check nothing if no identifier
  // had been found.
  ASSERT_EQ(ids.size(), 3u) << out;
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
  EXPECT_EQ(AdminJson("/submits").size(), 3u);
  // One line per copy and recipient with its last status; the identifier, which holds spaces,
  // quoted.
  for (const auto& id : ids)
    for (const char* recipient : {"111", "222"})
      EXPECT_NE(out.find("\"" + id + "\" " + recipient + " delivered\n"), std::string::npos) << out;
  // Each message was accepted before it was delivered. The status lines show both steps, but the
  // summary goes by the last status, hence accepted 0 next to delivered 6.
  EXPECT_NE(out.find("Status: \"accepted\""), std::string::npos);
  EXPECT_NE(out.find("Summary: sent 6, delivered 6, accepted 0, failed 0, pending 0\n"), std::string::npos)
      << out;
}

// What one run sent and received is there for the next one to read.
TEST_F(Cli, HistoryShowsWhatEarlierRunsSentAndReceived) {
  // The simulator echoes what is sent to 999. Waiting for the reports and for one incoming message
  // keeps the run alive until a sent message, a report and a received message are all there for
  // history to show.
  auto send = Run({"send", "--to", "999", "--text", "Hi café €", "--reports", "all", "--wait-reports", "20",
                   "--wait-incoming", "1"});
  ASSERT_EQ(send->Wait(), 0) << send->Err();
  const auto ids = Matches(send->Out(), "Id: \"([^\"]+)\"");
  ASSERT_EQ(ids.size(), 1u) << send->Out();

  // A separate process with the same settings: what it prints can come only from what the first
  // one stored.
  auto all = Run({"history"});
  ASSERT_EQ(all->Wait(), 0) << all->Err();
  const std::string out = all->Out();
  EXPECT_NE(out.find(" out message \"" + ids[0] + "\" 999 \"Hi café €\""), std::string::npos) << out;
  EXPECT_NE(out.find(" in  report "), std::string::npos) << out;
  EXPECT_NE(out.find("delivered (copy \"" + ids[0] + "\")"), std::string::npos) << out;
  EXPECT_NE(out.find(" in  message "), std::string::npos) << out;  // the loopback's echo

  // With --out the reports and the echo are left out, so a single data row remains under the CSV
  // header.
  auto sent = Run({"history", "--out", "--csv"});
  ASSERT_EQ(sent->Wait(), 0) << sent->Err();
  EXPECT_EQ(Matches(sent->Out(), "\n").size(), 2u) << sent->Out();  // the header and the copy
  // Finding nothing is not a failure: the status is 0, and the output is empty rather than an
  // empty JSON value.
  auto none = Run({"history", "--since", "2h", "--search", "no such text", "--json"});
  ASSERT_EQ(none->Wait(), 0) << none->Err();
  EXPECT_EQ(none->Out(), "");

  // With this value history has nothing to read from. It has to fail and quote the setting, so
  // that the user does not take the result for an empty history.
  WriteSettings("MessageStore=NUL");
  auto off = Run({"history"});
  EXPECT_EQ(off->Wait(), 1) << off->Err();
  EXPECT_NE(off->Err().find("MessageStore=NUL"), std::string::npos) << off->Err();
}

TEST_F(Cli, TheExitStatusOfAWaitFollowsTheReportsAskedFor) {
  StartSimulator("[gateway]\nundeliverable=222\n[client:APP1]\nauth=none\n");
  // Written again after the restart, because the file has to name the host of the simulator that
  // now runs.
  WriteSettings("");
  struct Case {
    const char* reports;
    const char* to;
    bool pollsFail;  // no report can arrive
    int status;
    std::string summary;
  };
  // In all six rows the status is 1 exactly when failed or pending is above zero. Take "failures"
  // to 111;222: the first recipient is delivered, but no report says so, and it stays at accepted;
  // the second is undeliverable, is reported and counts as failed, so the status is 1. With "init"
  // the same two recipients give accepted 2 and status 0, because the later failure is never
  // reported.
  const Case cases[] = {
      // Only failures are reported: silence until the end is success.
      {"failures", "111", false, 0, "sent 1, delivered 0, accepted 1, failed 0, pending 0"},
      {"failures", "111;222", false, 1, "sent 2, delivered 0, accepted 1, failed 1, pending 0"},
      // The first report is the last.
      {"init", "111;222", false, 0, "sent 2, delivered 0, accepted 2, failed 0, pending 0"},
      {"boundary", "111;222", false, 1, "sent 2, delivered 1, accepted 0, failed 1, pending 0"},
      {"all", "111", false, 0, "sent 1, delivered 1, accepted 0, failed 0, pending 0"},
      {"all", "111", true, 1, "sent 1, delivered 0, accepted 0, failed 0, pending 1"},
  };
  for (const Case& c : cases) {
    // The fault is not taken back, so the row that sets it must stay the last one. A count of 1000
    // outlasts the polls of a 2 s wait, while the submit itself still succeeds: sent is 1 and
    // pending is 1.
    if (c.pollsFail) AdminPost("/faults", {{"mapping", "sender"}, {"status", 503}, {"count", 1000}});
    // Waits that can end early are given far more time than the run's own deadline: they must
    // end as soon as every copy is final. A wait for failures lasts its whole time.
    const bool failuresOnly = std::string(c.reports) == "failures";
    auto run = Run({"send", "--to", c.to, "--text", "x", "--reports", c.reports, "--wait-reports",
                    failuresOnly  ? "5"
                    : c.pollsFail ? "2"
                                  : "120"});
    EXPECT_EQ(run->Wait(), c.status) << c.reports << " " << c.to << run->Err();
    EXPECT_NE(run->Out().find("Summary: " + c.summary + "\n"), std::string::npos)
        << c.reports << " " << c.to << "\n"
        << run->Out();
  }
  // With no reports asked for there is nothing to wait for.
  auto run = Run({"send", "--to", "111", "--text", "x", "--wait-reports", "5"});
  // Status 2 stands for a command line that cannot be carried out, as against 1 for a job that was
  // tried and failed.
  EXPECT_EQ(run->Wait(), 2) << run->Err();
  EXPECT_NE(run->Err().find("m2m-cli: option --wait-reports needs --reports failures, init, boundary or all"),
            std::string::npos)
      << run->Err();
}

// The reply goes to the originator of the incoming message, and the keyword is given as HELLO but
// received as hello, so the match must ignore case.
TEST_F(Cli, ListenPrintsIncomingMessagesAnswersItsKeywordAndLeavesTheSettingsAsTheyWere) {
  const std::string before = ReadWholeFile(Settings());
  // Readable, not writable: nothing is to be written.
  ASSERT_EQ(::chmod(Settings().c_str(), 0400), 0);
  // The option's value is split at the equals sign: keyword in front, reply text behind.
  auto run = Run({"listen", "--auto-reply", "HELLO=Hi back"});
  // The output is polled because the program goes on running; the message is posted once the
  // connection is known to be up.
  ASSERT_TRUE(WaitFor([&] { return run->Out().find("Connected") != std::string::npos; })) << run->Err();
  // The admin interface answers with the identifier it gave the message, which is then looked for
  // in the program's own output.
  const std::string id =
      json::parse(Simulator().AdminPost("/mo", R"({"msisdn": "4711", "text": "hello"})"))["from_id"];
  ASSERT_TRUE(WaitFor([&] { return AdminJson("/submits").size() == 1; })) << run->Out();
  // The message goes to the application once its answer is out, which the answer's "Id:" line
  // shows: a stop before that leaves it for the next start and out of this run's summary.
  ASSERT_TRUE(WaitFor([&] { return run->Out().find("Id: \"APP1:") != std::string::npos; })) << run->Out();
  EXPECT_NE(run->Out().find("Received: Id:\"" + id + "\" OA:\"4711\" DA:\"1234\""), std::string::npos);
  EXPECT_NE(run->Out().find("Auto-reply: \"Hi back\""), std::string::npos);
  EXPECT_EQ(AdminJson("/submits")[0]["recipients"], json({"4711"}));
  // A signal is the normal way to end listen. It has to disconnect, print its summary and return 0
  // instead of being killed by the signal.
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(), 0) << run->Err();
  EXPECT_NE(run->Out().find("Disconnected"), std::string::npos);
  EXPECT_NE(run->Out().find("Summary: messages 1, reports 0\n"), std::string::npos) << run->Out();
  // The statistics reached the client log; the settings file is byte for byte as it was.
  EXPECT_NE(ReadWholeFile(Dir.File("client.log")).find("HTTP_GET_2: Running"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(Settings()), before);
}

// Both halves end with the same signal but with different statuses: 1 when the gateway never
// answered during the run, 0 when it did.
TEST_F(Cli, ListenSaysWhetherTheGatewayAnswers) {
  // Port 1 of the local host is used as a place where nothing listens, so connecting fails at
  // once. The short reconnect time keeps the tries close together.
  WriteSettings("ReconnectTimeout=1", "127.0.0.1:1");
  auto down = Run({"listen"});
  ASSERT_TRUE(WaitFor([&] {
    return down->Err().find("m2m-cli: the gateway does not answer: ") != std::string::npos;
  })) << down->Err();
  down->Signal(SIGTERM);
  EXPECT_EQ(down->Wait(), 1) << down->Err();
  EXPECT_NE(down->Err().find("the gateway does not answer: HttpClient.DoRequest(HTTP_POST_1):"),
            std::string::npos)
      << down->Err();
  EXPECT_NE(down->Err().find("m2m-cli: the gateway never answered"), std::string::npos) << down->Err();
  // "Connected" may appear only after a real answer. Other tests wait for that word before they
  // post messages, so printing it early would mislead them as well as the user.
  EXPECT_EQ(down->Out().find("Connected"), std::string::npos) << down->Out();

  WriteSettings("");
  auto up = Run({"listen"});
  ASSERT_TRUE(WaitFor([&] { return up->Out().find("Connected") != std::string::npos; })) << up->Err();
  up->Signal(SIGTERM);
  EXPECT_EQ(up->Wait(), 0) << up->Err();
}

TEST_F(Cli, PingPrintsTheAnswerAndItsTimeOutBoundsTheWholeWait) {
  auto run = Run({"ping"});
  ASSERT_EQ(run->Wait(), 0) << run->Err();
  // The time varies from run to run and is matched as any number, but there must be exactly one
  // such line.
  EXPECT_EQ(Matches(run->Out(), "Ping answered by GATEWAY in \\d+ ms, 2 hop records\n").size(), 1u)
      << run->Out();
  // A gateway that holds its answer: the run ends within its own deadline, as failed.
  AdminPost("/faults", {{"mapping", "receiver"}, {"delay_ms", 12000}});
  auto held = Run({"ping", "--timeout", "2"});
  // The three times are chosen to tell the cases apart: the run's own limit is 2 s, the test
  // allows 8 s, and the gateway holds its answer for 12 s. A program that waited for the answer
  // before looking at its limit would not be done after 8 s.
  EXPECT_EQ(held->Wait(std::chrono::seconds(8)), 1) << held->Err();
  EXPECT_NE(held->Err().find("m2m-cli: no answer to the ping within 2 s"), std::string::npos) << held->Err();
}

TEST_F(Cli, FailuresGiveAClearMessageAndTheirExitStatus) {
  struct Case {
    std::vector<std::string> args;
    bool unreachable;
    int status;
    std::string message;  // part of the standard error
  };
  // Mistakes in the arguments give 2, an unreachable gateway gives 1. In "\xFFx" the escape ends
  // before the x, which is no hexadecimal digit, so the text starts with the byte FF, which never
  // occurs in UTF-8.
  const Case cases[] = {
      {{"send", "--to", "1", "--text", "x", "--count", "1000"},
       false,
       2,
       "m2m-cli: option --count takes a whole number from 1 to 999, not \"1000\""},
      {{"send", "--to", "1", "--text", "x", "--bogus"},
       false,
       2,
       "m2m-cli: unknown option \"--bogus\" for this command"},
      {{"send", "--to", "1", "--text", "\xFFx"}, false, 2, "m2m-cli: option --text is not valid UTF-8"},
      {{"send", "--to", "1", "--suffix", "Привет", "--text", "x"},
       false,
       2,
       "m2m-cli: option --suffix has characters that the code page WINDOWS-1252 cannot hold: \"Привет\""},
      {{"send", "--to", "1", "--text", "x"},
       true,
       1,
       "m2m-cli: sending failed after 0 of 1 copies: HttpClient.DoRequest(HTTP_POST_1):Failed to connect to "
       "127.0.0.1 "
       "port 1"},
      {{"ping", "--timeout", "2"}, true, 1, "m2m-cli: the ping failed: HttpClient.DoRequest(HTTP_POST_1):"},
      // The client log's error record ends without a line break; the program's message still
      // starts a line of its own.
      {{"send", "--to", "1", "--text", "x", "--verbose"},
       true,
       1,
       "Couldn't connect to server\nm2m-cli: sending failed after 0 of 1 copies"},
  };
  for (const Case& c : cases) {
    // Rewritten on every pass, so that an unreachable host from one case does not carry over to
    // another.
    WriteSettings("", c.unreachable ? "127.0.0.1:1" : "");
    auto run = Run(c.args);
    EXPECT_EQ(run->Wait(), c.status) << c.message << "\n" << run->Err();
    EXPECT_NE(run->Err().find(c.message), std::string::npos) << run->Err();
    // A failed connection also shows on standard output. The usage mistakes are left out of this
    // check.
    if (c.unreachable) {
      EXPECT_NE(run->Out().find("Failed"), std::string::npos);
    }
  }
  // Not one request reached the simulator in any case: wrong arguments are refused before the
  // gateway is contacted, and the remaining cases went to another port.
  EXPECT_TRUE(AdminJson("/requests").empty());
}

TEST_F(Cli, HelpOfEachCommand) {
  for (const char* command : {"listen", "send", "ping", "history"}) {
    auto run = Run({command, "--help"});
    EXPECT_EQ(run->Wait(), 0) << run->Err();
    // rfind with start position 0 can match at the very beginning or not at all, so this tests
    // that the output starts with the usage line.
    EXPECT_EQ(run->Out().rfind(std::string("usage: m2m-cli [-I:FILE] ") + command, 0), 0u) << run->Out();
  }
}

TEST_F(Cli, SettingsMistakesAreNamedWithTheFile) {
  const std::string params = DemoClientSettings(Simulator().GatewayHost());
  struct Case {
    // An empty optional differs from an empty string: the first means that the file does not
    // exist, the second would be a file without sections.
    std::optional<std::string> content;  // none: no file
    int status;
    std::string message;  // part of the standard error
  };
  const std::string file = "\"" + Settings() + "\"";
  // The faulty line stands ahead of the working parameters. For the expected message it has to be
  // the one that counts if its key occurs a second time further down. The port "18o80" has a
  // letter o among its digits, and [QX-M2M] has a hyphen where an underscore belongs.
  const Case cases[] = {
      {std::nullopt, 1, "m2m-cli: The settings file " + file + " does not exist"},
      {"[QX-M2M]\n" + params, 1,
       "m2m-cli: The settings file " + file +
           " has no section [QX_M2M] with the client's parameters (HOST, SENDER_SESSION_MAX, AUTH_CLIENT_ID, "
           "...); its sections: [QX-M2M]"},
      {"[QX_M2M]\nHOST=127.0.0.1:18o80\n" + params, 1,
       "m2m-cli: HOST=127.0.0.1:18o80 in [QX_M2M] of " + file +
           " is not a host name with an optional :port (a whole number)"},
      {"[QX_M2M]\nSENDER_SESSION_MAX=two\n" + params, 1,
       "m2m-cli: SENDER_SESSION_MAX in [QX_M2M] of " + file + " is missing or not a number of sessions"},
      // Values that are not numbers are named, with what is taken instead, and the job goes on.
      {"[QX_M2M]\nAUTH_METHOD=basic\n" + params, 0,
       "m2m-cli: AUTH_METHOD=basic in [QX_M2M] of " + file + " is not a number: its default is taken"},
      {"[QX_M2M-Client]\nReceiverTimeout=1s\n[QX_M2M]\n" + params, 0,
       "m2m-cli: ReceiverTimeout=1s in [QX_M2M-Client] of " + file +
           " is not a number: its default is taken"},
  };
  for (const Case& c : cases) {
    // Removing the file first makes the case without content a true "no file" and not a leftover
    // from SetUp or the previous pass.
    std::filesystem::remove(Settings());
    if (c.content) WriteWholeFile(Settings(), *c.content);
    auto run = Run({"ping"});
    EXPECT_EQ(run->Wait(), c.status) << c.message << "\n" << run->Err();
    EXPECT_NE(run->Err().find(c.message), std::string::npos) << run->Err();
  }
  // A mistyped path leaves no file behind.
  std::filesystem::remove(Settings());
  // The time limit ends the run by itself should listen start in spite of the missing file, so a
  // failure here does not hang the test.
  auto run = Run({"listen", "--seconds", "1"});
  EXPECT_EQ(run->Wait(), 1) << run->Err();
  EXPECT_FALSE(std::filesystem::exists(Settings()));
}

TEST_F(Cli, JsonGivesOneObjectPerLineForEachEvent) {
  // Parsing every line is itself a check: a human log line that strayed to standard output would
  // throw and fail the test.
  const auto objects = [](const std::string& out) {
    std::vector<json> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) found.push_back(json::parse(line));  // throws if not
    return found;
  };
  // Keeps the events in their printed order, which the checks by index below depend on.
  const auto ofKind = [](const std::vector<json>& events, const std::string& kind) {
    std::vector<json> found;
    for (const auto& event : events)
      if (event["event"] == kind) found.push_back(event);
    return found;
  };
  // A text with quotes, a line break and characters beyond the code page stays on its line.
  const std::string text = "say \"hi\"\nthen \\ café €";
  auto listen = Run({"listen", "--json"});
  ASSERT_TRUE(WaitFor([&] { return listen->Out().find(R"("state":"up")") != std::string::npos; }))
      << listen->Err();
  // The text posted has a real line break. The JSON writer has to escape it, otherwise the event
  // would break into two lines and the parsing below would throw.
  const std::string id = json::parse(AdminPost("/mo", {{"msisdn", "4711"}, {"text", text}}))["from_id"];
  AdminPost("/report",
            {{"msisdn", "4711"}, {"status", "delivered"}, {"to_ref", "APP1:x"}, {"text", "ok\r\n"}});
  ASSERT_TRUE(WaitFor([&] { return listen->Out().find(R"("event":"report")") != std::string::npos; }));
  listen->Signal(SIGTERM);
  EXPECT_EQ(listen->Wait(), 0) << listen->Err();
  const auto events = objects(listen->Out());
  const auto messages = ofKind(events, "message");
  ASSERT_EQ(messages.size(), 1u) << listen->Out();
  EXPECT_EQ(messages[0]["text"], text);
  EXPECT_EQ(messages[0]["id"], id);
  EXPECT_EQ(messages[0]["originator"], "4711");
  EXPECT_EQ(messages[0]["recipient"], "1234");
  EXPECT_EQ(messages[0]["binary"], false);
  const auto reports = ofKind(events, "report");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["status"], "delivered");
  EXPECT_EQ(reports[0]["copy"], "APP1:x");
  // The CR LF at the end of a report's text is kept as received, not trimmed.
  EXPECT_EQ(reports[0]["text"], "ok\r\n");
  EXPECT_EQ(ofKind(events, "summary").at(0)["messages"], 1);
  // The human log went to standard error.
  EXPECT_NE(listen->Err().find("Received: Id:"), std::string::npos);

  // The option is joined to its value with an equals sign here, where other tests pass the two as
  // separate arguments.
  auto send = Run({"send", "--json", "--to=111;222", "--text", "x", "--count", "2", "--reports", "all",
                   "--wait-reports", "30"});
  EXPECT_EQ(send->Wait(), 0) << send->Err();
  const auto sent = objects(send->Out());
  const auto submitted = ofKind(sent, "submitted");
  ASSERT_EQ(submitted.size(), 2u) << send->Out();
  // Copies are numbered from 1, so the event at index 1 belongs to copy 2.
  EXPECT_EQ(submitted[1]["copy"], 2);
  EXPECT_EQ(submitted[1]["recipients"], json({"111", "222"}));
  EXPECT_EQ(submitted[1]["parts"], 1);
  // A message that fits one SMS still lists its parts: one entry, equal to the message's own
  // identifier.
  EXPECT_EQ(submitted[1]["part_ids"], json({submitted[1]["id"]}));
  EXPECT_EQ(ofKind(sent, "report").size(), 8u);  // accepted and delivered, 2 copies, 2 recipients
  const json summary = ofKind(sent, "summary").at(0);
  EXPECT_EQ(summary["sent"], 4);
  EXPECT_EQ(summary["delivered"], 4);
  EXPECT_EQ(summary["failed"], 0);

  auto ping = Run({"ping", "--json"});
  EXPECT_EQ(ping->Wait(), 0) << ping->Err();
  const auto pinged = objects(ping->Out());
  ASSERT_EQ(ofKind(pinged, "ping-answer").size(), 1u) << ping->Out();
  // The answer carries the identifier of the ping it belongs to, so a reader of the events can
  // pair the two.
  EXPECT_EQ(ofKind(pinged, "ping-answer")[0]["id"], ofKind(pinged, "ping").at(0)["id"]);
  EXPECT_EQ(ofKind(pinged, "ping-answer")[0]["hops"], 2);
}

TEST_F(Cli, ExecRunsTheCommandForEachMessageAndReportAndSendsItsOutputBack) {
  // The fields come only through the environment and standard input: a text that looks like
  // shell syntax stays text.
  const std::string hook =
      "t=$(cat); printf '%s|%s|%s|%s|%s\\n' \"$M2M_EVENT\" \"$M2M_ORIGINATOR\" \"$M2M_RECIPIENT\" "
      "\"$M2M_STATUS\" "
      "\"$t\" >> hook.log; case \"$t\" in fail) [ -e failed ] || { : > failed; exit 3; };; "
      "'reply me') echo \"Re: $t\";; esac";
  auto run = Run({"listen", "--exec", hook});
  ASSERT_TRUE(WaitFor([&] { return run->Out().find("Connected") != std::string::npos; })) << run->Err();
  // The second text makes the command fail once: on the first run it creates the file "failed" and
  // exits with 3, on the next it finds the file and succeeds. The third would create the file
  // "pwned" if a shell ever evaluated it.
  for (const char* text : {"reply me", "fail", "$(touch pwned)"})
    AdminPost("/mo", {{"msisdn", "4711"}, {"text", text}});
  // Never an answer to the client's own number.
  AdminPost("/mo", {{"msisdn", "1234"}, {"text", "reply me"}});
  AdminPost("/report",
            {{"msisdn", "4711"}, {"status", "undeliverable"}, {"to_ref", "APP1:x"}, {"text", "gone"}});
  const std::string log = RunDir.File("hook.log");
  ASSERT_TRUE(WaitFor([&] {
    // Six lines: one each for "reply me", the text with the touch command, the message from 1234
    // and the report, and two for "fail". The command writes its line before it decides to fail,
    // so the failed run is in the log too.
    return std::filesystem::exists(log) && Matches(ReadWholeFile(log), "\n").size() == 6;
  })) << run->Out()
      << run->Err();
  // Two of the messages produce a reply, but the one from the client's own number must not be
  // answered, which leaves a single submit.
  ASSERT_TRUE(WaitFor([&] { return AdminJson("/submits").size() == 1; })) << run->Out();
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(), 0) << run->Err();
  // One run each, in the order the client processed them (the sessions poll side by side, so
  // that order may differ from the order queued): the order of the log's lines. The run that
  // failed is tried again before the next message's.
  std::string expected;
  std::istringstream lines(run->Out());
  // The raw string needs a delimiter of its own, because the pattern itself contains a closing
  // parenthesis followed by a quote.
  const std::regex received(R"re(Received: .* OA:"([^"]*)" DA:"([^"]*)" .* "([^"]*)"$)re");
  const std::regex status(R"re(Status: "([^"]*)" DA:"([^"]*)" Id:"[^"]*" "([^"]*)"$)re");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    // A message has no status, hence the empty field before its text. "fail" is added twice in a
    // row, which also demands that the retry comes before the next message.
    if (std::regex_search(line, m, received))
      for (int run = m[3] == "fail" ? 2 : 1; run > 0; --run)
        expected += "message|" + m[1].str() + "|" + m[2].str() + "||" + m[3].str() + "\n";
    // For a report the originator is the empty field, and the number from DA stands in the
    // recipient's place.
    if (std::regex_search(line, m, status))
      expected += "report||" + m[2].str() + "|" + m[1].str() + "|" + m[3].str() + "\n";
  }
  EXPECT_EQ(ReadWholeFile(log), expected);
  // The expected log was built from the program's own output, so it could be wrong in the same way
  // as that output. These fixed lines make sure that all five events are really in it.
  for (const char* line :
       {"message|4711|1234||reply me\n", "message|4711|1234||fail\n", "message|4711|1234||$(touch pwned)\n",
        "message|1234|1234||reply me\n", "report||4711|undeliverable|gone\n"})
    EXPECT_NE(expected.find(line), std::string::npos) << line;
  // The command runs in RunDir, so that is where the file would have appeared.
  EXPECT_FALSE(std::filesystem::exists(RunDir.File("pwned")));
  const json submits = AdminJson("/submits");
  ASSERT_EQ(submits.size(), 1u);
  EXPECT_EQ(submits[0]["recipients"], json({"4711"}));
  EXPECT_EQ(submits[0]["text"], "Re: reply me");
  EXPECT_NE(run->Out().find("Auto-reply to the own number \"1234\" skipped"), std::string::npos)
      << run->Out();
  // The failure is logged and counted.
  EXPECT_NE(run->Out().find("--exec for the message \""), std::string::npos) << run->Out();
  EXPECT_NE(run->Out().find("failed: the command ended with status 3; trying again in 1 s"),
            std::string::npos)
      << run->Out();
  // The counts follow from the above: 4 messages and 1 report make 5 events, the one retry makes 6
  // runs, and nothing was left because the retry succeeded.
  EXPECT_NE(run->Out().find("Summary: messages 4, reports 1, exec runs 6, exec failures 1, exec left 0\n"),
            std::string::npos)
      << run->Out();
}

TEST_F(Cli, ExecThatHangsIsEndedAndCounted) {
  // The option takes fractions of a second; the message below shows 0.5 as 500 ms. The sleep of 30
  // s is long enough that the command cannot end by itself first.
  auto run = Run({"listen", "--exec", "sleep 30", "--exec-timeout", "0.5"});
  ASSERT_TRUE(WaitFor([&] { return run->Out().find("Connected") != std::string::npos; })) << run->Err();
  AdminPost("/mo", {{"msisdn", "4711"}, {"text", "x"}});
  ASSERT_TRUE(WaitFor([&] { return run->Out().find("took longer than 500 ms") != std::string::npos; }))
      << run->Out();
  run->Signal(SIGTERM);
  // Ending listen while a message is still unprocessed is no error for the program: the status is
  // 0, and the summary tells what is left.
  EXPECT_EQ(run->Wait(), 0) << run->Err();
  // Every run failed (a second one may have started before the signal), and the message is left.
  EXPECT_EQ(Matches(run->Out(), R"(exec runs (\d+), exec failures \1, exec left 1\n)").size(), 1u)
      << run->Out();
}

// A command that fails leaves its message unprocessed: it is tried again, 1 s later, then 2 s, while
// the messages behind it wait; an end of the program leaves it for the next start.
TEST_F(Cli, ExecThatFailsIsTriedAgainInOrderAndItsMessageKeptUntilItSucceeds) {
  // The file "down" is the switch of this test: while it exists the command exits with 1, and once
  // it is removed the command logs its message and succeeds.
  const std::string down = RunDir.File("down"), log = RunDir.File("hook.log");
  WriteWholeFile(down, "");
  // Standard input is read before the check, so the failing runs take their text as well. Both
  // file names are relative and so lie in RunDir.
  const std::vector<std::string> listen = {"listen", "--exec",
                                           "t=$(cat); [ -e down ] && exit 1; echo \"$t\" >> hook.log"};
  auto run = Run(listen);
  ASSERT_TRUE(WaitFor([&] { return run->Out().find("Connected") != std::string::npos; })) << run->Err();
  AdminPost("/mo", {{"msisdn", "4711"}, {"text", "one"}});
  ASSERT_TRUE(WaitFor([&] {
    return run->Out().find("failed: the command ended with status 1; trying again in 1 s") !=
           std::string::npos;
  })) << run->Out();
  // Posted while "one" waits for its retry. The command would fail for it as well, so the order is
  // proved further down, by "one" standing before "two" in the log.
  AdminPost("/mo", {{"msisdn", "4711"}, {"text", "two"}});
  ASSERT_TRUE(WaitFor([&] { return run->Out().find("; trying again in 2 s") != std::string::npos; }))
      << run->Out();
  EXPECT_FALSE(std::filesystem::exists(log));
  std::filesystem::remove(down);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(log) && ReadWholeFile(log) == "one\ntwo\n"; }))
      << run->Out();
  // Down again at the end: the message waiting for its next try is left to the next start.
  WriteWholeFile(down, "");
  AdminPost("/mo", {{"msisdn", "4711"}, {"text", "three"}});
  // The first "1 s" belonged to "one". Seeing it a second time shows that the wait starts again at
  // 1 s for a new message instead of continuing from the 2 s reached before.
  ASSERT_TRUE(WaitFor([&] { return Matches(run->Out(), "trying again in 1 s").size() == 2; })) << run->Out();
  // SIGINT here, SIGTERM in other tests: both must end listen in an orderly way with status 0.
  run->Signal(SIGINT);
  EXPECT_EQ(run->Wait(), 0) << run->Err();
  EXPECT_NE(
      run->Out().find(
          "--exec: 1 runs left undone at the end; the message store offers them again at the next start"),
      std::string::npos)
      << run->Out();
  EXPECT_NE(run->Out().find("exec left 1\n"), std::string::npos) << run->Out();
  auto history = Run({"history", "--in"});
  ASSERT_EQ(history->Wait(), 0) << history->Err();
  // "one" and "two" were marked as processed when their commands succeeded, so a single row may
  // carry the mark.
  EXPECT_EQ(Matches(history->Out(), "not processed yet").size(), 1u) << history->Out();
  EXPECT_NE(history->Out().find("three\" [not processed yet]"), std::string::npos) << history->Out();
  std::filesystem::remove(down);
  // No message is posted for this run: "three" has to come from the store. The single exec run in
  // its summary shows that the two finished messages are not offered again.
  auto again = Run(listen);
  ASSERT_TRUE(WaitFor([&] {
    return again->Out().find("Connected") != std::string::npos && ReadWholeFile(log) == "one\ntwo\nthree\n";
  })) << again->Out();
  again->Signal(SIGTERM);
  EXPECT_EQ(again->Wait(), 0) << again->Err();
  EXPECT_NE(again->Out().find("exec runs 1, exec failures 0, exec left 0\n"), std::string::npos)
      << again->Out();
}

TEST_F(Cli, AnInterruptedMassSendSaysHowManyCopiesWentOut) {
  // At 20 copies a second the 999 copies need about 50 s, so a signal after the third is sure to
  // find the run unfinished.
  auto run = Run({"send", "--to", "111", "--text", "x", "--count", "999", "--rate", "20"});
  ASSERT_TRUE(WaitFor([&] { return Matches(run->Out(), "Id: ").size() >= 3; })) << run->Err();
  // Without a handler the default action of SIGINT would end the process at once, and no count
  // would be printed.
  ASSERT_TRUE(run->Catches(SIGINT));
  run->Signal(SIGINT);
  EXPECT_EQ(run->Wait(), 1) << run->Err();
  // Counted after the end, not when the signal is sent, because more copies may go out in between.
  // The printed number, the Id lines and the gateway's submits must all agree.
  const auto sent = Matches(run->Out(), "Id: ").size();
  EXPECT_NE(run->Err().find("m2m-cli: interrupted: " + std::to_string(sent) + " of 999 copies went out"),
            std::string::npos)
      << run->Err();
  EXPECT_EQ(AdminJson("/submits").size(), sent);
}

TEST_F(Cli, AReceivedRecipientIsPrintedWithItsControlCharactersEscaped) {
  // Waiting for an incoming message holds the run open after the copy itself is final, which
  // leaves time to slip in a report of the test's own.
  auto run = Run({"send", "--to", "111", "--text", "x", "--reports", "all", "--wait-reports", "20",
                  "--wait-incoming", "1"});
  ASSERT_TRUE(WaitFor([&] { return !Matches(run->Out(), "Id: \"([^\"]+)\"").empty(); })) << run->Err();
  const std::string id = Matches(run->Out(), "Id: \"([^\"]+)\"")[0];
  // A report about the copy for a recipient it did not name adds a row, printed at the end.
  const std::string report = json::parse(Simulator().AdminPost(
      "/report", json({{"msisdn", "66\x1B]0;owned\x07\r\nFAKE"}, {"status", "delivered"}, {"to_ref", id}})
                     .dump()))["from_id"];
  // Processed in the order received: the incoming message that ends the wait comes after it.
  ASSERT_TRUE(WaitFor([&] {
    // Looks up the posted report by its identifier and waits until the gateway has it confirmed.
    // If the message below were posted earlier, the run could end before the report was processed.
    for (const json& d : AdminJson("/deliveries"))
      if (d["from_id"] == report) return d["confirmed"] == true;
    return false;
  }));
  Simulator().AdminPost("/mo", R"({"msisdn": "4711", "text": "done"})");
  ASSERT_EQ(run->Wait(), 0) << run->Err();
  const std::string out = run->Out();
  // Each control character becomes a backslash, x and two hexadecimal digits: ESC gives \x1B, BEL
  // \x07, CR \x0D and LF \x0A. The printable characters between them stay as they are.
  EXPECT_NE(out.find("\"" + id + "\" 66\\x1B]0;owned\\x07\\x0D\\x0AFAKE delivered\n"), std::string::npos)
      << out;
  // A terminal would act on a raw ESC, here as the start of a sequence that sets the window title.
  EXPECT_EQ(out.find('\x1B'), std::string::npos);
  // A raw line feed would let the received text pass for a line of the program's own.
  EXPECT_EQ(out.find("\nFAKE"), std::string::npos);
}

namespace {

// Whether the bytes are valid UTF-8 (what any Linux tool reading the file expects).
bool IsUtf8(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // Plain char may be signed, and a byte from 80 upwards would then be negative and fail the
    // comparison with 0x80.
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The lead byte tells the length of the sequence: C3, the first byte of é, gives 2. A
    // continuation byte in this place gives 0 and is refused.
    const size_t n = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 0;
    // Checked before the following bytes are read, so a sequence cut off at the end is refused
    // without reading past it.
    if (n == 0 || i + n > bytes.size()) return false;
    // Following bytes must have the form 10xxxxxx. This catches code page text: é is E9 there,
    // which announces three bytes, and the space after it, 20, does not fit.
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  // An empty string passes too, which is why the test that uses this also looks for known text in
  // the logs.
  return true;
}

}  // namespace

TEST_F(Cli, EveryCharacterArrivesAsTypedBothWaysAndTheLogsAreUtf8) {
  WriteSettings("LogFile=" + Dir.File("app.log"));
  struct Case {
    std::string text;
    std::vector<std::string> extra;
    int dcs;           // what the gateway records
    std::string form;  // what m2m-cli says, when it goes as Unicode
  };
  // The lengths count UTF-16 units. "ok " has 3 and the emoji is a surrogate pair of 2, which
  // makes 5; "café € über Привет" has 4 + 1 + 1 + 1 + 4 + 1 + 6 = 18. The coding 24 is the 8 of
  // UCS-2 plus 16, the bit that says a message class is given, here class 0.
  const Case cases[] = {
      {"café € über", {}, 0, ""},  // windows-1252 holds it: a text submit
      {"café € über Привет", {}, 8, "As Unicode (UCS-2), 18 characters, 1 SMS"},
      {"ok \xF0\x9F\x98\x80", {}, 8, "As Unicode (UCS-2), 5 characters, 1 SMS"},  // an emoji counts two
      {"plain", {"--unicode"}, 8, "As Unicode (UCS-2), 5 characters, 1 SMS"},
      {"Привет", {"--display-immediately"}, 24, "As Unicode (UCS-2), 6 characters, 1 SMS"},  // class 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Clears the submits of the previous case, so that the first entry read below belongs to this
    // one.
    Simulator().AdminPost("/reset", "{}");
    std::vector<std::string> args = {"send", "--to", "4711", "--text", c.text};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto run = Run(args);
    ASSERT_EQ(run->Wait(), 0) << run->Err();
    EXPECT_NE(run->Out().find("Submit (1 x): \"4711\" \"" + c.text + "\"\n"), std::string::npos)
        << run->Out();
    // An empty form marks the case that goes out as ordinary text, for which no such line is
    // looked for.
    if (!c.form.empty()) {
      EXPECT_NE(run->Out().find(c.form + "\n"), std::string::npos) << run->Out();
    }
    const json submit = AdminJson("/submits").at(0);
    EXPECT_EQ(submit["dcs"], c.dcs);
    EXPECT_EQ(submit["text"], c.text);
  }

  // Incoming: text of the code page, and UCS-2 in the 8-bit form, shown as text.
  auto listen = Run({"listen", "--json"});
  ASSERT_TRUE(WaitFor([&] { return listen->Out().find(R"("state":"up")") != std::string::npos; }))
      << listen->Err();
  Simulator().AdminPost("/mo", json({{"msisdn", "4711"}, {"text", "café €"}}).dump());
  Simulator().AdminPost(
      "/mo", json({{"msisdn", "4711"}, {"text", "über Привет \xF0\x9F\x98\x80"}, {"dcs", 8}}).dump());
  ASSERT_TRUE(WaitFor([&] { return Matches(listen->Out(), "\"event\":\"message\"").size() == 2; }))
      << listen->Err();
  listen->Signal(SIGTERM);
  EXPECT_EQ(listen->Wait(), 0) << listen->Err();
  std::vector<json> messages;
  std::istringstream lines(listen->Out());
  for (std::string line; std::getline(lines, line);) {
    if (json event = json::parse(line); event["event"] == "message") messages.push_back(event);
  }
  ASSERT_EQ(messages.size(), 2u);
  // The sessions may hand them over in either order.
  if (messages[0]["dcs"] == 8) std::swap(messages[0], messages[1]);
  EXPECT_EQ(messages[0]["text"], "café €");
  EXPECT_EQ(messages[1]["text"], "über Привет \xF0\x9F\x98\x80");
  EXPECT_EQ(messages[1]["dcs"], 8);
  EXPECT_EQ(messages[1]["binary"], false);
  // The log line keeps the octets and adds the text.
  EXPECT_NE(listen->Err().find("UDHI:0 Stamp:"), std::string::npos);
  // The octets are big-endian UTF-16: 00FC is ü, 0020 a space, 041F the letter П, and D83D DE00
  // the surrogate pair of the emoji. The text behind them is the same message decoded.
  EXPECT_NE(
      listen->Err().find("\"00FC0062006500720020041F044004380432043504420020D83DDE00\" Text:\"über Привет "
                         "\xF0\x9F\x98\x80\"\n"),
      std::string::npos)
      << listen->Err();

  // Both logs are read after the program has ended, when nothing more is being added to them.
  const std::string appLog = ReadWholeFile(Dir.File("app.log"));
  const std::string clientLog = ReadWholeFile(Dir.File("client.log"));
  EXPECT_TRUE(IsUtf8(appLog));
  EXPECT_TRUE(IsUtf8(clientLog));
  EXPECT_NE(appLog.find("\"café € über Привет\""), std::string::npos) << appLog;
  EXPECT_NE(appLog.find("\"café €\""), std::string::npos);
  // The documents went as UTF-8 and are logged as they went, not converted a second time.
  EXPECT_NE(clientLog.find("<sms:text-in>café €</sms:text-in>"), std::string::npos);
}

TEST_F(Cli, TheAutoReplyKeywordMatchesInAnyCaseOfAnyScript) {
  // Keyword and reply are both outside ASCII, so comparing only A to Z without regard to case
  // would not be enough for this test.
  auto run = Run({"listen", "--auto-reply", "über=Привет"});
  ASSERT_TRUE(WaitFor([&] { return run->Out().find("Connected") != std::string::npos; })) << run->Err();
  // The same word in two cases and two codings: the first comes as code page text, the next as
  // UCS-2. Both have to be decoded before they are compared with the keyword.
  Simulator().AdminPost("/mo", json({{"msisdn", "4711"}, {"text", "ÜBER"}}).dump());
  Simulator().AdminPost("/mo", json({{"msisdn", "4712"}, {"text", "Über"}, {"dcs", 8}}).dump());
  Simulator().AdminPost("/mo", json({{"msisdn", "4713"}, {"text", "uber"}}).dump());
  ASSERT_TRUE(WaitFor([&] { return AdminJson("/submits").size() == 2; })) << run->Out();
  // Two replies alone would not show that "uber" was handled at all. Waiting for the third
  // received line gives a wrong reply to it the chance to appear before the submits are counted
  // again.
  ASSERT_TRUE(WaitFor([&] { return Matches(run->Out(), "Received:").size() == 3; })) << run->Out();
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(), 0) << run->Err();
  const json submits = AdminJson("/submits");
  ASSERT_EQ(submits.size(), 2u) << run->Out();
  // A set, because the order in which the two replies reach the gateway is not fixed.
  std::set<std::string> answered;
  for (const json& submit : submits) {
    EXPECT_EQ(submit["text"], "Привет");  // the reply goes as Unicode
    EXPECT_EQ(submit["dcs"], 8);
    answered.insert(submit["recipients"].at(0).get<std::string>());
  }
  EXPECT_EQ(answered, std::set<std::string>({"4711", "4712"}));  // not "uber" of 4713
}

TEST_F(Cli, ALongTextGoesInPartsAndComesBackJoinedOnce) {
  // 300 characters: five Unicode parts of 67, 67, 67, 67 and 32.
  std::string text;
  // Seven characters for the word and its space, one digit and two more make 10. The changing
  // digit makes neighbouring pieces differ, so parts joined in the wrong order would show.
  for (int i = 0; i < 30; ++i) text += "Привет " + std::to_string(i % 10) + "é!";  // 10 characters each
  auto send = Run({"send", "--to", "999", "--text", text, "--reports", "all", "--wait-reports", "20",
                   "--wait-incoming", "1", "--json"});
  ASSERT_EQ(send->Wait(), 0) << send->Err();
  const json submits = AdminJson("/submits");
  ASSERT_EQ(submits.size(), 5u);
  std::string sent;
  std::set<std::string> ids;
  json partIds = json::array();
  // Also checks the order of sending: the submit at index i must carry part number i + 1, and
  // joining the texts in that order must give back the whole.
  for (size_t i = 0; i < submits.size(); ++i) {
    EXPECT_EQ(submits[i]["dcs"], 8);
    EXPECT_EQ(submits[i]["concat"]["count"], 5);
    EXPECT_EQ(submits[i]["concat"]["number"], static_cast<int>(i + 1));
    // The receiver recognises parts of one message by their common reference.
    EXPECT_EQ(submits[i]["concat"]["reference"], submits[0]["concat"]["reference"]);
    // Two hexadecimal digits make an octet, and one SMS holds 140 of them including the header. A
    // full part has 67 characters of 2 octets, 134, which leaves 6 for the header.
    EXPECT_LE(
        submits[i]["hex"].get<std::string>().size() / 2 + submits[i]["udh"].get<std::string>().size() / 2,
        140u);
    sent += submits[i]["text"].get<std::string>();
    ids.insert(submits[i]["from_id"].get<std::string>());
    partIds.push_back(submits[i]["from_id"]);
  }
  EXPECT_EQ(sent, text);
  EXPECT_EQ(ids.size(), 5u);  // each part its own identifier
  EXPECT_NE(send->Err().find("As Unicode (UCS-2), 300 characters, 5 SMS\n"), std::string::npos)
      << send->Err();
  // With --json the human log is on standard error, and it still names each part, while the events
  // treat the text as one message.
  EXPECT_NE(send->Err().find("(part 5 of 5)"), std::string::npos);
  // The echo of the five parts is one message; the reports make one delivered message.
  std::vector<json> messages, submitted;
  std::istringstream lines(send->Out());
  for (std::string line; std::getline(lines, line);) {
    if (json event = json::parse(line); event["event"] == "message")
      messages.push_back(event);
    else if (event["event"] == "submitted")
      submitted.push_back(event);
  }
  // The copy's event names every part.
  ASSERT_EQ(submitted.size(), 1u) << send->Out();
  EXPECT_EQ(submitted[0]["parts"], 5);
  EXPECT_EQ(submitted[0]["part_ids"], partIds);
  EXPECT_EQ(submitted[0]["id"], partIds[0]);
  ASSERT_EQ(messages.size(), 1u) << send->Out();
  EXPECT_EQ(messages[0]["text"], text);
  EXPECT_EQ(messages[0]["parts"], 5);
  EXPECT_EQ(messages[0]["incomplete"], false);
  EXPECT_EQ(Matches(send->Err(), "Received: Id:").size(), 5u);  // the per-SMS line stays
  EXPECT_NE(send->Err().find("999 delivered (5 parts)\n"), std::string::npos) << send->Err();
  // Five SMS count as one message sent and one delivered; the reports of the parts are put
  // together first.
  EXPECT_NE(send->Err().find("Summary: sent 1, delivered 1,"), std::string::npos) << send->Err();

  // Beyond the cap: a clear refusal, nothing sent.
  WriteSettings("LongMessage.MaxParts=4");
  // The same text needs five parts, one more than allowed. The refusal gives status 2, like other
  // requests that are turned down before sending.
  auto refused = Run({"send", "--to", "999", "--text", text});
  EXPECT_EQ(refused->Wait(), 2) << refused->Err();
  EXPECT_NE(
      refused->Err().find("m2m-cli: the message takes 5 SMS (Unicode (UCS-2), 300 characters, 5 SMS), more "
                          "than the 4 parts of LongMessage.MaxParts"),
      std::string::npos)
      << refused->Err();
}

TEST_F(Cli, PartsOutOfOrderTwiceOrMissingAreJoinedOrShownIncompleteAfterTheTimeOut) {
  WriteSettings("LongMessage.Timeout=2");
  // 190 units: parts of 67, 67 and 56 (54 letters and the emoji).
  const std::string text = std::string(100, 'a') + std::string(88, 'b') + "\xF0\x9F\x98\x80";
  auto listen = Run({"listen", "--json", "--auto-reply", "x=y"});
  ASSERT_TRUE(WaitFor([&] { return listen->Out().find(R"("state":"up")") != std::string::npos; }))
      << listen->Err();
  // The last part arrives first, and part 2 comes twice. The parts must be sorted by their number
  // and the second copy must not add its text again.
  AdminPost("/mo", {{"msisdn", "4711"},
                    {"text", text},
                    {"split", {{"reference", 7}, {"order", "reverse"}, {"twice", 2}}}});
  // Part 2 never comes, so this message can be shown only after LongMessage.Timeout. Its reference
  // 300 is more than a single octet can hold.
  AdminPost("/mo", {{"msisdn", "4712"}, {"text", text}, {"split", {{"reference", 300}, {"drop", 2}}}});
  // The complete message can appear at once, the incomplete one after its 2 s. The limit of 15 s
  // leaves plenty of room for both.
  ASSERT_TRUE(WaitFor([&] { return Matches(listen->Out(), "\"event\":\"message\"").size() == 2; },
                      std::chrono::seconds(15)))
      << listen->Err();
  listen->Signal(SIGTERM);
  EXPECT_EQ(listen->Wait(), 0) << listen->Err();
  // Keyed by the sender, since the order in which the two messages come out is not what is tested.
  std::map<std::string, json> byOriginator;
  std::istringstream lines(listen->Out());
  for (std::string line; std::getline(lines, line);) {
    if (json event = json::parse(line); event["event"] == "message")
      byOriginator[event["originator"]] = event;
  }
  ASSERT_EQ(byOriginator.size(), 2u) << listen->Out();
  EXPECT_EQ(byOriginator["4711"]["text"], text);
  EXPECT_EQ(byOriginator["4711"]["incomplete"], false);
  EXPECT_EQ(byOriginator["4712"]["incomplete"], true);
  // The text without part 2, which held the last 33 a and the first 34 b: 67 a from part 1, then
  // 54 b and the emoji from part 3. The gap is closed up with no mark in the text; the flag and
  // the log line tell of it.
  EXPECT_EQ(byOriginator["4712"]["text"], std::string(67, 'a') + std::string(54, 'b') + "\xF0\x9F\x98\x80");
  EXPECT_EQ(Matches(listen->Err(), "Received: Id:").size(), 6u);  // 4 parts (one twice) and 2
  EXPECT_NE(listen->Err().find("Incomplete: OA:\"4712\" Ref:300 Parts:2 of 3, missing 2 \""),
            std::string::npos)
      << listen->Err();
  // The summary counts joined messages, 2, and not the 6 SMS received.
  EXPECT_NE(listen->Err().find("Summary: messages 2,"), std::string::npos);
}
