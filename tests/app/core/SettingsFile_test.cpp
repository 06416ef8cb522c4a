/*
 * Exercises TProjectSettings against real files in temporary folders, and the choice of the
 * settings file's name. A document is loaded by the constructor, read and changed in memory, and
 * reaches the disk only through Save or SaveIfModified, so a typical test writes a file, changes
 * the document, saves, and compares the bytes. Other tests guard what a save must not destroy: the
 * file's owner and rights, links, and lines the loader could not read. One of them runs child
 * processes under another user and needs root.
 */
#include "app/core/SettingsFile.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "fixtures/TestFixtures.h"

namespace fs = std::filesystem;

namespace {

// 0xFFFF lies outside the 0777 mask, so a file that cannot be examined never matches an expected
// mode.
unsigned ModeOf(const std::string& name) {
  struct stat info;
  if (::stat(name.c_str(), &info) != 0) return 0xFFFF;
  return info.st_mode & 0777;
}

// Counts direct entries only, links included, which is how the tests notice leftover temporary
// files and backup copies.
size_t EntriesIn(const fs::path& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

const char kSection[] = "QX_M2M-Client";

}  // namespace

TEST(ProjectSettings, LoadingKeepsSectionsAndEntriesAndSavingRewritesThem) {
  TTempDir dir;
  const std::string name = dir.File("m2m.ini");
  // The mixed line ends, spaces and tabs are part of the test: a lone \r ends a line as well,
  // which keeps "EMPTY=" apart from the free text before it.
  WriteWholeFile(name,
                 "Lost=before any section\r\n"
                 "; comment\r\n"
                 "[ QX_M2M ]  \r\n"
                 "  HOST = gateway.example  \r\n"
                 "\t\r\n"
                 "URL=/m2m?a=b\n"
                 "free text line\r"
                 "EMPTY=\r\n"
                 "[Second]\n"
                 "Key=1\n"
                 "[qx_m2m]\n"
                 "HOST=shadowed\n"
                 "[]\n");
  TProjectSettings settings(name);
  EXPECT_EQ(settings.FileName(), name);
  // Names match in any case and the first matching section wins, so the HOST under the later
  // [qx_m2m] stays hidden.
  EXPECT_EQ(settings.ReadText("qx_m2m", "host", "-"), "gateway.example");
  EXPECT_EQ(settings.ReadText("QX_M2M", "URL", "-"), "/m2m?a=b");
  EXPECT_EQ(settings.ReadText("QX_M2M", "EMPTY", "-"), "");
  // A line before any section is dropped, and one without "=" is kept for saving but is no entry
  // to read.
  EXPECT_EQ(settings.ReadText("QX_M2M", "Lost", "-"), "-");
  EXPECT_EQ(settings.ReadText("QX_M2M", "free text line", "-"), "-");
  EXPECT_EQ(settings.ReadText("Missing", "HOST", "-"), "-");

  settings.Save();
  // A save writes the document, not the old text: comments and blank lines go, names and values
  // are trimmed, lines end in \r\n and an empty line closes each section. Sections of the same
  // name are not merged.
  EXPECT_EQ(ReadWholeFile(name),
            "[QX_M2M]\r\nHOST=gateway.example\r\nURL=/m2m?a=b\r\nfree text line\r\nEMPTY=\r\n\r\n"
            "[Second]\r\nKey=1\r\n\r\n"
            "[qx_m2m]\r\nHOST=shadowed\r\n\r\n"
            "[]\r\n\r\n");
}

TEST(ProjectSettings, MissingFileGivesAnEmptyDocumentAndAbsoluteName) {
  TProjectSettings settings("relative-name.ini");
  EXPECT_EQ(settings.FileName(), (fs::current_path() / "relative-name.ini").string());
  EXPECT_EQ(settings.ReadNumber(kSection, "ReceiverTimeout", 3000), 3000);
  // The stale item shows that the list is cleared even when the section does not exist.
  std::vector<std::string> lines = {"stale"};
  settings.ReadSectionLines("QX_M2M", lines);
  EXPECT_TRUE(lines.empty());
}

TEST(ProjectSettings, ReadNumber) {
  TTempDir dir;
  TProjectSettings settings(dir.File("none.ini"));
  // The default of -9 marks a rejected text. Hexadecimal values fill 32 bits and are then read as
  // signed, so $FFFFFFFF gives -1, while $100000000 needs a 33rd bit and is refused. Decimal
  // values must fit the signed range.
  const std::pair<std::string, int32_t> cases[] = {
      {"0x1F", 31},
      {"0X1f", 31},
      {"$1F", 31},
      {"12abc", -9},
      {"", -9},
      {"-5", -5},
      {"+7", 7},
      {"007", 7},
      {"0x", -9},
      {"$", -9},
      {"0x1G", -9},
      // Spaces around a decimal number are tolerated, as for every integer the program reads.
      {" 5", 5},
      {"5 ", 5},
      {"+-5", -9},
      {"5 5", -9},
      {"2147483647", INT32_MAX},
      {"2147483648", -9},
      {"-2147483648", INT32_MIN},
      {"-2147483649", -9},
      {"$FFFFFFFF", -1},
      {"$100000000", -9},
      {"-$1F", -9},
      {"0", 0},
  };
  for (const auto& [text, expected] : cases) {
    settings.WriteText(kSection, "Value", text);
    EXPECT_EQ(settings.ReadNumber(kSection, "Value", -9), expected) << '"' << text << '"';
  }
  // A flag is stored as a number: 5 reads as true, and false is written as 0.
  settings.WriteText(kSection, "Flag", "5");
  EXPECT_TRUE(settings.ReadFlag(kSection, "Flag", false));
  settings.WriteFlag(kSection, "Flag", false);
  EXPECT_EQ(settings.ReadText(kSection, "Flag", ""), "0");
  EXPECT_FALSE(settings.ReadFlag(kSection, "Flag", true));
  settings.WriteText(kSection, "Flag", "yes");
  EXPECT_TRUE(settings.ReadFlag(kSection, "Flag", true));
  EXPECT_FALSE(settings.ReadFlag(kSection, "Absent", false));
  settings.WriteNumber(kSection, "Number", -42);
  EXPECT_EQ(settings.ReadText(kSection, "Number", ""), "-42");
}

TEST(ProjectSettings, WritesReplaceTheFirstEntryOrAppend) {
  TTempDir dir;
  const std::string name = dir.File("m2m.ini");
  WriteWholeFile(name, "[QX_M2M]\nHOST=a\nPORT=80\nhost=second\nnote\n[Other]\nX=1\n");
  TProjectSettings settings(name);
  // The first entry takes the new spelling of its key, Host for HOST, while the section keeps its
  // own name and the later duplicate is left alone.
  settings.WriteText("qx_m2m", "Host", "b");
  settings.WriteText("QX_M2M", "PATH", "/m2m");
  settings.WriteText("New", "Key", " spaced ");
  std::vector<std::string> lines;
  settings.ReadSectionLines("QX_M2M", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"Host=b", "PORT=80", "host=second", "note", "PATH=/m2m"}));
  EXPECT_EQ(settings.ReadText("new", "KEY", ""), " spaced ");

  settings.Save();
  EXPECT_EQ(ReadWholeFile(name),
            "[QX_M2M]\r\nHost=b\r\nPORT=80\r\nhost=second\r\nnote\r\nPATH=/m2m\r\n\r\n"
            "[Other]\r\nX=1\r\n\r\n[New]\r\nKey= spaced \r\n\r\n");
  // The spaces around a value last only in memory; loading the saved file trims them.
  EXPECT_EQ(TProjectSettings(name).ReadText("New", "Key", ""), "spaced");
}

