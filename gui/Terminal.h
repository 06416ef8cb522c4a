#pragma once

#include <QPlainTextEdit>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "components/LogTerm.h"
#include "components/TerminalText.h"
#include "components/Threading.h"

class QSocketNotifier;

// The pump of a terminal view. Producer threads leave their text here, holding PendingLock for
// no longer than an append, and set Signal. The pump then asks the user-interface thread for an
// update of the view and waits until it has run; text that arrives meanwhile sets Signal again
// and is taken by the next update, so a burst of texts costs one update behind the one running.
// It runs one step above normal priority and never touches the view itself.
//
// Text that arrives within kFrameMs of the last request waits for the rest of that time, so a
// long burst is shown at most once a frame and each update gathers a frame's worth; text that
// comes to an idle view is shown at once.
//
// The request is a counter descriptor (eventfd) that the view watches from the user-interface
// thread's event loop: the pump hands nothing but that wake-up across, so a view that goes away
// leaves no queued call behind, and the hand-off is a plain system call that thread checkers see.
class TTerminalThread : public TThread {
 public:
  static constexpr int kFrameMs = 20;

  TTerminalThread();
  // Stops and joins the pump.
  ~TTerminalThread() override;

  // Any thread.
  void AddLine(const std::string& aText);
  void AddChars(const std::string& aText);
  bool HasPendingText() const;

  // User-interface thread: ends the pump. It wakes from any wait, also from the wait for an
  // update, and an update asked for and not yet run is dropped.
  void Stop();

  // Readable while the pump waits for an update; the user-interface thread watches it.
  int RequestHandle() const { return FRequest; }
  // True from asking for an update until it has run (or been dropped by Stop).
  bool AwaitingUpdate() const { return FAwaiting; }
  // User-interface thread, when RequestHandle is readable: consumes the request; true when the
  // update is to run, false once the pump is stopped. UpdateFinished releases the pump.
  bool TakeRequest();
  void UpdateFinished();

  // User-interface thread, during the update.
  std::vector<std::string> TakeLines();
  // At most limit characters from the front of those waiting.
  std::string CopyChars(size_t limit) const;
  // Removes the first count characters: those the update has processed, not those that came
  // since. When characters remain, the pump runs one more update for them.
  void DropChars(size_t count);

 protected:
  void Execute() override;

 private:
  TEvent Signal;
  TEvent UpdateRan;
  TEvent Stopping;
  int FRequest = -1;
  std::atomic<bool> FAwaiting{false};

  mutable std::mutex PendingLock;
  std::vector<std::string> PendingLines;
  // The characters from PendingCharsFrom on wait; those before it are processed and are erased
  // once they make up half of the string, so that taking a share costs no more than its size.
  std::string PendingChars;
  size_t PendingCharsFrom = 0;
};

// A live log view: a read-only text view without wrapping, with a vertical scroll bar and a
// horizontal one for lines wider than the view, that keeps
// at most MaxLines lines and behaves like a simple character terminal (carriage return, line
// feed, backspace, overwriting at the cursor column). Any thread may feed it through AddLine and
// AddChars, which return at once; the view shows the text on the user-interface thread when its
// pump asks it to (see TTerminalThread and TTerminalScreen for the update itself).
//
// When the pump asks, the view runs its updates in one turn of the event loop: it takes the whole
// lines waiting and up to kCharsPerTurn characters (two short holds of the pending lock), and
// the first update takes the lines and up to kCharsPerUpdate characters, each further one the
// next kCharsPerUpdate, while the turn has lasted less than kTurnBudgetMs. Lines that the
// characters of an update add may go beyond MaxLines until the next update trims them, so the
// share bounds what a burst can put into the control at once. The control is edited once at the
// end of the turn, only where its text changed, and repainted once; characters left over are
// processed in the next turn.
//
// A logger that feeds the view must be detached before the view goes. Destroying the view stops
// its pump first; text not shown by then is dropped.
class TTerminal : public QPlainTextEdit, public TTerminalSink {
  Q_OBJECT
  Q_PROPERTY(int MaxLines READ MaxLines WRITE SetMaxLines)

 public:
  static constexpr size_t kCharsPerUpdate = 8 * 1024;
  static constexpr size_t kCharsPerTurn = 1024 * 1024;
  static constexpr int kTurnBudgetMs = 4;

  explicit TTerminal(QWidget* parent = nullptr);
  ~TTerminal() override;

  int MaxLines() const { return FMaxLines; }
  // A negative bound counts as 0. Takes effect at the next update.
  void SetMaxLines(int value);

  // Any thread.
  void AddLine(const std::string& aText) override;
  void AddChars(const std::string& aText) override;
  // True while text handed in has not been shown yet.
  bool HasPendingText() const;
  // True while the pump waits for an update to run on the user-interface thread.
  bool UpdateQueued() const;

 private:
  void RunRequestedUpdate();
  void Update();
  void ShowScreen(const std::vector<std::string>& shown, size_t dropped);
  void ApplyEdit(const TTerminalEdit& edit);
  void ReloadLines();

  int FMaxLines = 100;
  TTerminalScreen FScreen;
  // Set while the view edits its own text; a change from elsewhere (clear, setPlainText) makes
  // the next update start again from what the control holds.
  bool FEditing = false;
  bool FLinesStale = false;
  std::unique_ptr<TTerminalThread> FPump;
  std::unique_ptr<QSocketNotifier> FRequests;
};
