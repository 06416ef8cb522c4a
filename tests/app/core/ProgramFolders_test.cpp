/*
 * Checks where the program keeps its settings, data and logs. ChooseProgramFolders turns the
 * surroundings into a set of folders, and LogFilePath and DataFilePath then place a file name in
 * them. The first two tests only compare results in memory; the last one works in a temporary
 * folder, because asking for a path also creates the folders it needs.
 */
#include "app/core/ProgramFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures/TestFixtures.h"

TEST(ProgramFolders, WritableProgramFolderKeepsEverythingBesideTheProgram) {
  // The config, data and state folders are all set here, yet a writable program folder wins over
  // them.
  TFolderInputs inputs{"/home/u/m2m/build/bin", true, "/home/u", "/x/config", "/x/data", "/x/state"};
  const TProgramFolders folders = ChooseProgramFolders(inputs);
  EXPECT_FALSE(folders.Installed);
  EXPECT_EQ(folders.Settings, "/home/u/m2m/build/bin");
  // An empty folder means that names are not moved: LogFilePath then returns them as given.
  EXPECT_EQ(folders.Data, "");
  EXPECT_EQ(folders.Logs, "");
}

TEST(ProgramFolders, InstalledProgramTakesTheUsersFoldersByTheXdgRules) {
  struct Case {
    const char* name;
    std::string config, data, state;  // the variables
    std::string settings, dataFolder, logs;
  };
  const Case cases[] = {
      {"unset", "", "", "", "/home/u/.config/m2m-client", "/home/u/.local/share/m2m-client",
       "/home/u/.local/state/m2m-client"},
      {"set", "/cfg", "/var/lib", "/var/log", "/cfg/m2m-client", "/var/lib/m2m-client",
       "/var/log/m2m-client"},
      // A relative value is not valid by the rules and stands for the default.
      {"relative", "cfg", "data", "./state", "/home/u/.config/m2m-client", "/home/u/.local/share/m2m-client",
       "/home/u/.local/state/m2m-client"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TProgramFolders folders =
        ChooseProgramFolders(TFolderInputs{"/usr/bin", false, "/home/u", c.config, c.data, c.state});
    EXPECT_TRUE(folders.Installed);
    EXPECT_EQ(folders.Settings, c.settings);
    EXPECT_EQ(folders.Data, c.dataFolder);
    EXPECT_EQ(folders.Logs, c.logs);
  }
}

TEST(ProgramFolders, LogAndDataFileNames) {
  TTempDir dir;
  const std::string root = dir.Path().string();
  const TProgramFolders besideTheProgram =
      ChooseProgramFolders(TFolderInputs{root + "/bin", true, root, "", "", ""});
  const TProgramFolders installed =
      ChooseProgramFolders(TFolderInputs{"/usr/bin", false, root, "", root + "/data", root + "/state"});
  // The settings file lies outside root/bin, so the store's place shows that it follows the
  // settings file and not the program.
  const std::string settings = root + "/etc/m2m-client.ini";

  // A program beside its files keeps today's names: logs against the working directory, the
  // store beside the settings file.
  EXPECT_EQ(LogFilePath("m2m.log", besideTheProgram), "m2m.log");
  EXPECT_EQ(DataFilePath("m2m-client.db", settings, besideTheProgram), root + "/etc/m2m-client.db");

  EXPECT_EQ(LogFilePath("m2m%d.log", installed), root + "/state/m2m-client/m2m%d.log");
  EXPECT_EQ(LogFilePath("old/m2m.log", installed), root + "/state/m2m-client/old/m2m.log");
  EXPECT_EQ(DataFilePath("m2m-client.db", settings, installed), root + "/data/m2m-client/m2m-client.db");
  // A device name in either case, an absolute path and an empty name come back unchanged for an
  // installed program.
  for (const std::string name : {"NUL", "nul", "/var/log/m2m.log", ""}) {
    EXPECT_EQ(LogFilePath(name, installed), name);
    EXPECT_EQ(DataFilePath(name, settings, installed), name);
  }

  // The folders a relative name needs are made, for the owner only.
  struct stat info {};
  // These folders exist only because of the LogFilePath and DataFilePath calls above, so the order
  // matters.
  ASSERT_EQ(::stat((root + "/state/m2m-client/old").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((root + "/data/m2m-client").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}