TEST(ProjectSettings, ALineBreakInAValueCannotAddEntriesToTheFile) {
  TTempDir dir;
  const std::string name = dir.File("m2m.ini");
  TProjectSettings settings(name);
  // Each \r and each \n becomes a space, so the text after "hi" stays on the same line and cannot
  // open a section.
  settings.WriteText("M2M-Save", "AutoReply.ReplyText", "hi\r\n[QX_M2M]\r\nHOST=elsewhere");
  settings.Save();
  TProjectSettings reloaded(name);
  EXPECT_EQ(reloaded.ReadText("QX_M2M", "HOST", "none"), "none");
  EXPECT_EQ(reloaded.ReadText("M2M-Save", "AutoReply.ReplyText", ""), "hi  [QX_M2M]  HOST=elsewhere");
}

TEST(ProjectSettings, SaveCreatesAnOwnerOnlyFileAndKeepsTheRightsOfAnExistingOne) {
  TTempDir dir;
  const std::string created = dir.File("new.ini");
  TProjectSettings fresh(created);
  fresh.Save();
  EXPECT_EQ(ReadWholeFile(created), "");
  EXPECT_EQ(ModeOf(created), 0600u);

  const std::string existing = dir.File("old.ini");
  WriteWholeFile(existing, "[S]\nK=1\n");
  // 0644 differs from the 0600 of a new file, so the check below tells kept rights from fresh
  // ones.
  ASSERT_EQ(::chmod(existing.c_str(), 0644), 0);
  // Saving through a link replaces the file it points to and keeps the link.
  const std::string link = dir.File("link.ini");
  fs::create_symlink(existing, link);
  TProjectSettings settings(link);
  settings.WriteNumber("S", "K", 2);
  settings.Save();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ModeOf(existing), 0644u);
  EXPECT_EQ(ReadWholeFile(existing), "[S]\r\nK=2\r\n\r\n");
  EXPECT_EQ(EntriesIn(dir.Path()), 3u);  // no temporary file left behind
}

