// m2m-client run as a user runs it, on the offscreen platform: the settings file named on the
// command line, and the last save when the window closes.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/ChildProcess.h"
#include "fixtures/TestFixtures.h"

namespace {

// Starts the program in the folder with the arguments; SIGTERM once it handles it; its exit status.
int RunUntilTerminated(const TTempDir& dir, const std::vector<std::string>& args) {
  TChildProcess program(M2M_CLIENT_PATH, args, dir);
  if (!program.Started()) return -2;
  const bool ready = WaitFor([&] { return program.Catches(SIGTERM); });
  program.Signal(ready ? SIGTERM : SIGKILL);
  const int status = program.Wait(std::chrono::seconds(20));
  return ready ? status : -1;
}

}  // namespace

TEST(DesktopProgram, SavesTheSettingsFileNamedOnTheCommandLineWhenTheWindowClosesIfItChanged) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    std::string saved;
  };
  const Case cases[] = {
      // The window adds its own section at the first close, so the document is written once, in
      // the file's own format.
      {"an existing file", "; the tests' settings\n[QX_M2M]\nHOST = h:1\n", "[QX_M2M]\r\nHOST=h:1\r\n\r\n"},
      // A start without a settings file leaves one behind, readable by its owner only.
      {"no file", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir dir;
    if (c.content != nullptr) WriteWholeFile(dir.File("relative.ini"), c.content);
    ASSERT_EQ(RunUntilTerminated(dir, {"-I:relative.ini"}), 0) << ReadWholeFile(dir.File("err"));
    ASSERT_TRUE(std::filesystem::exists(dir.File("relative.ini")));
    // Then the window's own section, written when it closed.
    const std::string saved = ReadWholeFile(dir.File("relative.ini"));
    const size_t window = saved.find("[M2M-Window]\r\n");
    ASSERT_NE(window, std::string::npos) << saved;
    EXPECT_EQ(saved.substr(0, window), c.saved);
    // The default size, widened to the window's minimum where its controls need more.
    const size_t width = saved.find("\r\nWidth=", window);
    ASSERT_NE(width, std::string::npos) << saved;
    EXPECT_GE(std::stoi(saved.substr(width + 8)), 960) << saved;
    EXPECT_NE(saved.find("\r\nHeight=720\r\n", width), std::string::npos) << saved;
    // A run that changes nothing leaves the file as it was: a hand-made edit (a comment the
    // document would not keep) survives it.
    const std::string edited = "; kept\r\n" + saved;
    WriteWholeFile(dir.File("relative.ini"), edited);
    ASSERT_EQ(RunUntilTerminated(dir, {"-I:relative.ini"}), 0) << ReadWholeFile(dir.File("err"));
    EXPECT_EQ(ReadWholeFile(dir.File("relative.ini")), edited);
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("relative.ini").c_str(), &info), 0);
    if (c.content == nullptr) {
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
  }
}
