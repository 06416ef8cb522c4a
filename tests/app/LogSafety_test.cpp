// What the gateway sends cannot forge the operator's logs, and the logs' own failures are seen.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "ControllerSupport.h"

using namespace controller_test;

namespace {

class LogSafety : public TControllerFixture {
 protected:
  size_t LinesStartingWith(const std::string& start) const {
    const auto lines = AppView.Lines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
  }
};

}  // namespace

TEST_F(LogSafety, ControlCharactersOfReceivedFieldsAreEscapedInEveryLogButReachTheApplication) {
  StartSimulator();
  WriteSettings("ReceiverTimeout=1\nInquireLinkTimeout=0\nLogFile=" + Dir.File("app.log") +
                "\nHttpLogFile=" + Dir.File("client.log"));
  TM2MDM& dm = CreateController();
  ASSERT_TRUE(dm.Connect());
  // A retitling sequence, a colour code and a made-up line of the client's own.
  const std::string text = "Hi\x1B]0;owned\x07\x1B[31m red\r\n12:00:00.000) Disconnected";
  AdminPost("/mo", {{"msisdn", "47\x1B[2J11"}, {"text", text}});
  AdminPost("/report",
            {{"msisdn", "4711"}, {"status", "delivered"}, {"to_ref", "APP1:x"}, {"text", "ok\r\nFailed"}});
  const auto clientView = [&] {
    std::string all;
    for (const auto& line : ClientView.Lines(false)) all += line + "\n";
    return all;
  };
  // A body with the bytes themselves, not their entities.
  AdminPost("/raw", {{"body", "<html>\x1B]0;owned\x07</html>"}});
  ASSERT_TRUE(PumpUntil([&] {
    return FrontEnd.Messages.size() == 1 && FrontEnd.ReceivedReports.size() == 1 &&
           clientView().find("</html>") != std::string::npos;
  }));
  dm.Disconnect();

  // The application gets the octets as they came.
  EXPECT_EQ(FrontEnd.Messages[0].Data, text);
  EXPECT_EQ(FrontEnd.Messages[0].Originator, "47\x1B[2J11");
  EXPECT_EQ(FrontEnd.ReceivedReports[0].Text, "ok\r\nFailed");
  // The log shows them escaped on the line of their message, and no line of their making.
  EXPECT_EQ(LinesStartingWith("Received: "), 1u);
  EXPECT_EQ(LinesStartingWith("Status: "), 1u);
  bool received = false;
  for (const auto& line : AppView.Lines())
    received = received ||
               (line.find("OA:\"47\\x1B[2J11\"") != std::string::npos &&
                line.ends_with("\"Hi\\x1B]0;owned\\x07\\x1B[31m red\\x0D\\x0A12:00:00.000) Disconnected\""));
  EXPECT_TRUE(received) << testing::PrintToString(AppView.Lines());
  EXPECT_TRUE(AppView.Has("Status: \"delivered\" DA:\"4711\" Id:\"APP1:x\" \"ok\\x0D\\x0AFailed\""));
  const auto lines = AppView.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Disconnected"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Failed"), 0);
  // No escape character reaches a view or a file.
  for (const std::string& logged :
       {ReadWholeFile(Dir.File("app.log")), ReadWholeFile(Dir.File("client.log")), clientView()}) {
    EXPECT_EQ(logged.find('\x1B'), std::string::npos);
    EXPECT_EQ(logged.find('\x07'), std::string::npos);
  }
  EXPECT_NE(ReadWholeFile(Dir.File("client.log")).find("<html>\\x1B]0;owned\\x07</html>"), std::string::npos);
}

TEST_F(LogSafety, LogFilesAreReadableByTheirOwnerOnly) {
  StartSimulator();
  WriteSettings("ReceiverTimeout=0\nInquireLinkTimeout=0\nLogFile=" + Dir.File("app.log") +
                "\nHttpLogFile=" + Dir.File("client%d.log") + "\nLogFile.MaxSize=200\nLogFile.RotateCount=1");
  const mode_t saved = ::umask(0);
  TM2MDM& dm = CreateController();
  ASSERT_TRUE(dm.Connect());
  dm.M2MClient.SendPing("");  // more than 200 bytes of client log: rotated
  dm.Disconnect();
  ::umask(saved);
  for (const char* name : {"app.log", "client0.log", "client1.log"}) {
    struct stat info {};
    ASSERT_EQ(::stat(Dir.File(name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
}

TEST_F(LogSafety, ALogFailureIsReportedWhenItStartsAndAgainWhenItComesBack) {
  StartSimulator();
  WriteSettings("");
  TM2MDM& dm = CreateController();
  // A full disk: every write fails the same way.
  std::filesystem::create_symlink("/dev/full", Dir.File("full.log"));
  const auto spell = [&](int writes) {
    dm.HTTPLogger.SetLogFile(Dir.File("full.log"));
    for (int i = 0; i < writes; ++i) dm.HTTPLogger.Log("", 1, "lost");
  };
  spell(3);
  EXPECT_EQ(LinesStartingWith("Client log: Cannot write file"), 1u)
      << testing::PrintToString(AppView.Lines());
  // Cleared: a write goes through. The next failure starts a new spell.
  dm.HTTPLogger.SetLogFile(Dir.File("good.log"));
  dm.HTTPLogger.Log("", 1, "kept");
  spell(2);
  EXPECT_EQ(LinesStartingWith("Client log: Cannot write file"), 2u);

  // A log whose rotation fails grows past its size: reported once, and nothing is lost.
  const std::string name = Dir.File("rotating.log");
  std::filesystem::create_directories(name + ".1/in-the-way");
  dm.HTTPLogger.MaxFileSize = 10;
  dm.HTTPLogger.RotateCount = 1;
  dm.HTTPLogger.SetLogFile(name);
  for (int i = 0; i < 3; ++i) dm.HTTPLogger.Log("", 1, "0123456789");
  EXPECT_EQ(LinesStartingWith("Client log: Cannot rotate file \"" + name + ".1\". Is a directory"), 1u)
      << testing::PrintToString(AppView.Lines());
  const std::string kept = ReadWholeFile(name);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '0'), 3);
}