TEST(ProjectSettings, AFailedSaveRaisesTheSystemMessageAndKeepsTheDocument) {
  TTempDir dir;
  const std::string name = (dir.Path() / "missing" / "m2m.ini").string();
  // A missing folder is no error when loading; only the save fails.
  TProjectSettings settings(name);
  settings.WriteText(kSection, "LogFile", "m2m.log");
  try {
    settings.Save();
    FAIL() << "no exception";
  } catch (const ESettingsError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(name), std::string::npos) << message;
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
  }
  EXPECT_EQ(settings.ReadText(kSection, "LogFile", ""), "m2m.log");
  fs::create_directory(dir.Path() / "missing");
  // The same object is saved again, so the change must have outlived the failed attempt.
  settings.Save();
  EXPECT_EQ(ReadWholeFile(name), "[QX_M2M-Client]\r\nLogFile=m2m.log\r\n\r\n");
}

namespace {

constexpr uid_t kNobody = 65534;

// Runs the call in a child process under an unprivileged user, since root may write anywhere;
// true when the call returned normally.
bool RunAsNobody(const std::function<void()>& call) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 0;
    // Groups and group id go first: after setuid the process no longer has the right to change
    // them. Exit code 2 marks a child that could not give up its rights.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(2);
    try {
      // The child works on a copy of the memory, so only its files and its exit code reach the
      // parent.
      call();
    } catch (...) {
      code = 1;
    }
    // _exit skips destructors and exit handlers, so the child neither deletes the parent's
    // temporary folder nor carries on with the tests.
    _exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct TOwnership {
  uid_t Uid;
  unsigned Mode;
  bool operator==(const TOwnership&) const = default;
};

TOwnership OwnershipOf(const std::string& name) {
  struct stat info {};
  ::stat(name.c_str(), &info);
  return {info.st_uid, info.st_mode & 0777};
}

}  // namespace

