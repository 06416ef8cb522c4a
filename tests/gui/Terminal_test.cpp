#include "gui/Terminal.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "components/LogTerm.h"
#include "fixtures/TestFixtures.h"
#include "GuiSupport.h"

namespace {

// Runs the user-interface thread's event loop until the view has shown everything handed in.
void Settle(TTerminal& view) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.HasPendingText(); }, 10000)) << "the view never updated";
}

struct TFeed {
  enum { Line, Chars } Kind;
  std::string Text;
};

void Feed(TTerminal& view, const TFeed& feed) {
  if (feed.Kind == TFeed::Line)
    view.AddLine(feed.Text);
  else
    view.AddChars(feed.Text);
}

std::vector<std::string> SplitView(const TTerminal& view) {
  std::vector<std::string> lines;
  for (const QString& line : view.toPlainText().split('\n')) lines.push_back(line.toStdString());
  return lines;
}

}  // namespace

// Each case once as a single burst (one update) and once with an update after every feed: the
// cursor column and "the last thing was a whole line" carry over from one update to the next.
TEST(Terminal, ShowsLinesAndCharactersLikeACharacterTerminal) {
  struct Case {
    const char* name;
    std::vector<TFeed> feeds;
    QString text;
    int cursor;
    bool oneBurstOnly = false;
  };
  const Case cases[] = {
      {"a line, then characters on a line of their own",
       {{TFeed::Line, "A"}, {TFeed::Chars, "xy"}},
       "A\nxy",
       4},
      {"carriage return lets the next text overwrite",
       {{TFeed::Chars, "abc"}, {TFeed::Chars, "\rX"}},
       "Xbc",
       1},
      {"line feed keeps the column", {{TFeed::Chars, "ab"}, {TFeed::Chars, "\nc"}}, "ab\n  c", 6},
      {"backspace at column 0 does nothing", {{TFeed::Chars, "\b"}, {TFeed::Chars, "\bab"}}, "ab", 2},
      {"backspace moves back without erasing", {{TFeed::Chars, "ab\b"}, {TFeed::Chars, "Z"}}, "aZ", 2},
      {"CR LF ends at the start of an empty line", {{TFeed::Chars, "ab\r\n"}}, "ab\n", 3},
      {"a tab is a character like others", {{TFeed::Chars, "a\tb"}}, "a\tb", 3},
      {"a whole line with breaks is several lines",
       {{TFeed::Line, "a\r\nb"}, {TFeed::Line, "c\nd"}},
       "a\nb\nc\nd",
       6},
      {"an update shows its lines before its characters",
       {{TFeed::Chars, "x"}, {TFeed::Line, "L"}},
       "L\nx",
       3,
       true},
  };
  for (const Case& c : cases) {
    for (bool updateEach : {false, true}) {
      if (updateEach && c.oneBurstOnly) continue;
      SCOPED_TRACE(std::string(c.name) + (updateEach ? ", an update after each feed" : ", one burst"));
      TTerminal view;
      for (const TFeed& feed : c.feeds) {
        Feed(view, feed);
        if (updateEach) Settle(view);
      }
      Settle(view);
      EXPECT_EQ(view.toPlainText(), c.text);
      EXPECT_EQ(view.textCursor().position(), c.cursor);
      EXPECT_FALSE(view.textCursor().hasSelection());
    }
  }
}

TEST(Terminal, KeepsMaxLinesWholeLinesCharactersExceedItUntilTheNextUpdate) {
  TTerminal view;
  view.SetMaxLines(3);
  for (const char* line : {"l1", "l2", "l3", "l4", "l5"}) view.AddLine(line);
  Settle(view);
  EXPECT_EQ(view.toPlainText(), "l3\nl4\nl5");

  for (const char* line : {"l6", "l7"}) view.AddLine(line);
  view.AddChars("x\ny");
  Settle(view);
  EXPECT_EQ(view.toPlainText(), "l5\nl6\nl7\nx\n y");

  view.AddChars("z");
  Settle(view);
  EXPECT_EQ(view.toPlainText(), "l7\nx\n yz");
  EXPECT_EQ(view.textCursor().position(), 8);
}

