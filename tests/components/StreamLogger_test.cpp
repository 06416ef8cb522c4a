/*
 * Checks the exact bytes that TStreamLogger lays out from names, channels and texts: tags, time
 * stamps, wrapping, line breaks, hexadecimal form and escaped control characters. TMemoryLogger
 * opens for each text and puts a fresh TMemoryStream over the same string, so Output grows across
 * openings and can be compared as a whole. The layout state, such as the column and the last name
 * and channel, survives these openings and carries over to the next text. Further tests give
 * OnDivideStream a hook that moves the position, shortens the text or throws.
 */
#include "components/StreamLogger.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <vector>

namespace {

// Keeps the log in memory; reopening appends to what is there.
class TMemoryStream : public TLogStream {
 public:
  // Only refers to the string, which belongs to the logger and so survives the stream being
  // destroyed at each close.
  explicit TMemoryStream(std::string& data) : Data(data) {}
  void Write(std::string_view bytes) override { Data.append(bytes); }
  void SeekToEnd() override {}
  uint64_t Size() const override { return Data.size(); }

 private:
  std::string& Data;
};

class TMemoryLogger : public TStreamLogger {
 public:
  TMemoryLogger() { SetAutoOpen(true); }
  explicit TMemoryLogger(TLogFormatFlags flags, int32_t maxLineLength = 0) {
    LogFlags = flags;
    MaxLineLength = maxLineLength;
    SetAutoOpen(true);
  }
  ~TMemoryLogger() override { CloseForDestruction(); }

  std::string Output;

 protected:
  void DoOpen() override {
    // Set before the inherited DoOpen runs, so that it finds a stream to work with.
    Stream = std::make_unique<TMemoryStream>(Output);
    TStreamLogger::DoOpen();
  }
  void DoClose() override { Stream.reset(); }
};

struct TText {
  std::string Name;
  uint8_t Channel;
  std::string Text;
};

const std::string k25 = "0123456789abcdefghijklmno";

}  // namespace

TEST(StreamLogger, ConstructorDefaultsGiveHexadecimalLinesWithTagsWrappedAt80) {
  TMemoryLogger logger;
  EXPECT_EQ(logger.LogFlags.load().ToBits(), 47);
  logger.Log("X", 42, "AB");
  logger.Log("X", 42, "AB");
  EXPECT_EQ(logger.Output, "\r\nX-2A)41 42 41 42 ");
  // 5 characters of tags and 3 per byte: the line reaches 80 after 21 more bytes and wraps.
  std::string repeated;
  for (int i = 0; i < 21; ++i) repeated += "43 ";
  logger.Log("X", 42, std::string(25, 'C'));
  // 21 of the 25 bytes fill the line (5 + 4 * 3 + 21 * 3 = 80); the other four start a new one
  // with its tags.
  EXPECT_EQ(logger.Output, "\r\nX-2A)41 42 41 42 " + repeated + "\r\nX-2A)43 43 43 43 ");
}

TEST(StreamLogger, LineLayout) {
  struct Case {
    const char* What;
    TLogFormatFlags Flags;
    int32_t MaxLineLength;
    std::vector<TText> Texts;
    std::string Expected;
  };
  const TLogFormatFlags defaults = TStreamLogger::DefaultLogFlags;
  // Tags count toward the width: at width 5, the four characters of the channel tag and one letter
  // fill a line, so abc takes three lines. The wrap break is written only when more of the same
  // text follows, which is why d comes right after c but still gets a tag.
  const Case cases[] = {
      {"defaults: a new channel divides and repeats the name",
       defaults,
       80,
       {{"X", 1, "A"}, {"X", 2, "B"}},
       "\r\nX-01)41 \r\nX-02)42 "},
      {"defaults: a new name divides",
       defaults,
       80,
       {{"X", 1, "A"}, {"Y", 1, "B"}},
       "\r\nX-01)41 \r\nY-01)42 "},
      {"no flags: wrap at 10 gives 10, 10, 5 and no break after the last",
       {},
       10,
       {{"", 0, k25}},
       "0123456789\r\nabcdefghij\r\nklmno"},
      {"no flags: the next text continues the unfinished line",
       {},
       10,
       {{"", 0, k25}, {"", 0, "pq"}},
       "0123456789\r\nabcdefghij\r\nklmnopq"},
      {"a text ending at the wrap width writes no break; the next starts a line with its tags",
       {lfInsertChannel},
       5,
       {{"", 1, "abc"}, {"", 1, "d"}},
       "01) a\r\n01) b\r\n01) c01) d"},
      {"hexadecimal: the channel tag is followed directly by the first byte",
       {lfInsertChannel, lfHexadecimal},
       0,
       {{"", 0x10, std::string("A\0\xff", 3)}},
       "10)41 00 FF "},
      {"hexadecimal counts three characters per byte toward the width",
       {lfHexadecimal},
       6,
       {{"", 0, "ABC"}},
       "41 42 \r\n43 "},
      {"a name tag mid-line when the name changes without division",
       {lfInsertName},
       0,
       {{"N", 1, "ab"}, {"M", 1, "c"}},
       "N-abM-c"},
      {"a channel tag mid-line when the channel changes without division",
       {lfInsertChannel},
       0,
       {{"", 1, "a"}, {"", 2, "b"}},
       "01) a02) b"},
      {"auto CR ends every text, an empty text too",
       {lfAutoCR},
       0,
       {{"", 0, "a"}, {"", 0, ""}, {"", 0, "b"}},
       "a\r\n\r\nb\r\n"},
      {"auto CR with channel division leaves an empty line before a new channel, the first one too",
       {lfAutoCR, lfDivideChannels},
       0,
       {{"", 5, "a"}, {"", 5, "b"}, {"", 6, "c"}},
       "\r\na\r\nb\r\n\r\nc\r\n"},
      {"the empty text only records its name and channel",
       {lfInsertChannel},
       0,
       {{"", 1, "a"}, {"", 2, ""}, {"", 2, "b"}},
       "01) ab"},
  };
  for (const auto& c : cases) {
    // A new logger for each case, since the column and the last name and channel would otherwise
    // carry over into the next one.
    TMemoryLogger logger(c.Flags, c.MaxLineLength);
    for (const auto& t : c.Texts) logger.Log(t.Name, t.Channel, t.Text);
    EXPECT_EQ(logger.Output, c.Expected) << c.What;
  }
}