TEST(ProjectSettings, SaveFallsBackToWritingInPlaceAndKeepsOwnerAndRights) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  TTempDir dir;
  // The child must be able to pass through this folder to reach the cases below it.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  struct Case {
    const char* what;
    unsigned folderMode;
    uid_t fileOwner;
    unsigned fileMode;
  };
  const Case cases[] = {
      // A writable file in a folder that takes no new file: no temporary file can be made.
      {"read-only folder", 0755, kNobody, 0640},
      // A file of another user in a writable folder: a renamed file would change hands.
      {"file of another user", 0777, 0, 0666},
  };
  for (const Case& c : cases) {
    const fs::path folder = dir.Path() / c.what;
    fs::create_directory(folder);
    // Set separately, since the mode a new folder gets depends on the umask.
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const std::string name = (folder / "m2m.ini").string();
    WriteWholeFile(name, "[S]\r\nK=1\r\n");
    ASSERT_EQ(::chown(name.c_str(), c.fileOwner, c.fileOwner), 0);
    ASSERT_EQ(::chmod(name.c_str(), c.fileMode), 0);
    // The checks follow in the parent, as root, which can read the file whatever its mode.
    EXPECT_TRUE(RunAsNobody([&] {
      TProjectSettings settings(name);
      settings.WriteNumber("S", "K", 2);
      settings.Save();
    })) << c.what;
    EXPECT_EQ(ReadWholeFile(name), "[S]\r\nK=2\r\n\r\n") << c.what;
    EXPECT_EQ(OwnershipOf(name), (TOwnership{c.fileOwner, c.fileMode})) << c.what;
    EXPECT_EQ(EntriesIn(folder), 1u) << c.what;  // no temporary file left behind
  }
  // What still fails is reported: nobody may neither create a file in a read-only folder nor
  // write a file it does not own.
  const std::string locked = (dir.Path() / "read-only folder" / "locked.ini").string();
  WriteWholeFile(locked, "");
  EXPECT_FALSE(RunAsNobody([&] { TProjectSettings(locked).Save(); }));
}

TEST(ProjectSettings, AnExistingFileThatCannotBeReadRaises) {
  TTempDir dir;
  try {
    // A folder is passed as the file: it exists, so it is not treated as missing, but reading it
    // fails, even for root.
    TProjectSettings settings(dir.Path().string());
    FAIL() << "no exception";
  } catch (const ESettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
  }
}

TEST(SettingsFileName, DefaultIsTheExecutableWithIniAndTheSwitchNamesAnother) {
  const fs::path executable = ExecutablePath();
  EXPECT_TRUE(executable.is_absolute());
  EXPECT_EQ(executable.filename(), "tests_app_core");
  EXPECT_TRUE(fs::is_regular_file(executable));
  const std::string byDefault = (executable.parent_path() / "tests_app_core.ini").string();

  EXPECT_EQ(SettingsFileName({}), byDefault);
  EXPECT_EQ(SettingsFileName({"/I", "I:other.ini", "-X:x.ini"}), byDefault);
  // An empty value counts as found in FindCmdLineSwitchValue, but here it falls back to the
  // default.
  EXPECT_EQ(SettingsFileName({"-I:"}), byDefault);
  EXPECT_EQ(SettingsFileName({"/i:other.ini"}), (fs::current_path() / "other.ini").string());
  EXPECT_EQ(SettingsFileName({"-I:Other.INI", "-I:second.ini"}), (fs::current_path() / "Other.INI").string());
  EXPECT_EQ(SettingsFileName({"-I:/etc/m2m.ini"}), "/etc/m2m.ini");
}

TEST(ProjectSettings, TheFinalSaveWritesOnlyWhatChangedOrAMissingFile) {
  TTempDir dir;
  const std::string name = dir.File("m2m.ini");
  // Comments, spacing and LF line ends the program would not write itself.
  const std::string original = "; keep me\n[QX_M2M-Client]\nLogFile = m2m.log\n\n[QX_M2M]\nHOST=h\n";
  WriteWholeFile(name, original);
  TProjectSettings settings(name);
  EXPECT_TRUE(settings.Exists());
  EXPECT_FALSE(settings.Modified());
  // Writing a value it already has changes nothing.
  settings.WriteText(kSection, "LogFile", "m2m.log");
  settings.SaveIfModified();
  EXPECT_EQ(ReadWholeFile(name), original);

  settings.WriteText(kSection, "LogFile", "other.log");
  EXPECT_TRUE(settings.Modified());
  settings.SaveIfModified();
  // One changed value rewrites the whole file, so the comment and the spacing around "=" are gone.
  EXPECT_EQ(ReadWholeFile(name), "[QX_M2M-Client]\r\nLogFile=other.log\r\n\r\n[QX_M2M]\r\nHOST=h\r\n\r\n");
  EXPECT_FALSE(settings.Modified());

  // A start without a file leaves one behind.
  const std::string fresh = dir.File("fresh.ini");
  TProjectSettings empty(fresh);
  EXPECT_FALSE(empty.Exists());
  empty.SaveIfModified();
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_EQ(EntriesIn(dir.Path()), 2u);  // no copy of a file that could be read
}

