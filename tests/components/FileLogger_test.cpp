/*
 * Checks a logger that writes to a file: how it names, opens and rotates files, and where its
 * failures end up. The tests that write use temporary folders and mostly compare whole file
 * contents, which works because the raw logger adds nothing to a text. With automatic opening a
 * write opens the file itself; otherwise the test calls Open first. Failures during a write are
 * collected through OnException, while those of an explicit Open reach the caller as exceptions.
 */
#include "components/FileLogger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "components/Format.h"
#include "fixtures/TestFixtures.h"

namespace fs = std::filesystem;

namespace {

// A file logger that writes texts unchanged and collects its failures.
struct TRawFileLogger : TFileLogger {
  std::vector<std::string> Errors;
  // With no flags and no line length set, a file's size is the sum of the text lengths, which the
  // rotation tests rely on. Passing false for autoOpen means that the test has to open the logger
  // itself.
  explicit TRawFileLogger(const std::string& logFile, bool autoOpen = true) {
    LogFlags = TLogFormatFlags{};
    MaxLineLength = 0;
    OnException = [this](TLogger&, const std::exception& e) { Errors.push_back(e.what()); };
    SetAutoOpen(autoOpen);
    SetLogFile(logFile);
  }
};

uint64_t SizeOf(const std::string& name) {
  return fs::file_size(name);
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs the test body with the current directory set to a folder, and restores it.
class TCurrentDir {
 public:
  // The old folder is saved before the body changes it. The current directory belongs to the whole
  // process, so no other thread should depend on it meanwhile.
  explicit TCurrentDir(const fs::path& folder) : Saved(fs::current_path()) { fs::current_path(folder); }
  ~TCurrentDir() { fs::current_path(Saved); }

 private:
  fs::path Saved;
};

}  // namespace

TEST(FileLogger, LogFileNameWithAndWithoutPlaceholder) {
  struct Case {
    std::string Pattern;
    std::vector<std::string> Names;  // for 0, 1, 2
  };
  const Case cases[] = {
      {"m2m.log", {"m2m.log", "m2m.log.1", "m2m.log.2"}},
      {"m2m%d.log", {"m2m0.log", "m2m1.log", "m2m2.log"}},
      {"/var/log/m2m-%.3d.log", {"/var/log/m2m-000.log", "/var/log/m2m-001.log", "/var/log/m2m-002.log"}},
      // "%%" is no placeholder: every number would name the same file.
      {"m2m%%.log", {"m2m%.log", "m2m%.log.1", "m2m%.log.2"}},
  };
  for (const auto& c : cases) {
    TFileLogger logger;
    logger.SetLogFile(c.Pattern);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(logger.LogFileName(n), c.Names[n]) << c.Pattern << " " << n;
  }
  // Only integer placeholders: a number printed through "%f" or "%s" would give every
  // rotation file the same name.
  for (const char* pattern : {"log%s.txt", "m2m%f.log", "m2m%d%.2f.log", "m2m%"}) {
    TFileLogger bad;
    // Setting a bad pattern raises nothing yet; the error comes when a name is built from it.
    bad.SetLogFile(pattern);
    EXPECT_THROW(bad.LogFileName(0), EFormatError) << pattern;
  }
}

TEST(FileLogger, AppendsToAnExistingFileAndStaysClosedBetweenWrites) {
  TTempDir dir;
  const std::string name = dir.File("app.log");
  WriteWholeFile(name, "earlier run\r\n");
  {
    TRawFileLogger logger(name);
    // This flag ends each text with a carriage return and line feed, so "one" is stored as
    // "one\r\n".
    logger.LogFlags = TLogFormatFlags{lfAutoCR};
    logger.Log("", 0, "one");
    EXPECT_FALSE(logger.Active());
    EXPECT_EQ(ReadWholeFile(name), "earlier run\r\none\r\n");
    logger.Log("", 0, "two");
    EXPECT_TRUE(logger.Errors.empty());
  }
  EXPECT_EQ(ReadWholeFile(name), "earlier run\r\none\r\ntwo\r\n");
}

TEST(FileLogger, OpeningCreatesAnEmptyFile) {
  TTempDir dir;
  TRawFileLogger logger(dir.File("new.log"), false);
  logger.Open();
  EXPECT_TRUE(fs::exists(dir.File("new.log")));
  EXPECT_EQ(SizeOf(dir.File("new.log")), 0u);
}

TEST(FileLogger, RotationKeepsRotateCountOlderFiles) {
  TTempDir dir;
  const std::string name = dir.File("m2m.log");
  TRawFileLogger logger(name);
  logger.MaxFileSize = 1000;
  logger.RotateCount = 2;
  const auto generation = [&](char c, int texts) {
    for (int i = 0; i < texts; ++i) logger.Log("", 0, std::string(100, c));
  };

  // Nine texts of 100 bytes make 900, which is below the limit of 1000, so no older file appears
  // yet.
  generation('a', 9);
  EXPECT_EQ(SizeOf(name), 900u);
  EXPECT_FALSE(fs::exists(name + ".1"));
  generation('a', 1);  // reaches 1000: rotated after the write
  EXPECT_EQ(SizeOf(name), 0u);
  EXPECT_EQ(ReadWholeFile(name + ".1"), std::string(1000, 'a'));

  generation('b', 9);
  // 900 + 150 = 1050. The size is checked after the write, so a text is never split here and a
  // file may exceed the limit by part of its last text.
  logger.Log("", 0, std::string(150, 'b'));  // crosses the limit by one text
  EXPECT_EQ(ReadWholeFile(name + ".1"), std::string(1050, 'b'));
  EXPECT_EQ(ReadWholeFile(name + ".2"), std::string(1000, 'a'));

  // The third rotation moves the "b" file to ".2" and the "c" file to ".1". The "a" file drops
  // out, since two older files are kept.
  generation('c', 10);
  generation('d', 3);
  EXPECT_EQ(ReadWholeFile(name), std::string(300, 'd'));
  EXPECT_EQ(ReadWholeFile(name + ".1"), std::string(1000, 'c'));
  EXPECT_EQ(ReadWholeFile(name + ".2"), std::string(1050, 'b'));
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"m2m.log", "m2m.log.1", "m2m.log.2"}));
  EXPECT_TRUE(logger.Errors.empty());
}