// The texts are UTF-8 and the control counts UTF-16 units: lines of several-byte characters and
// an emoji (two units) are dropped and extended at the right places, the cursor after the last.
TEST(Terminal, ShowsUtf8TextInAnyScriptAndTrimsItAtCharacterBounds) {
  TTerminal view;
  view.SetMaxLines(2);
  for (const char* line : {"caf\xC3\xA9 \xE2\x82\xAC", "\xD0\x9F\xD1\x80\xD0\xB8", "\xF0\x9F\x98\x80 ok"})
    view.AddLine(line);
  Settle(view);
  EXPECT_EQ(view.toPlainText(), QString::fromUtf8("При\n\xF0\x9F\x98\x80 ok"));
  view.AddChars("\xC3\xBC!");
  Settle(view);
  // Characters exceed MaxLines until the next update.
  EXPECT_EQ(view.toPlainText(), QString::fromUtf8("При\n\xF0\x9F\x98\x80 ok\n\xC3\xBC!"));
  EXPECT_EQ(view.textCursor().position(), 12);  // "При", the emoji (two units) and " ok", "ü!", two breaks
  view.AddLine("\xE2\x82\xAC");
  Settle(view);
  EXPECT_EQ(view.toPlainText(), QString::fromUtf8("\xC3\xBC!\n\xE2\x82\xAC"));
}

// A burst far larger than one update's share of characters, with carriage returns, backspaces
// and line feeds falling on every kind of boundary: shown in several updates, it ends as the tail
// of what one update of everything would show, at no more than MaxLines lines plus those one
// share can add.
TEST(Terminal, ABurstLargerThanOneUpdateEndsAsTheTailOfItsWholeText) {
  std::string burst;
  for (int i = 0; burst.size() < 20 * TTerminal::kCharsPerUpdate; ++i) {
    burst += "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), '.');
    burst += i % 5 == 0 ? "\rL" : i % 7 == 0 ? "\b\bB" : "";
    burst += i % 3 == 0 ? "\n" : "\r\n";
  }
  TTerminalScreen whole;
  whole.Update({}, burst, std::numeric_limits<int>::max());
  const std::vector<std::string>& all = whole.Lines;

  TTerminal view;
  view.AddChars(burst);
  Settle(view);
  const std::vector<std::string> shown = SplitView(view);
  ASSERT_GE(shown.size(), static_cast<size_t>(view.MaxLines()));
  EXPECT_LE(shown.size(), view.MaxLines() + TTerminal::kCharsPerUpdate);
  EXPECT_EQ(shown,
            std::vector<std::string>(all.end() - static_cast<std::ptrdiff_t>(shown.size()), all.end()));
  EXPECT_EQ(view.textCursor().position(),
            view.toPlainText().size() - static_cast<int>(all.back().size()) + whole.Column);
}

TEST(Terminal, EditsOnlyTheLinesThatChanged) {
  TTerminal view;
  view.AddChars("one\r\ntwo\r\nabc");
  Settle(view);
  const int lastLineStart = view.document()->lastBlock().position();
  QSignalSpy changes(view.document(), &QTextDocument::contentsChange);

  view.AddChars("\r");  // moves the cursor, changes no text
  Settle(view);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(view.textCursor().position(), lastLineStart);

  view.AddChars("X");
  Settle(view);
  EXPECT_EQ(view.toPlainText(), "one\ntwo\nXbc");
  ASSERT_EQ(changes.count(), 1);
  EXPECT_GE(changes[0][0].toInt(), lastLineStart) << "the first two lines were rewritten";
}

TEST(Terminal, ContinuesFromTextThatWasReplacedFromOutside) {
  TTerminal view;
  view.AddLine("a");
  view.AddLine("b");
  Settle(view);
  view.clear();
  view.AddLine("c");
  Settle(view);
  EXPECT_EQ(view.toPlainText(), "c");
}

// The pump waits for an update that the user-interface thread never runs, because it destroys
// the view instead: the destruction must not wait for it, and the request the pump left must
// not reach the view afterwards.
TEST(Terminal, DestroyedWhileItsPumpWaitsForAnUpdate) {
  auto* view = new TTerminal;
  view->AddChars("never shown");
  ASSERT_TRUE(WaitFor([&] { return view->UpdateQueued(); }));
  delete view;
  QCoreApplication::processEvents();
  QTest::qWait(20);
}