TEST(ProjectSettings, AFileWithLinesItCouldNotReadIsKeptBesideTheNewOne) {
  struct Case {
    const char* what;
    // The binary case passes its length, 24, as a literal alone would be cut at its zero octet.
    std::string content;
  };
  const Case cases[] = {
      {"a header without its ]", "[QX_M2M-Client]\nLogFile=a.log\n[QX_M2M\nHOST=h\n"},
      {"binary", std::string("[S]\nK=1\n\x01\x02\x00\x7f\xff=garbage\n\x03\n", 24)},
      {"text before any section", "root:x:0:0:root:/root:/bin/bash\n"},
  };
  for (const Case& c : cases) {
    TTempDir dir;
    const std::string name = dir.File("m2m.ini");
    WriteWholeFile(name, c.content);
    TProjectSettings settings(name);
    // A count above zero goes with the .bak copy that the save below makes; that save then brings
    // it back to 0.
    EXPECT_GT(settings.UnreadLines(), 0) << c.what;
    // Untouched, it is not written at all.
    settings.SaveIfModified();
    EXPECT_EQ(ReadWholeFile(name), c.content) << c.what;
    EXPECT_EQ(EntriesIn(dir.Path()), 1u) << c.what;

    settings.WriteNumber("S", "K", 2);
    settings.Save();
    EXPECT_EQ(ReadWholeFile(name + ".bak"), c.content) << c.what;
    EXPECT_EQ(ModeOf(name + ".bak"), 0600u) << c.what;
    EXPECT_EQ(settings.UnreadLines(), 0) << c.what;
    // The next save has nothing left to lose and keeps no further copy; an older copy is never
    // overwritten.
    settings.WriteNumber("S", "K", 3);
    settings.Save();
    // Two entries are the file and its .bak; a second copy would make three.
    EXPECT_EQ(EntriesIn(dir.Path()), 2u) << c.what;
    TProjectSettings again(name);
    EXPECT_EQ(again.ReadNumber("S", "K", 0), 3) << c.what;
  }
  TTempDir dir;
  const std::string name = dir.File("m2m.ini");
  // With .bak already taken, the copy goes to .bak2.
  WriteWholeFile(name + ".bak", "older copy");
  WriteWholeFile(name, "stray\n");
  TProjectSettings settings(name);
  settings.WriteNumber("S", "K", 1);
  settings.Save();
  EXPECT_EQ(ReadWholeFile(name + ".bak"), "older copy");
  EXPECT_EQ(ReadWholeFile(name + ".bak2"), "stray\n");
}

TEST(ProjectSettings, ALinkToAFileOfAnotherKindIsNeitherTruncatedNorLost) {
  TTempDir dir;
  // A stand-in for a system file that a mistyped or planted link points to.
  const std::string system = dir.File("passwd");
  const std::string content = "root:x:0:0:root:/root:/bin/bash\nnobody:x:65534:65534::/:/bin/false\n";
  WriteWholeFile(system, content);
  const std::string link = dir.File("m2m.ini");
  fs::create_symlink(system, link);
  {
    // The target holds only lines that cannot be read, and nothing is changed, so this save leaves
    // it alone.
    TProjectSettings settings(link);
    settings.SaveIfModified();
  }
  EXPECT_EQ(ReadWholeFile(system), content);
  TProjectSettings settings(link);
  settings.WriteText(kSection, "LogFile", "x.log");
  settings.Save();
  // The copy lies beside the link under the link's name, not under the target's.
  EXPECT_EQ(ReadWholeFile(link + ".bak"), content);
}