TEST(FileLogger, RotationWithoutOlderFilesDeletesTheFullFile) {
  TTempDir dir;
  const std::string name = dir.File("m2m%d.log");
  TRawFileLogger logger(name);
  logger.MaxFileSize = 1000;
  logger.RotateCount = 0;
  // The tenth text reaches 1000 bytes. With no older file to keep, the full content is discarded,
  // and the next text starts the same name afresh.
  for (int i = 0; i < 10; ++i) logger.Log("", 0, std::string(100, 'a'));
  logger.Log("", 0, "b");
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"m2m0.log"}));
  EXPECT_EQ(ReadWholeFile(dir.File("m2m0.log")), "b");
}

TEST(FileLogger, RotationOfAnOpenLoggerWithPlaceholderNames) {
  TTempDir dir;
  TRawFileLogger logger(dir.File("m%d.log"), false);
  logger.MaxFileSize = 10;
  logger.RotateCount = 1;
  logger.Open();
  // These ten bytes meet the limit exactly, which is enough to rotate. The logger then has to open
  // its file again by itself, as the next text shows.
  logger.Log("", 0, "0123456789");
  logger.Log("", 0, "next");
  EXPECT_TRUE(logger.Active());
  EXPECT_EQ(ReadWholeFile(dir.File("m1.log")), "0123456789");
  EXPECT_EQ(ReadWholeFile(dir.File("m0.log")), "next");
}

