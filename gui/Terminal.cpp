#include "gui/Terminal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QFontDatabase>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

// --- TTerminalThread ---

TTerminalThread::TTerminalThread() {
  FRequest = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FRequest < 0) throw std::runtime_error(std::string("terminal pump: eventfd: ") + std::strerror(errno));
  SetPriorityOffset(-1);
}

TTerminalThread::~TTerminalThread() {
  Stop();
  WaitFor();
  ::close(FRequest);
}

void TTerminalThread::AddLine(const std::string& aText) {
  std::string line = aText;  // copied before the lock is taken
  {
    std::lock_guard<std::mutex> guard(PendingLock);
    PendingLines.push_back(std::move(line));
  }
  Signal.Set();
}

void TTerminalThread::AddChars(const std::string& aText) {
  {
    std::lock_guard<std::mutex> guard(PendingLock);
    PendingChars += aText;
  }
  Signal.Set();
}

bool TTerminalThread::HasPendingText() const {
  std::lock_guard<std::mutex> guard(PendingLock);
  return !PendingLines.empty() || PendingChars.size() > PendingCharsFrom;
}

void TTerminalThread::Stop() {
  Terminate();
  Stopping.Set();
  Signal.Set();
  UpdateRan.Set();
}

bool TTerminalThread::TakeRequest() {
  uint64_t count = 0;
  const bool requested = ::read(FRequest, &count, sizeof count) == sizeof count && count > 0;
  return requested && !Terminated();
}

void TTerminalThread::UpdateFinished() {
  UpdateRan.Set();
}

std::vector<std::string> TTerminalThread::TakeLines() {
  std::vector<std::string> lines;
  std::lock_guard<std::mutex> guard(PendingLock);
  lines.swap(PendingLines);
  return lines;
}

std::string TTerminalThread::CopyChars(size_t limit) const {
  std::lock_guard<std::mutex> guard(PendingLock);
  return PendingChars.substr(PendingCharsFrom, limit);
}

void TTerminalThread::DropChars(size_t count) {
  bool more = false;
  {
    std::lock_guard<std::mutex> guard(PendingLock);
    PendingCharsFrom = std::min(PendingCharsFrom + count, PendingChars.size());
    if (PendingCharsFrom == PendingChars.size()) {
      PendingChars.clear();
      PendingCharsFrom = 0;
    } else if (PendingCharsFrom > PendingChars.size() / 2) {
      PendingChars.erase(0, PendingCharsFrom);
      PendingCharsFrom = 0;
    }
    more = !PendingChars.empty();
  }
  if (more) Signal.Set();
}

void TTerminalThread::Execute() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point frameEnds;
  while (!Terminated()) {
    Signal.WaitFor(kInfinite);
    if (Terminated()) break;
    const Clock::time_point now = Clock::now();
    if (now < frameEnds) {
      const auto rest = std::chrono::ceil<std::chrono::milliseconds>(frameEnds - now);
      Stopping.WaitFor(static_cast<uint32_t>(rest.count()));
      if (Terminated()) break;
    }
    frameEnds = Clock::now() + std::chrono::milliseconds(kFrameMs);
    Signal.Reset();
    UpdateRan.Reset();
    // A Stop that came before the reset has set the terminate request before it: seen here.
    if (Terminated()) break;
    FAwaiting = true;
    const uint64_t one = 1;
    if (::write(FRequest, &one, sizeof one) < 0) {
      // Only a full counter refuses, and then a wake-up is pending anyway.
    }
    UpdateRan.WaitFor(kInfinite);
    FAwaiting = false;
  }
}

// --- TTerminal ---

TTerminal::TTerminal(QWidget* parent) : QPlainTextEdit(parent), FPump(std::make_unique<TTerminalThread>()) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  // A line wider than the view is reached with the horizontal scroll bar. Both bars stay: a bar
  // that came and went with the long lines would resize the view, and lay it out anew, as often.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The view is rewritten all the time; an undo history would only grow.
  setUndoRedoEnabled(false);
  // Columns mean something in a terminal.
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    if (!FEditing && (removed > 0 || added > 0)) FLinesStale = true;
  });

  FRequests = std::make_unique<QSocketNotifier>(FPump->RequestHandle(), QSocketNotifier::Read);
  connect(FRequests.get(), &QSocketNotifier::activated, this, &TTerminal::RunRequestedUpdate);
  FPump->Start();
}

TTerminal::~TTerminal() {
  // The pump may be waiting for an update that will never run now: Stop releases it, and once
  // it has ended nothing refers to the view any more.
  FPump->Stop();
  FPump->WaitFor();
  FRequests.reset();
}

void TTerminal::SetMaxLines(int value) {
  FMaxLines = std::max(value, 0);
}

void TTerminal::AddLine(const std::string& aText) {
  FPump->AddLine(aText);
}

void TTerminal::AddChars(const std::string& aText) {
  FPump->AddChars(aText);
}

bool TTerminal::HasPendingText() const {
  return FPump->HasPendingText();
}

