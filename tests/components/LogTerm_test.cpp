/*
 * Feeds texts to a TFileTermLogger and compares what reaches its view with what lands in its file.
 * A recording sink takes the place of the view and a temporary directory holds the files. The
 * logger is given a plain pointer to the sink, so the sink is declared first and outlives it.
 */
#include "components/LogTerm.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "fixtures/TestFixtures.h"

namespace {

// Records what a terminal logger hands its view.
struct TRecordingSink : TTerminalSink {
  std::vector<std::string> Calls;  // "line:" or "chars:" and the text
  void AddLine(const std::string& aText) override { Calls.push_back("line:" + aText); }
  void AddChars(const std::string& aText) override { Calls.push_back("chars:" + aText); }
};

}  // namespace

TEST(FileTermLogger, FeedsItsViewByLineOrByCharacterThenTheFile) {
  struct Case {
    bool termChar;
    TLogFormatFlags flags;
    std::string call;
  };
  // The view gets a whole line only when neither TermChar nor lfAutoCR is set. With lfAutoCR the
  // text brings its own line end, so it goes out as characters.
  const Case cases[] = {
      {false, {}, "line:ab"},
      {true, {}, "chars:ab"},
      {false, {lfAutoCR}, "chars:ab\r\n"},
  };
  for (const Case& c : cases) {
    TTempDir dir;
    TRecordingSink sink;
    TFileTermLogger logger;
    logger.LogFlags = c.flags;
    logger.MaxLineLength = 0;
    logger.TermChar = c.termChar;
    logger.Terminal = &sink;
    logger.SetAutoOpen(true);
    logger.SetLogFile(dir.File("t.log"));
    logger.Log("", 1, "ab");
    EXPECT_EQ(sink.Calls, std::vector<std::string>{c.call});
    // The part after the first colon is the bare text, so chars:ab\r\n expects ab\r\n in the file.
    EXPECT_EQ(ReadWholeFile(dir.File("t.log")), c.call.substr(c.call.find(':') + 1));
  }
}

TEST(FileTermLogger, AFileThatCannotBeOpenedStillFeedsTheView) {
  TTempDir dir;
  TRecordingSink sink;
  std::vector<std::string> errors;
  TFileTermLogger logger;
  logger.LogFlags = TLogFormatFlags{};
  logger.Terminal = &sink;
  logger.OnException = [&](TLogger&, const std::exception& e) { errors.push_back(e.what()); };
  // The test does not create this directory, so opening the file fails; the logger must still
  // become active and report the error through OnException.
  logger.SetLogFile(dir.File("missing/t.log"));
  logger.Open();
  EXPECT_TRUE(logger.Active());
  logger.Log("", 1, "x");
  logger.Log("", 1, "y");
  EXPECT_EQ(sink.Calls, (std::vector<std::string>{"line:x", "line:y"}));
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("missing/t.log"), std::string::npos) << errors[0];
}

// A batch lays its texts out exactly as the same texts logged one by one: the file gets the same
// bytes (in one write), the view the same calls.
TEST(FileTermLogger, ABatchGivesTheFileAndTheViewWhatSingleTextsWould) {
  TTempDir dir;
  const std::vector<TLogRecord> records = {{41, "GET /poll"}, {49, "Host: gw\r\n"}, {42, "<?xml?>"}};
  std::vector<std::string> views;
  std::vector<std::string> files;
  for (const bool batch : {false, true}) {
    TRecordingSink sink;
    TFileTermLogger logger;
    logger.LogFlags = TStreamLogger::DefaultLogFlags;
    logger.Terminal = &sink;
    const std::string file = dir.File(batch ? "batch.log" : "single.log");
    logger.SetLogFile(file);
    logger.Open();
    // Leaves an unfinished line behind, so the batch has to start from the same mid-line state as
    // the single texts.
    logger.Log("before", 1, "x");
    if (batch) {
      logger.LogBatch("client", records);
    } else {
      for (const TLogRecord& record : records) logger.Log("client", record.Channel, record.Text);
    }
    logger.Close();
    views.push_back(testing::PrintToString(sink.Calls));
    files.push_back(ReadWholeFile(file));
  }
  EXPECT_EQ(views[1], views[0]);
  EXPECT_EQ(files[1], files[0]);
  // Channel 41 is 29 in hexadecimal, and 47 45 54 are the bytes of GET.
  EXPECT_NE(files[1].find("client-29)47 45 54"), std::string::npos) << files[1];
}