TEST(FileLogger, AnOpenLoggerWhoseFileCannotBeReopenedAfterRotationTriesAgainOnTheNextWrite) {
  TTempDir dir;
  const fs::path folder = dir.Path() / "logs";
  fs::create_directory(folder);
  const std::string name = (folder / "m2m.log").string();
  TRawFileLogger logger(name, false);
  logger.MaxFileSize = 10;
  logger.Open();
  // The folder goes away under the open file: the write still lands, the reopening fails.
  fs::remove_all(folder);
  // An open file stays writable on Linux after its name is removed. These ten bytes reach the
  // limit, and the one error comes from opening the name again in a folder that is gone.
  EXPECT_NO_THROW(logger.Log("", 0, "0123456789"));
  ASSERT_EQ(logger.Errors.size(), 1u);
  EXPECT_NE(logger.Errors[0].find(name), std::string::npos) << logger.Errors[0];

  fs::create_directory(folder);
  // The write gets the file back without another call to Open, and no second error is added.
  logger.Log("", 0, "next");
  EXPECT_TRUE(logger.Active());
  ASSERT_TRUE(fs::exists(name));
  EXPECT_EQ(ReadWholeFile(name), "next");
  EXPECT_EQ(logger.Errors.size(), 1u);
}

TEST(FileLogger, NulWritesNothingAndCreatesNoFile) {
  TTempDir dir;
  // The name is relative, so a file created by mistake would land in this folder and be found at
  // the end.
  TCurrentDir inside(dir.Path());
  for (const char* name : {"NUL", "nul"}) {
    TRawFileLogger logger(name);
    // With a limit of one byte, any text written to a real file would cause a rotation.
    logger.MaxFileSize = 1;
    logger.RotateCount = 2;
    for (int i = 0; i < 5; ++i) logger.Log("X", 1, "text");
    logger.Open();
    logger.Log("X", 1, "text");
    EXPECT_TRUE(logger.Errors.empty()) << name;
  }
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(FileLogger, AnUnopenableFileGoesToOnExceptionAndTheNextWriteTriesAgain) {
  TTempDir dir;
  const std::string name = (dir.Path() / "missing" / "app.log").string();
  TRawFileLogger logger(name);
  EXPECT_NO_THROW(logger.Log("", 0, "lost"));
  ASSERT_EQ(logger.Errors.size(), 1u);
  // The message has to carry both the file name and the system's reason.
  EXPECT_NE(logger.Errors[0].find(name), std::string::npos) << logger.Errors[0];
  EXPECT_NE(logger.Errors[0].find("No such file or directory"), std::string::npos) << logger.Errors[0];
  EXPECT_FALSE(logger.Active());

  fs::create_directory(dir.Path() / "missing");
  logger.Log("", 0, "kept");
  EXPECT_EQ(ReadWholeFile(name), "kept");
  EXPECT_EQ(logger.Errors.size(), 1u);

  // A folder in place of the file cannot be opened for writing either.
  TRawFileLogger folder(dir.Path().string());
  folder.Log("", 0, "lost");
  EXPECT_EQ(folder.Errors.size(), 1u);
}

TEST(FileLogger, PatternWithANonIntegerPlaceholderMakesEveryOpenFail) {
  TTempDir dir;
  for (const char* pattern : {"log%s.txt", "m2m%f.log"}) {
    TRawFileLogger logger(dir.File(pattern));
    logger.Log("", 0, "a");
    logger.Log("", 0, "b");
    // One error for each write: a bad pattern is tried anew each time and fails before any file is
    // created.
    ASSERT_EQ(logger.Errors.size(), 2u) << pattern;
    EXPECT_EQ(logger.Errors[0].rfind("Format '", 0), 0u) << logger.Errors[0];
    EXPECT_TRUE(FilesIn(dir.Path()).empty()) << pattern;
  }
  // An explicit Open throws to the caller and leaves the logger inactive.
  TRawFileLogger active(dir.File("log%s.txt"), false);
  try {
    active.Open();
    FAIL() << "no exception";
  } catch (const EFormatError&) {
  }
  EXPECT_FALSE(active.Active());
}

TEST(FileLogger, ChangingLogFileOfAnOpenLoggerMovesToTheNewFile) {
  TTempDir dir;
  TRawFileLogger logger(dir.File("a.log"), false);
  std::vector<std::string> events;
  logger.AfterOpen = [&](TConnection&) { events.push_back("AfterOpen"); };
  logger.AfterClose = [&](TConnection&) { events.push_back("AfterClose"); };
  logger.Open();
  logger.Log("", 0, "first");
  logger.SetLogFile(dir.File("b.log"));
  EXPECT_TRUE(logger.Active());
  logger.Log("", 0, "second");
  // Changing the name while open raises AfterOpen again for the new file, but no AfterClose for
  // the old one.
  EXPECT_EQ(events, (std::vector<std::string>{"AfterOpen", "AfterOpen"}));
  EXPECT_EQ(ReadWholeFile(dir.File("a.log")), "first");
  EXPECT_EQ(ReadWholeFile(dir.File("b.log")), "second");

  // An empty name closes an open logger, and this also happens without either event.
  logger.SetLogFile("");
  EXPECT_FALSE(logger.Active());
  EXPECT_EQ(events.size(), 2u);
}

TEST(FileLogger, LogFileSetWhileLoadingOpensWhenLoadingEnds) {
  TTempDir dir;
  TFileLogger logger;
  logger.BeginLoading();
  // Both settings are held back until loading ends, so activation may come before the file name
  // without anything being opened too early.
  logger.SetActive(true);
  logger.SetLogFile(dir.File("loaded.log"));
  EXPECT_FALSE(fs::exists(dir.File("loaded.log")));
  logger.EndLoading();
  EXPECT_TRUE(logger.Active());
  EXPECT_TRUE(fs::exists(dir.File("loaded.log")));
}

TEST(FileLogger, ThreadsRotatingTogetherLoseAndSplitNoText) {
  TTempDir dir;
  TRawFileLogger logger(dir.File("t%d.log"));
  logger.MaxFileSize = 1000;
  // High enough that no older file is dropped, since a dropped file would look like lost texts.
  logger.RotateCount = 100;
  constexpr int kThreads = 4, kTexts = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&logger, t] {
      // Each text is 26 bytes long, so a file is full after 39 of them (1014 bytes). The 400 texts
      // fill ten files and leave ten texts in the eleventh.
      for (int i = 0; i < kTexts; ++i) logger.Log("", 0, Format("thread %d text %.3d........\n", {t, i}));
    });
  for (auto& thread : threads) thread.join();

  std::set<std::string> lines;
  size_t files = 0;
  for (const auto& name : FilesIn(dir.Path())) {
    const std::string content = ReadWholeFile(dir.File(name));
    // A file that ends in the middle of a line would mean that a text was split by a rotation.
    ASSERT_TRUE(content.empty() || content.back() == '\n') << name;
    for (size_t start = 0, end; (end = content.find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_TRUE(lines.insert(content.substr(start, end - start)).second);
    ++files;
  }
  EXPECT_EQ(lines.size(), size_t{kThreads * kTexts});
  EXPECT_GT(files, 10u);
  EXPECT_TRUE(logger.Errors.empty());
}

TEST(FileLogger, OpeningAndClosingWhileAnotherThreadWritesIsSafe) {
  TTempDir dir;
  const std::string name = dir.File("busy.log");
  TRawFileLogger logger(name, false);
  logger.Open();
  std::atomic<bool> done{false};
  std::atomic<int> calls{0};
  std::thread writer([&] {
    while (!done) {
      logger.Log("", 0, "0123456789\n");
      ++calls;
    }
  });
  // Toggle while the writer is demonstrably running, for a few thousand of its calls.
  for (int toggles = 0; toggles < 300 || calls < 3000; ++toggles) {
    logger.Close();
    logger.Open();
  }
  done = true;
  writer.join();
  // The logger is open and has its file: nothing is lost from here on.
  logger.Log("", 0, "0123456789\n");
  const std::string content = ReadWholeFile(name);
  ASSERT_GE(content.size(), 11u);
  // Texts sent while the logger is closed may be missing, so their number is not checked. Each
  // record is 11 bytes long, and stepping by 11 finds any that is torn or mixed with another.
  for (size_t start = 0; start < content.size(); start += 11)
    ASSERT_EQ(content.compare(start, 11, "0123456789\n"), 0) << start;
  EXPECT_TRUE(logger.Errors.empty());
}

TEST(FileLogger, ALoggerThatOpensForEachWriteTakesUpItsFileForASecond) {
  TTempDir dir;
  const std::string name = dir.File("burst.log");
  TRawFileLogger logger(name);
  logger.Log("", 0, "a");
  // Removed by another program: the texts of the same second still go to the file it opened,
  // the first text after that second creates the file anew.
  fs::remove(name);
  logger.Log("", 0, "b");
  EXPECT_FALSE(fs::exists(name));
  // Slightly more than the second for which the file is held, so the next write has to open it by
  // name again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  logger.Log("", 0, "c");
  // The "b" went into the file that had already been removed, so the new one starts with "c".
  EXPECT_EQ(ReadWholeFile(name), "c");
  // A new name, an explicit close and rotation let the file go at once.
  logger.SetLogFile(dir.File("other.log"));
  logger.Log("", 0, "d");
  fs::remove(dir.File("other.log"));
  logger.SetLogFile(name);
  logger.Log("", 0, "e");
  // The "d" went away with the other file. The "e" is appended behind the "c" because changing the
  // name released the held file at once.
  EXPECT_EQ(ReadWholeFile(name), "ce");
  EXPECT_TRUE(logger.Errors.empty());
}

TEST(FileLogger, ANewLogFileIsReadableByItsOwnerOnly) {
  TTempDir dir;
  // A mask of 0 removes no permission bits, so the mode checked below must come from the logger
  // itself. The mask applies to the whole process and is put back after the writes.
  const mode_t saved = ::umask(0);
  {
    TRawFileLogger logger(dir.File("m2m.log"));
    // "full" is four bytes long and rotates at once, so the second text creates another file and
    // both names can be checked.
    logger.MaxFileSize = 4;
    logger.RotateCount = 1;
    logger.Log("", 0, "full");
    logger.Log("", 0, "x");
  }
  ::umask(saved);
  for (const char* name : {"m2m.log", "m2m.log.1"}) {
    struct stat info {};
    ASSERT_EQ(::stat(dir.File(name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
}

TEST(FileLogger, AFailedRotationIsRaisedAfterTheTextIsWritten) {
  TTempDir dir;
  const std::string name = dir.File("m2m.log");
  // A folder where the older file belongs cannot be replaced.
  fs::create_directories(name + ".1/in-the-way");
  TRawFileLogger logger(name);
  logger.MaxFileSize = 4;
  logger.RotateCount = 1;
  logger.Log("", 0, "full");
  logger.Log("", 0, "more");
  // Both writes find the file at or above the limit, after 4 and after 8 bytes, so each tries to
  // rotate and fails. The texts stay together in the current file.
  ASSERT_EQ(logger.Errors.size(), 2u);
  EXPECT_EQ(logger.Errors[0], "Cannot rotate file \"" + name + ".1\". Is a directory");
  EXPECT_EQ(ReadWholeFile(name), "fullmore");
  // A missing older file is no failure.
  TRawFileLogger fresh(dir.File("fresh.log"));
  fresh.MaxFileSize = 4;
  // None of the three older files exists yet, so the rotation has to skip the missing ones without
  // an error.
  fresh.RotateCount = 3;
  fresh.Log("", 0, "full");
  EXPECT_TRUE(fresh.Errors.empty());
  EXPECT_EQ(ReadWholeFile(dir.File("fresh.log.1")), "full");
}