bool TTerminal::UpdateQueued() const {
  return FPump->AwaitingUpdate();
}

void TTerminal::RunRequestedUpdate() {
  if (!FPump->TakeRequest()) return;
  // The pump waits until the update has run, also when it fails.
  struct TFinish {
    TTerminalThread& Pump;
    ~TFinish() { Pump.UpdateFinished(); }
  } finish{*FPump};
  Update();
}

// The UTF-16 units of the bytes from begin to end of the lines joined with one-character breaks:
// one for every byte that starts a character, two for a character outside the basic plane.
static size_t JoinedUnits(const std::vector<std::string>& lines, size_t begin, size_t end) {
  size_t units = 0, at = 0;
  for (size_t row = 0; row < lines.size() && at < end; ++row) {
    const std::string& line = lines[row];
    for (size_t i = 0; i < line.size() && at < end; ++i, ++at) {
      if (at < begin) continue;
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if ((c & 0xC0) != 0x80) ++units;
      if (c >= 0xF0) ++units;
    }
    if (row + 1 < lines.size() && at < end) {
      if (at >= begin) ++units;
      ++at;
    }
  }
  return units;
}

void TTerminal::ReloadLines() {
  FScreen.Lines.clear();
  const QString text = toPlainText();
  if (text.isEmpty()) return;
  for (const QString& line : text.split(QLatin1Char('\n')))
    FScreen.Lines.push_back(line.toUtf8().toStdString());
}

void TTerminal::Update() {
  if (FLinesStale) {
    ReloadLines();
    FLinesStale = false;
  }

  // What the control shows now; the updates below run on the screen alone.
  const std::vector<std::string> shown = FScreen.Lines;
  const auto turnEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTurnBudgetMs);
  const std::vector<std::string> lines = FPump->TakeLines();
  const std::string chars = FPump->CopyChars(kCharsPerTurn);
  const std::string_view all(chars);
  size_t done = std::min(all.size(), kCharsPerUpdate);
  size_t dropped = FScreen.Update(lines, all.substr(0, done), FMaxLines);
  while (done < all.size() && std::chrono::steady_clock::now() < turnEnds) {
    const std::string_view share = all.substr(done, kCharsPerUpdate);
    dropped += FScreen.Update({}, share, FMaxLines);
    done += share.size();
  }
  // A turn that split its characters over several updates ends with one that takes none and so
  // only trims: under a flood the control keeps MaxLines lines, its scroll bar stays as it is,
  // and no lines go into the control only to leave it at the next turn.
  if (done > kCharsPerUpdate) dropped += FScreen.Update({}, {}, FMaxLines);
  FPump->DropChars(done);

  ShowScreen(shown, dropped);
}

void TTerminal::ShowScreen(const std::vector<std::string>& shown, size_t dropped) {
  // The lines are UTF-8 and the edit counts their bytes; the control counts UTF-16 units.
  TTerminalEdit edit = TerminalEdit(shown, dropped, FScreen.Lines);
  const size_t dropBytes = edit.DropChars;
  edit.DropChars = JoinedUnits(shown, 0, dropBytes);
  edit.TailFrom = JoinedUnits(shown, dropBytes, dropBytes + edit.TailFrom);
  const auto cursorAt = [&] {
    const int end = document()->characterCount() - 1;
    return static_cast<int>(
        std::min(JoinedUnits(FScreen.Lines, 0, FScreen.CursorOffset()), static_cast<size_t>(end)));
  };
  // The edit runs as one edit block: the control lays out and repaints the changed lines once,
  // whatever the edit holds. (Switching the widget's updates off and on would repaint all of it,
  // frame and scroll bars included, after every update.)
  if (edit.Changed()) ApplyEdit(edit);
  QTextCursor cursor = textCursor();
  const int at = cursorAt();
  if (cursor.selectionStart() != at || cursor.hasSelection()) {
    cursor.setPosition(at);
    setTextCursor(cursor);
  }
  // New lines keep the view at the bottom, but the column the user scrolled to stays: the
  // cursor of a terminal is at the start of the next line, and following it sideways would
  // pull the view back from the end of a long line at every update.
  const int column = horizontalScrollBar()->value();
  ensureCursorVisible();
  horizontalScrollBar()->setValue(column);
}

void TTerminal::ApplyEdit(const TTerminalEdit& edit) {
  QTextDocument* doc = document();
  const auto end = [doc] { return doc->characterCount() - 1; };
  QTextCursor cursor(doc);
  FEditing = true;
  cursor.beginEditBlock();
  if (edit.DropChars > 0) {
    cursor.setPosition(0);
    cursor.setPosition(static_cast<int>(std::min(edit.DropChars, static_cast<size_t>(end()))),
                       QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  cursor.setPosition(static_cast<int>(std::min(edit.TailFrom, static_cast<size_t>(end()))));
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  if (!edit.TailText.empty())
    cursor.insertText(QString::fromUtf8(edit.TailText.data(), static_cast<qsizetype>(edit.TailText.size())));
  cursor.endEditBlock();
  FEditing = false;
}
