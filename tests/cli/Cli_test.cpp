// m2m-cli run as a user runs it: the real executable, its output and its exit status.
#include <signal.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "fixtures/ChildProcess.h"
#include "fixtures/SimulatorFixture.h"
#include "fixtures/TestFixtures.h"

namespace {

using json = nlohmann::json;

class Cli : public TSimulatorFixture {
 protected:
  void SetUp() override {
    StartSimulator();
    WriteSettings("");
  }
  void WriteSettings(const std::string& clientLines, const std::string& host = "") {
    WriteWholeFile(
        Settings(),
        "; the settings of the tests\n[QX_M2M-Client]\nReceiverTimeout = 1\nInquireLinkTimeout=0\n" +
            clientLines + "\nHttpLogFile=" + Dir.File("client.log") + "\n[QX_M2M]\n" +
            DemoClientSettings(host.empty() ? Simulator().GatewayHost() : host));
  }
  std::string Settings() const { return Dir.File("m2m.ini"); }
  std::unique_ptr<TChildProcess> Run(std::vector<std::string> args) {
    args.insert(args.begin(), "-I:" + Settings());
    return std::make_unique<TChildProcess>(M2M_CLI_PATH, args, RunDir);
  }
  static std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
      found.push_back(it->size() > 1 ? (*it)[1].str() : it->str());
    return found;
  }

  TTempDir Dir, RunDir;
};

}  // namespace

TEST_F(Cli, SendWithThreeCopiesAndTheirReports) {
  auto run = Run({"send", "--to", "111;222", "--text", "Hello", "--count", "3", "--reports", "all",
                  "--wait-reports", "20"});
  ASSERT_EQ(run->Wait(), 0) << run->Err();
  const std::string out = run->Out();
  const auto ids = Matches(out, "Id: \"([^\"]+)\"");
  ASSERT_EQ(ids.size(), 3u) << out;
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
  EXPECT_EQ(AdminJson("/submits").size(), 3u);
  // One line per copy and recipient with its last status.
  for (const auto& id : ids)
    for (const char* recipient : {"111", "222"})
      EXPECT_NE(out.find(id + " " + recipient + " delivered\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Status: \"accepted\""), std::string::npos);
}

TEST_F(Cli, ListenPrintsIncomingMessagesAnswersItsKeywordAndEndsCleanlyOnSigterm) {
  auto run = Run({"listen", "--auto-reply", "HELLO=Hi back"});
  ASSERT_TRUE(WaitFor([&] { return run->Out().find("Connected") != std::string::npos; })) << run->Err();
  const std::string id =
      json::parse(Simulator().AdminPost("/mo", R"({"msisdn": "4711", "text": "hello"})"))["from_id"];
  ASSERT_TRUE(WaitFor([&] { return AdminJson("/submits").size() == 1; })) << run->Out();
  EXPECT_NE(run->Out().find("Received: Id:\"" + id + "\" OA:\"4711\" DA:\"1234\""), std::string::npos);
  EXPECT_NE(run->Out().find("Auto-reply: \"Hi back\""), std::string::npos);
  EXPECT_EQ(AdminJson("/submits")[0]["recipients"], json({"4711"}));
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(), 0) << run->Err();
  EXPECT_NE(run->Out().find("Disconnected"), std::string::npos);
  // The statistics reached the client log, and the settings were saved (in the program's form).
  EXPECT_NE(ReadWholeFile(Dir.File("client.log")).find("HTTP_GET_2: Running"), std::string::npos);
  const std::string saved = ReadWholeFile(Settings());
  EXPECT_EQ(saved.rfind("[QX_M2M-Client]\r\nReceiverTimeout=1\r\n", 0), 0u) << saved;
}

TEST_F(Cli, PingPrintsTheAnswer) {
  auto run = Run({"ping"});
  ASSERT_EQ(run->Wait(), 0) << run->Err();
  EXPECT_EQ(Matches(run->Out(), "Ping answered by GATEWAY in \\d+ ms, 2 hop records\n").size(), 1u)
      << run->Out();
}

TEST_F(Cli, FailuresGiveAClearMessageAndTheirExitStatus) {
  struct Case {
    std::vector<std::string> args;
    bool unreachable;
    int status;
    std::string message;  // part of the standard error
  };
  const Case cases[] = {
      {{"send", "--to", "1", "--text", "x", "--count", "1000"},
       false,
       2,
       "m2m-cli: option --count takes a whole number from 1 to 999, not \"1000\""},
      {{"send", "--to", "1", "--text", "x", "--bogus"},
       false,
       2,
       "m2m-cli: unknown option \"--bogus\" for this command"},
      {{"send", "--to", "1", "--text", "x"},
       true,
       1,
       "m2m-cli: sending failed after 0 of 1 copies: HttpClient.DoRequest(HTTP_POST_1):Failed to connect to "
       "127.0.0.1 "
       "port 1"},
      {{"ping", "--timeout", "2"}, true, 1, "m2m-cli: the ping failed: HttpClient.DoRequest(HTTP_POST_1):"},
  };
  for (const Case& c : cases) {
    WriteSettings("", c.unreachable ? "127.0.0.1:1" : "");
    auto run = Run(c.args);
    EXPECT_EQ(run->Wait(), c.status) << c.message;
    EXPECT_NE(run->Err().find(c.message), std::string::npos) << run->Err();
    if (c.unreachable) {
      EXPECT_NE(run->Out().find("Failed"), std::string::npos);
    }
  }
  EXPECT_TRUE(AdminJson("/requests").empty());
}

TEST_F(Cli, HelpOfEachCommand) {
  for (const char* command : {"listen", "send", "ping"}) {
    auto run = Run({command, "--help"});
    EXPECT_EQ(run->Wait(), 0);
    EXPECT_EQ(run->Out().rfind(std::string("usage: m2m-cli [-I:FILE] ") + command, 0), 0u) << run->Out();
  }
}

TEST_F(Cli, AReceivedRecipientIsPrintedWithItsControlCharactersEscaped) {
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
    for (const json& d : AdminJson("/deliveries"))
      if (d["from_id"] == report) return d["confirmed"] == true;
    return false;
  }));
  Simulator().AdminPost("/mo", R"({"msisdn": "4711", "text": "done"})");
  ASSERT_EQ(run->Wait(), 0) << run->Err();
  const std::string out = run->Out();
  EXPECT_NE(out.find(id + " 66\\x1B]0;owned\\x07\\x0D\\x0AFAKE delivered\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1B'), std::string::npos);
  EXPECT_EQ(out.find("\nFAKE"), std::string::npos);
}
