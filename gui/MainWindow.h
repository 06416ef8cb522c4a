#pragma once

#include <QApplication>
#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Composer.h"
#include "app/FrontEnd.h"
#include "app/ReportTracker.h"

class QCheckBox;
class QComboBox;
class QAbstractItemModel;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTabBar;
class QTableView;
class QTimer;
class TM2MController;
class TM2MHistoryLoader;
struct TM2MStoredHistory;
class TM2MReceivedModel;
class TM2MReportsModel;
class TProjectSettings;
class TTerminal;

// The desktop program's application object. An error that escapes an event handler is shown by
// the error display, and the program goes on.
class TM2MApplication : public QApplication {
 public:
  TM2MApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The error display: a message box with the text (8-bit, the host's code page), titled with the
// application's title. The box is modal; it returns when the user has closed it.
void ShowErrorMessage(QWidget* parent, const std::string& text);

// The main window: the two logs, the commands of the session controller, the SMS composer with
// its saved state ("M2M-Save"), the auto-reply settings, the status reports of the copies sent
// and what arrived during the connection. Its geometry and splitter positions are kept in a
// section of its own ("M2M-Window") and restored at the next start.
// It holds no connection logic: every command goes to the controller, which reaches the window
// through TM2MFrontEnd. All of it runs on the user-interface thread, except AutoReplySnapshot.
//
// The controls are public, named as the window's members are known, so that tests and scripts
// drive them as a user would.
class TM2MForm : public QMainWindow, public TM2MFrontEnd {
  Q_OBJECT

 public:
  // The controller and the settings document outlive the window. Binds the controller's two
  // loggers to the two views and serves the controller as its front end until destroyed.
  TM2MForm(TM2MController& dm, TProjectSettings& settings, QWidget* parent = nullptr);
  ~TM2MForm() override;

  // TM2MFrontEnd
  void UpdateButtons() override;
  void SetStatusText(int aPanel, const std::string& aText) override;
  // Any thread: a copy kept up to date by every change of the three controls.
  TAutoReplySettings AutoReplySnapshot() const override;
  void TransmitProgress(int aSent, int aTotal) override;
  void TransmitFinished(int aSent, int aTotal, bool aFailed, const std::string& aError) override;
  void ReportsChanged() override;
  void ReportReceived(const TM2MStatusReport& aReport) override;
  void MessageReceived(const TM2MIncomingMessage& aMessage) override;

  // The message octets: in binary mode those of the hexadecimal field, else the text's.
  std::string GetMessageData() const;
  // The composer's state as Transmit hands it to the controller.
  TComposerInput ComposerInput() const;

  // The version text of the status bar: what a click shows in panel 2 (the part before "|").
  static const char* const kStatusBarHint;

  // Status bar with its panels: 0 client id, 1 uptime, 2 version; then the transmission's progress.
  QStatusBar* StatusBar = nullptr;
  QLabel* StatusPanels[3] = {};
  QLabel* TransmitStatus = nullptr;

  // Command column.
  QPushButton* ConnectButton = nullptr;
  QPushButton* SetupButton = nullptr;
  QPushButton* DisconnectButton = nullptr;
  QStackedWidget* Notebook1 = nullptr;  // page 0 the SMS commands, page 1 empty
  QPushButton* Button3 = nullptr;       // Transmit
  QPushButton* Button4 = nullptr;       // Ping
  QPushButton* Button2 = nullptr;       // Receive
  QPushButton* StopButton = nullptr;    // ends a mass send after the copy in progress

  // Logs.
  TTerminal* Log1 = nullptr;       // application log
  TTerminal* Log2 = nullptr;       // client log
  QSplitter* Splitter1 = nullptr;  // between the two logs
  QSplitter* Splitter2 = nullptr;  // between the logs and the pages (with the addressing row)

  // Addressing row.
  QLineEdit* MSISDN = nullptr;
  QLineEdit* Suffix = nullptr;
  QPushButton* Button1 = nullptr;  // Save
  QSpinBox* MassNumber = nullptr;  // the count edit with its up-down control

  // Composer pages and their tab strip.
  QStackedWidget* Notebook2 = nullptr;
  QTabBar* TabSet1 = nullptr;
  QLineEdit* MsgEdit = nullptr;
  QLineEdit* MsgHexEdit = nullptr;
  QLabel* MessageLength = nullptr;
  QLabel* HexNotice = nullptr;  // says when the hexadecimal text has an odd number of digits
  QLabel* MessageForm = nullptr;  // how the text goes: its form and the number of SMS
  QCheckBox* Unicode = nullptr;
  QCheckBox* Binary = nullptr;
  QCheckBox* DisplayImmediately = nullptr;
  QCheckBox* UDHI = nullptr;
  QCheckBox* RP = nullptr;
  QComboBox* VP = nullptr;
  QLineEdit* Billing = nullptr;
  QComboBox* ReportRequest = nullptr;
  QSpinBox* PID = nullptr;  // the edit with its up-down control
  QCheckBox* AutoReply = nullptr;
  QLineEdit* KeyWord = nullptr;
  QLineEdit* ReplyText = nullptr;
  // Reports page: the counts by state above the table.
  QLabel* ReportCounts = nullptr;
  QTableView* ReportsView = nullptr;
  QPushButton* ReportsCopy = nullptr;
  QPushButton* ReportsSave = nullptr;
  // With a message store, each of the two pages shows the newest rows of the store first: a
  // search (part of a number or of the text), the number of rows, and a note with what the
  // reading brought or why it failed. Hidden with MessageStore=NUL.
  QLineEdit* ReportsSearch = nullptr;
  QSpinBox* ReportsLimit = nullptr;
  QLabel* ReportsHistoryNote = nullptr;
  QLineEdit* ReceivedSearch = nullptr;
  QSpinBox* ReceivedLimit = nullptr;
  QLabel* ReceivedHistoryNote = nullptr;
  // Whether a reading of the store is on its way.
  bool HistoryLoading() const;
  // Received page: the table, the selected row's whole text, and the reply.
  QTableView* ReceivedView = nullptr;
  QPlainTextEdit* ReceivedText = nullptr;
  QPushButton* ReplyButton = nullptr;
  QPushButton* ReceivedCopy = nullptr;
  QPushButton* ReceivedSave = nullptr;

  // The composer's pages by tab index.
  enum TPage { pgSMS, pgTesting, pgReports, pgReceived };

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  QWidget* CreateCommandColumn();
  QWidget* CreateAddressingRow();
  QWidget* CreateComposerPage();
  QWidget* CreateTestingPage();
  QWidget* CreateReportsPage();
  QWidget* CreateReceivedPage();
  // A table of the pages: rows selected whole, read-only, with compact rows.
  QTableView* CreateTable(QAbstractItemModel* model, const char* name);
  void CreateStatusBar();
  void FormCreate();
  void LoadComposer();
  void SaveComposer();
  void RestoreGeometry();
  void SaveGeometry();
  // The splitters' initial positions, or those stored.
  void PlaceSplitters();

  // Handlers.
  void ConnectButtonClick();
  void DisconnectButtonClick();
  void SetupButtonClick();
  void StatusBarClick();
  void Button3Click();
  void Button4Click();
  void Button2Click();
  void Button1Click();
  void StopButtonClick();
  void MsgEditChange();
  void MsgHexEditChange();
  void BinaryClick();
  void TabSet1Click();
  void AutoReplyClick();
  void KeyWordChange();
  void MSISDNChange();
  void ReceivedSelectionChange();
  void ReplyButtonClick();
  // The selected rows of the table as CSV to the clipboard (every row when none is selected).
  void CopyTable(QTableView* view);
  // The whole table as a CSV file the user chooses.
  void SaveTable(QTableView* view, const QString& title);

  // Runs a handler's work; what it raises goes to the error display.
  void Guarded(const std::function<void()>& work);
  void UpdateAutoReplySnapshot();
  void RefreshReports();
  // The search, the row count and the note of a page, in a row above its table.
  QWidget* CreateHistoryRow(const char* page, QLineEdit*& search, QSpinBox*& limit, QLabel*& note);
  // The store file of the settings; empty for none.
  std::string HistoryFile() const;
  // Follows the settings' store: shows the history rows, reads the store anew.
  void FollowHistoryFile();
  // Reads the store for both pages off the user-interface thread; HistoryLoaded takes the rows.
  void LoadHistory();
  void HistoryLoaded(TM2MStoredHistory history);
  void AddReceived(const std::function<void()>& add);

  TM2MController& Dm;
  TProjectSettings& Settings;
  QLabel* NumberLabel = nullptr;
  QLabel* MessageLabel = nullptr;
  QLabel* VPLabel = nullptr;
  TM2MReportsModel* ReportsModel = nullptr;
  TM2MReceivedModel* ReceivedModel = nullptr;
  uint64_t FReportsVersion = UINT64_MAX;
  std::string FHistoryFile;  // empty: no store
  std::vector<TM2MReportTracker::TRow> FStoredReports;
  QTimer* FHistoryDelay = nullptr;  // a reading once the typing pauses
  std::unique_ptr<TM2MHistoryLoader> FHistory;
  bool FSplitterPlaced = false;
  bool FReceivedScrollQueued = false;

  mutable std::mutex FAutoReplyLock;
  TAutoReplySettings FAutoReply;
};