TEST(StreamLogger, StampStartsEveryLineAndCountsTowardTheWidth) {
  // The date part is left loose because its form depends on the locale; the time with milliseconds
  // and the closing bracket are fixed.
  const std::string stamp = R"(\S.* \d\d:\d\d:\d\d\.\d{3}\))";
  {
    TMemoryLogger logger({lfStamp, lfAutoCR});
    logger.Log("", 0, "first");
    logger.Log("", 0, "second");
    EXPECT_TRUE(std::regex_match(logger.Output, std::regex(stamp + "first\r\n" + stamp + "second\r\n")))
        << logger.Output;
  }
  {
    TMemoryLogger probe({lfStamp});
    probe.Log("", 0, "x");
    // The stamp length varies with the locale, so it is measured: everything written except the x.
    const int32_t stampLength = static_cast<int32_t>(probe.Output.size()) - 1;
    // Leaves room for two characters after the stamp, so abcd becomes ab and cd on two stamped
    // lines.
    TMemoryLogger logger({lfStamp}, stampLength + 2);
    logger.Log("", 0, "abcd");
    EXPECT_TRUE(std::regex_match(logger.Output, std::regex(stamp + "ab\r\n" + stamp + "cd")))
        << logger.Output;
  }
}

TEST(StreamLogger, DivideHookSeesPositionsFromOneAndMayMoveThem) {
  TMemoryLogger logger({lfDivideStream});
  std::vector<int> positions;
  // text, i and divide are passed by reference, so the hook can shorten the text, move on or ask
  // for a break. i counts from one, hence text[i - 1].
  logger.OnDivideStream = [&](TStreamLogger&, const std::string& name, uint8_t channel, std::string& text,
                              int& i, bool& divide) {
    EXPECT_EQ(name, "N");
    EXPECT_EQ(channel, 9);
    EXPECT_FALSE(divide);
    positions.push_back(i);
    if (text[i - 1] == '|') {
      divide = true;
      ++i;  // the separator itself is not written
    }
  };
  logger.Log("N", 9, "ab|cd");
  EXPECT_EQ(logger.Output, "ab\r\ncd");
  // Position 4 is missing: the hook moved from 3 to 4 itself, so c is written without asking again
  // and the next call is for 5.
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 5}));

  // A hook that cuts the text ends the text there.
  TMemoryLogger cutter({lfDivideStream});
  cutter.OnDivideStream = [](TStreamLogger&, const std::string&, uint8_t, std::string& text, int& i,
                             bool& divide) {
    if (i == 3) {
      // Position 3 now lies beyond the two characters left, so neither c nor the requested break
      // is written and g continues the line.
      text.resize(2);
      divide = true;
    }
  };
  cutter.Log("", 0, "abcdef");
  cutter.Log("", 0, "g");
  EXPECT_EQ(cutter.Output, "abg");
}

TEST(StreamLogger, FailingDivideHookGoesToOnException) {
  TMemoryLogger logger({lfDivideStream});
  std::string error;
  logger.OnException = [&](TLogger&, const std::exception& e) { error = e.what(); };
  logger.OnDivideStream = [](TStreamLogger&, const std::string&, uint8_t, std::string&, int&, bool&) {
    throw std::runtime_error("hook failed");
  };
  EXPECT_NO_THROW(logger.Log("", 0, "abc"));
  EXPECT_EQ(error, "hook failed");
  EXPECT_FALSE(logger.Active());
}

TEST(StreamLogger, ControlCharactersOfTheTextsAreEscapedBeforeTheLayout) {
  // EscapeLine also escapes the CR and LF inside the text, while EscapeBlock keeps them and
  // escapes only the 0x1B here.
  const std::string text = "a\r\nb\x1B";
  struct Case {
    TLogControls controls;
    TLogFormatFlags flags;
    std::string output;
  };
  const Case cases[] = {
      {TLogControls::Keep, {lfAutoCR}, "a\r\nb\x1B\r\n"},
      // The logger's own line end stays a line end.
      {TLogControls::EscapeLine, {lfAutoCR}, "a\\x0D\\x0Ab\\x1B\r\n"},
      {TLogControls::EscapeBlock, {lfAutoCR}, "a\r\nb\\x1B\r\n"},
      // The hexadecimal form shows every byte anyway.
      {TLogControls::EscapeLine, {lfHexadecimal}, "61 0D 0A 62 1B "},
  };
  for (const Case& c : cases) {
    TMemoryLogger logger(c.flags);
    logger.Controls = c.controls;
    logger.Log("", 1, text);
    EXPECT_EQ(logger.Output, c.output) << static_cast<int>(c.controls);
  }
}