TEST(Terminal, FileTermLoggerWithAutoCRFeedsItsViewCharacterByCharacter) {
  TTempDir dir;
  TTerminal view;
  TFileTermLogger logger;
  logger.LogFlags = TLogFormatFlags{lfAutoCR};
  logger.MaxLineLength = 0;
  logger.TermChar = false;
  logger.Terminal = &view;
  logger.SetAutoOpen(true);
  logger.SetLogFile(dir.File("t.log"));
  logger.Log("", 1, "a");
  logger.Log("", 1, "b");
  Settle(view);
  // As whole lines each text would also leave an empty line behind it.
  EXPECT_EQ(view.toPlainText(), "a\nb\n");
  EXPECT_EQ(view.textCursor().position(), 4);
  EXPECT_EQ(ReadWholeFile(dir.File("t.log")), "a\r\nb\r\n");
  logger.Terminal = nullptr;
}

TEST(Terminal, ALogWhoseFileCannotBeCreatedStillShowsEveryText) {
  TTempDir dir;
  TTerminal view;
  std::vector<std::string> errors;
  TFileTermLogger logger;
  logger.LogFlags = TLogFormatFlags{lfAutoCR};
  logger.MaxLineLength = 0;
  logger.TermChar = true;
  logger.Terminal = &view;
  logger.OnException = [&](TLogger&, const std::exception& e) { errors.push_back(e.what()); };
  logger.SetAutoOpen(true);
  logger.SetLogFile(dir.File("missing/t.log"));
  for (const char* text : {"one", "two", "three"}) logger.Log("", 1, text);
  Settle(view);
  EXPECT_EQ(view.toPlainText(), "one\ntwo\nthree\n");
  EXPECT_FALSE(errors.empty());
  logger.Terminal = nullptr;
}

// Four threads log 10,000 texts through one terminal logger into one view while the
// user-interface thread runs its event loop. Halfway, one producer stops inside the logger's lock
// (in the divide hook, before its text reaches the view) until the user-interface thread has
// shown everything handed in so far: the view never waits for a producer. Every text reaches the
// file, in order per thread; the view never holds more than MaxLines lines and ends with the
// last MaxLines texts of the file.
TEST(Terminal, BurstFromFourThreadsThroughAFileTermLogger) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2500;
  const auto text = [](int thread, int k) {
    char head[32];
    std::snprintf(head, sizeof head, "T%d %05d ", thread, k);
    return std::string(head) + std::string(40 + k % 50, 'x') + ";";
  };
  const std::string heldText = text(0, kPerThread / 2);

  TTempDir dir;
  TTerminal view;
  TFileTermLogger logger;
  logger.LogFlags = TLogFormatFlags{lfDivideStream};
  logger.MaxLineLength = 0;
  logger.Terminal = &view;
  std::atomic<bool> held{false};
  TEvent release;
  std::atomic<bool> releaseTimedOut{false};
  logger.OnDivideStream = [&](TStreamLogger&, const std::string&, uint8_t, std::string& aText, int& I,
                              bool&) {
    if (I == 1 && aText == heldText) {
      held = true;
      if (!release.WaitFor(10000)) releaseTimedOut = true;
    }
  };
  logger.SetAutoOpen(true);
  logger.SetLogFile(dir.File("burst.log"));

  int mostLines = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout,
                   [&] { mostLines = std::max(mostLines, view.document()->blockCount()); });
  ticker.start(0);

  std::atomic<int> running{kThreads};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int k = 0; k < kPerThread; ++k) logger.Log("", 1, text(t, k));
      --running;
    });
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !view.HasPendingText(); }, 10000));
  release.Set();
  EXPECT_TRUE(QTest::qWaitFor([&] { return running == 0; }, 60000));
  for (std::thread& producer : producers) producer.join();
  Settle(view);
  ticker.stop();
  EXPECT_FALSE(releaseTimedOut) << "the user-interface thread waited for the producer";
  logger.Terminal = nullptr;
  logger.Close();

  std::vector<std::string> texts;
  const std::string file = ReadWholeFile(dir.File("burst.log"));
  for (size_t start = 0, end; (end = file.find(';', start)) != std::string::npos; start = end + 1)
    texts.push_back(file.substr(start, end + 1 - start));
  ASSERT_EQ(texts.size(), static_cast<size_t>(kThreads * kPerThread));
  std::map<int, int> next;
  for (const std::string& t : texts) {
    const int thread = t[1] - '0';
    const int k = std::stoi(t.substr(3, 5));
    ASSERT_EQ(k, next[thread]++) << "thread " << thread;
    ASSERT_EQ(t, text(thread, k));
  }

  EXPECT_LE(mostLines, view.MaxLines());
  EXPECT_EQ(SplitView(view), std::vector<std::string>(texts.end() - view.MaxLines(), texts.end()));
}
