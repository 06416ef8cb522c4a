// m2m-client run as a user runs it, on the offscreen platform: the settings file named on the
// command line, and the last save when the window closes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "DesktopSupport.h"

extern char** environ;

namespace {

// True once the process has a handler of its own for the signal (its SigCgt mask in /proc).
bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
  }
  return false;
}

// Starts the program in the folder with the arguments; SIGTERM once it handles it; its exit status.
int RunUntilTerminated(const TTempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {M2M_CLIENT_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, dir.File("err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, M2M_CLIENT_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -2;
  int status = 0;
  const bool ready = WaitFor([&] { return Catches(pid, SIGTERM); });
  ::kill(pid, ready ? SIGTERM : SIGKILL);
  if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return ready && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(DesktopProgram, SavesTheSettingsFileNamedOnTheCommandLineWhenTheWindowCloses) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    std::string saved;
  };
  const Case cases[] = {
      // The save rewrites the document: comments and blanks beside "=" are gone.
      {"an existing file", "; the tests' settings\n[QX_M2M]\nHOST = h:1\n", "[QX_M2M]\r\nHOST=h:1\r\n\r\n"},
      // A start without a settings file leaves an empty one behind, readable by its owner only.
      {"no file", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir dir;
    if (c.content != nullptr) WriteWholeFile(dir.File("relative.ini"), c.content);
    ASSERT_EQ(RunUntilTerminated(dir, {"-I:relative.ini"}), 0) << ReadWholeFile(dir.File("err"));
    ASSERT_TRUE(std::filesystem::exists(dir.File("relative.ini")));
    EXPECT_EQ(ReadWholeFile(dir.File("relative.ini")), c.saved);
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("relative.ini").c_str(), &info), 0);
    if (c.content == nullptr) {
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
  }
}
