#include "gui/MainWindow.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "app/Controller.h"
#include "app/ReportTracker.h"
#include "app/core/ClientSettings.h"
#include "app/core/MessageText.h"
#include "app/core/SettingsFile.h"
#include "components/CodePage.h"
#include "components/Convert.h"
#include "components/DateTime.h"
#include "components/Errors.h"
#include "components/Format.h"
#include "gui/HistoryLoader.h"
#include "gui/QtText.h"
#include "gui/ReceivedModel.h"
#include "gui/SetupDialog.h"
#include "gui/TableCsv.h"
#include "gui/Terminal.h"
#include "message/SMS.h"
#include "message/SMSSubmit.h"

namespace {

const char* const kSaveSection = "M2M-Save";
const char* const kRecipientsHint = "Recipients: one number, or several separated by \";\"";

QString Q(const std::string& text) {
  return CodePageToQString(text);
}

// A field that the current mode does not let the user edit takes the background of its container.
void SetInactiveLook(QLineEdit* edit, bool inactive) {
  QPalette palette = edit->palette();
  const QPalette normal = QApplication::palette(edit);
  palette.setColor(QPalette::Base, inactive ? normal.color(QPalette::Window) : normal.color(QPalette::Base));
  edit->setPalette(palette);
}

// A label placed over or beside its field; "&" in the caption moves the focus to the field.
QLabel* BuddyLabel(const QString& caption, QWidget* buddy) {
  auto* label = new QLabel(caption);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

// ---- application and error display ----

TM2MApplication::TM2MApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TM2MApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowErrorMessage(activeWindow(), ExceptionMessage(std::current_exception()));
  }
  return false;
}

void ShowErrorMessage(QWidget* parent, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), Q(text), QMessageBox::Ok,
                  parent);
  box.exec();
}

// ---- status reports ----

// The copies sent and their last status, one row per copy and recipient. A refresh that only
// appends rows and changes statuses (the usual case) tells the view exactly that, so a long run
// costs the view the rows that changed, not the whole table.
class TM2MReportsModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : 4;
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const char* const kHeaders[4] = {"Id", "Time", "Recipient", "Status"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
      return QString(kHeaders[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= static_cast<int>(Rows.size())) return {};
    const TM2MReportTracker::TRow& row = Rows[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole) {
      switch (index.column()) {
        case 0:
          return Q(row.Id);
        case 1: {
          const TDateTimeParts t = DecodeDateTime(row.Sent);
          return QString::asprintf("%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
        }
        case 2:
          return Q(row.Recipient);
        default:
          return Q(row.Parts.empty() ? row.Status : row.Status + " (" + row.Parts + ")");
      }
    }
    if (role == Qt::ForegroundRole && index.column() == 3) {
      if (row.Status == SMSStatusNames[smsDelivered]) return QColor(0, 110, 0);
      if (TM2MReportTracker::IsFinalStatus(row.Status)) return QColor(170, 0, 0);
    }
    return {};
  }

  // True when rows were added.
  bool Refresh(std::vector<TM2MReportTracker::TRow> rows) {
    const size_t known = Rows.size();
    const bool appended =
        rows.size() >= known &&
        std::equal(Rows.begin(), Rows.end(), rows.begin(),
                   [](const auto& a, const auto& b) { return a.Id == b.Id && a.Recipient == b.Recipient; });
    if (!appended) {
      beginResetModel();
      Rows = std::move(rows);
      endResetModel();
      return true;
    }
    int first = -1, last = -1;
    for (size_t i = 0; i < known; ++i) {
      if (Rows[i].Status == rows[i].Status && Rows[i].Parts == rows[i].Parts) continue;
      Rows[i].Status = rows[i].Status;
      Rows[i].Parts = rows[i].Parts;
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
    }
    if (first >= 0) emit dataChanged(index(first, 3), index(last, 3));
    if (rows.size() == known) return false;
    beginInsertRows(QModelIndex(), static_cast<int>(known), static_cast<int>(rows.size()) - 1);
    Rows.insert(Rows.end(), std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(known)),
                std::make_move_iterator(rows.end()));
    endInsertRows();
    return true;
  }

 private:
  std::vector<TM2MReportTracker::TRow> Rows;
};

namespace {

// The copies of the connection by state, as the Reports page heads its table: delivered, failed
// (a final state other than delivered) and pending (no final state yet). "accepted-final" ends
// the reports without saying the copy arrived: counted apart, and shown only when there is one.
QString ReportCountsText(const std::vector<TM2MReportTracker::TRow>& rows) {
  int delivered = 0, failed = 0, pending = 0, acceptedFinal = 0;
  for (const auto& row : rows) {
    if (row.Status == SMSStatusNames[smsDelivered])
      ++delivered;
    else if (row.Status == SMSStatusNames[smsAcceptedFinal])
      ++acceptedFinal;
    else if (TM2MReportTracker::IsFinalStatus(row.Status))
      ++failed;
    else
      ++pending;
  }
  QString text =
      QString("Delivered: %1    Failed: %2    Pending: %3").arg(delivered).arg(failed).arg(pending);
  if (acceptedFinal > 0) text += QString("    Accepted (final): %1").arg(acceptedFinal);
  return text;
}

// The Reports table with a message store: the copies the store held at its last reading, in their
// order, then the copies of this connection that the reading did not bring (those whose
// identifier or recipient hold the search). A state of this connection's replaces the stored one,
// except the "sent" of a copy the connection only knows from a late report, and a state that is
// not final over a final one.
std::vector<TM2MReportTracker::TRow> MergedReports(const std::vector<TM2MReportTracker::TRow>& stored,
                                                   std::vector<TM2MReportTracker::TRow> live,
                                                   const std::string& search) {
  std::map<std::pair<std::string, std::string>, const TM2MReportTracker::TRow*> byCopy;
  for (const auto& row : live) byCopy[{row.Id, row.Recipient}] = &row;
  std::vector<TM2MReportTracker::TRow> rows = stored;
  for (auto& row : rows) {
    const auto found = byCopy.find({row.Id, row.Recipient});
    if (found == byCopy.end()) continue;
    const TM2MReportTracker::TRow& now = *found->second;
    if (now.Status != TM2MReportTracker::kSent &&
        (TM2MReportTracker::IsFinalStatus(now.Status) || !TM2MReportTracker::IsFinalStatus(row.Status))) {
      row.Status = now.Status;
      row.Parts = now.Parts;
    }
    byCopy.erase(found);
  }
  for (auto& row : live)
    if (byCopy.count({row.Id, row.Recipient}) != 0 &&
        (search.empty() || row.Id.find(search) != std::string::npos ||
         row.Recipient.find(search) != std::string::npos))
      rows.push_back(std::move(row));
  return rows;
}

}  // namespace

// ---- the window ----

const char* const TM2MForm::kStatusBarHint = "Version 1.00, (c) Quandor|Quandor M2M client";

namespace {

// The part of the hint before "|": the tool tip of the status bar and what a click shows.
QString VersionText() {
  return QString(TM2MForm::kStatusBarHint).section('|', 0, 0);
}

}  // namespace

TM2MForm::TM2MForm(TM2MController& dm, TProjectSettings& settings, QWidget* parent)
    : QMainWindow(parent), Dm(dm), Settings(settings) {
  setWindowTitle("Quandor M2M client 1.00");
  CreateControls();
  resize(960, 720);
  Dm.AttachLogViews(Log1, Log2);
  FormCreate();
  RestoreGeometry();
  Dm.SetFrontEnd(this);
  FHistory = std::make_unique<TM2MHistoryLoader>(
      this, [this](TM2MStoredHistory history) { HistoryLoaded(std::move(history)); });
  FHistoryDelay = new QTimer(this);
  FHistoryDelay->setSingleShot(true);
  FHistoryDelay->setInterval(300);
  connect(FHistoryDelay, &QTimer::timeout, this, [this] { LoadHistory(); });
  for (QLineEdit* search : {ReportsSearch, ReceivedSearch})
    connect(search, &QLineEdit::textChanged, FHistoryDelay, qOverload<>(&QTimer::start));
  for (QSpinBox* limit : {ReportsLimit, ReceivedLimit})
    connect(limit, &QSpinBox::valueChanged, FHistoryDelay, qOverload<>(&QTimer::start));
  FollowHistoryFile();
}

TM2MForm::~TM2MForm() {
  // Nothing of the controller's reaches the window once these return.
  Dm.SetFrontEnd(nullptr);
  Dm.AttachLogViews(nullptr, nullptr);
  // Its thread ends before the window's queued calls go.
  FHistory.reset();
}

void TM2MForm::CreateControls() {
  auto* central = new QWidget;
  auto* outer = new QHBoxLayout(central);
  outer->setContentsMargins(6, 6, 6, 6);
  outer->setSpacing(8);

  Splitter1 = new QSplitter(Qt::Vertical);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setChildrenCollapsible(false);
  Log1 = new TTerminal;
  Log1->setObjectName("Log1");
  Log2 = new TTerminal;
  Log2->setObjectName("Log2");
  for (TTerminal* log : {Log1, Log2}) {
    log->SetMaxLines(100);
    log->setMinimumHeight(60);
    Splitter1->addWidget(log);
  }
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);

  Notebook2 = new QStackedWidget;
  Notebook2->setObjectName("Notebook2");
  Notebook2->addWidget(CreateComposerPage());
  Notebook2->addWidget(CreateTestingPage());
  Notebook2->addWidget(CreateReportsPage());
  Notebook2->addWidget(CreateReceivedPage());
  TabSet1 = new QTabBar;
  TabSet1->setObjectName("TabSet1");
  TabSet1->setShape(QTabBar::RoundedSouth);
  TabSet1->setExpanding(false);
  TabSet1->setDrawBase(false);
  TabSet1->addTab("&SMS");
  TabSet1->addTab("Testing");
  TabSet1->addTab("Reports");
  TabSet1->addTab("Received");

  // The addressing row goes with the pages it addresses; together they share the window's height
  // with the logs, so that the tables grow with the window.
  auto* pagePane = new QWidget;
  pagePane->setObjectName("PagePane");
  auto* pages = new QVBoxLayout(pagePane);
  pages->setContentsMargins(0, 0, 0, 0);
  pages->setSpacing(0);
  pages->addWidget(CreateAddressingRow());
  pages->addSpacing(6);
  pages->addWidget(Notebook2, 1);
  pages->addWidget(TabSet1);
  Splitter2 = new QSplitter(Qt::Vertical);
  Splitter2->setObjectName("Splitter2");
  Splitter2->setChildrenCollapsible(false);
  Splitter2->addWidget(Splitter1);
  Splitter2->addWidget(pagePane);
  Splitter2->setStretchFactor(0, 1);
  Splitter2->setStretchFactor(1, 1);

  // The fields of the addressing row and of the composer start at one edge. A minimum, not a
  // fixed width: the style may give the labels another font once the window is shown.
  int labelWidth = 0;
  for (QLabel* label : {NumberLabel, MessageLabel, VPLabel})
    labelWidth = std::max(labelWidth, label->sizeHint().width());
  for (QLabel* label : {NumberLabel, MessageLabel, VPLabel}) label->setMinimumWidth(labelWidth);

  outer->addWidget(Splitter2, 1);
  outer->addWidget(CreateCommandColumn());
  setCentralWidget(central);
  CreateStatusBar();

  connect(ConnectButton, &QPushButton::clicked, this, [this] { Guarded([this] { ConnectButtonClick(); }); });
  connect(DisconnectButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { DisconnectButtonClick(); }); });
  connect(SetupButton, &QPushButton::clicked, this, [this] { Guarded([this] { SetupButtonClick(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
  connect(Button4, &QPushButton::clicked, this, [this] { Guarded([this] { Button4Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
  connect(StopButton, &QPushButton::clicked, this, [this] { StopButtonClick(); });
  connect(MsgEdit, &QLineEdit::textChanged, this, [this] { MsgEditChange(); });
  connect(MsgHexEdit, &QLineEdit::textChanged, this, [this] { MsgHexEditChange(); });
  connect(Binary, &QCheckBox::toggled, this, [this] { BinaryClick(); });
  connect(Unicode, &QCheckBox::toggled, this, [this] { MsgEditChange(); });
  connect(TabSet1, &QTabBar::currentChanged, this, [this] { TabSet1Click(); });
  connect(AutoReply, &QCheckBox::toggled, this, [this] {
    AutoReplyClick();
    UpdateAutoReplySnapshot();
  });
  connect(KeyWord, &QLineEdit::textChanged, this, [this] { KeyWordChange(); });
  connect(ReplyText, &QLineEdit::textChanged, this, [this] { UpdateAutoReplySnapshot(); });
  connect(MSISDN, &QLineEdit::textChanged, this, [this] { MSISDNChange(); });
  connect(ReceivedView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { ReceivedSelectionChange(); });
  connect(ReceivedView, &QTableView::doubleClicked, this, [this] { ReplyButtonClick(); });
  connect(ReplyButton, &QPushButton::clicked, this, [this] { ReplyButtonClick(); });
  connect(ReportsCopy, &QPushButton::clicked, this, [this] { CopyTable(ReportsView); });
  connect(ReceivedCopy, &QPushButton::clicked, this, [this] { CopyTable(ReceivedView); });
  connect(ReportsSave, &QPushButton::clicked, this,
          [this] { Guarded([this] { SaveTable(ReportsView, "Save the reports"); }); });
  connect(ReceivedSave, &QPushButton::clicked, this,
          [this] { Guarded([this] { SaveTable(ReceivedView, "Save what was received"); }); });
}

QWidget* TM2MForm::CreateCommandColumn() {
  auto* column = new QWidget;
  column->setObjectName("CommandColumn");
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  ConnectButton = new QPushButton("&Connect");
  ConnectButton->setObjectName("ConnectButton");
  SetupButton = new QPushButton("&Setup...");
  SetupButton->setObjectName("SetupButton");
  DisconnectButton = new QPushButton("Dis&connect");
  DisconnectButton->setObjectName("DisconnectButton");
  for (QPushButton* button : {ConnectButton, SetupButton, DisconnectButton}) layout->addWidget(button);
  layout->addSpacing(12);

  Notebook1 = new QStackedWidget;
  Notebook1->setObjectName("Notebook1");
  auto* smsPage = new QWidget;
  smsPage->setObjectName("SMS");
  auto* smsLayout = new QVBoxLayout(smsPage);
  smsLayout->setContentsMargins(0, 0, 0, 0);
  smsLayout->setSpacing(6);
  Button3 = new QPushButton("&Transmit");
  Button3->setObjectName("Button3");
  Button4 = new QPushButton("Ping");
  Button4->setObjectName("Button4");
  Button4->setEnabled(false);  // no state of the window enables it
  Button2 = new QPushButton("&Receive");
  Button2->setObjectName("Button2");
  StopButton = new QPushButton("Stop");
  StopButton->setObjectName("StopButton");
  StopButton->setEnabled(false);
  StopButton->setToolTip("Ends the transmission after the copy in progress");
  for (QPushButton* button : {Button3, Button4, Button2, StopButton}) smsLayout->addWidget(button);
  smsLayout->addStretch(1);
  Notebook1->addWidget(smsPage);
  auto* emptyPage = new QWidget;
  emptyPage->setObjectName("Empty");
  Notebook1->addWidget(emptyPage);
  layout->addWidget(Notebook1);
  layout->addStretch(1);

  // One width for every command, that of the widest caption: the column keeps the width its
  // layout asks for, as the style measures the captions once they are shown.
  column->setMinimumWidth(96);
  column->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  return column;
}

QWidget* TM2MForm::CreateAddressingRow() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  MSISDN = new QLineEdit;
  MSISDN->setObjectName("MSISDN");
  MSISDN->setToolTip(kRecipientsHint);
  Suffix = new QLineEdit;
  Suffix->setObjectName("Suffix");
  Suffix->setToolTip("Suffix of the application's short number");
  Suffix->setMaximumWidth(90);
  Button1 = new QPushButton("Save");
  Button1->setObjectName("Button1");
  Button1->setToolTip("Keeps the composer's state in the settings file");
  MassNumber = new QSpinBox;
  MassNumber->setObjectName("MassNumber");
  MassNumber->setRange(1, 999);
  MassNumber->setValue(1);
  MassNumber->setToolTip("How many copies Transmit sends");
  NumberLabel = BuddyLabel("&Number/suffix", MSISDN);
  layout->addWidget(NumberLabel);
  layout->addWidget(MSISDN, 3);
  layout->addWidget(Suffix, 1);
  layout->addWidget(Button1);
  layout->addSpacing(12);
  layout->addWidget(BuddyLabel("Mass", MassNumber));
  layout->addWidget(MassNumber);
  return row;
}

QWidget* TM2MForm::CreateComposerPage() {
  auto* page = new QWidget;
  page->setObjectName("Default");
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(0, 6, 0, 6);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);

  MsgEdit = new QLineEdit;
  MsgEdit->setObjectName("MsgEdit");
  MsgEdit->setMaxLength(255 * static_cast<int>(kUnicodePartChars));
  MsgHexEdit = new QLineEdit;
  MsgHexEdit->setObjectName("MsgHexEdit");
  MsgHexEdit->setMaxLength(320);
  MsgHexEdit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  MsgHexEdit->setToolTip("The message as hexadecimal text, two digits an octet");
  // Typed or pasted text that is not all hexadecimal digits is refused as a whole.
  MsgHexEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9A-Fa-f]*"), MsgHexEdit));
  MessageLength = new QLabel("0");
  MessageLength->setObjectName("MessageLength");
  MessageLength->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  MessageLength->setMinimumWidth(MessageLength->fontMetrics().horizontalAdvance("0000"));
  MessageLength->setToolTip("Characters of the message");

  MessageForm = new QLabel;
  MessageForm->setObjectName("MessageForm");
  MessageForm->setToolTip(
      "How the text goes: as text in the code page (160 characters an SMS), or as "
      "Unicode (UCS-2, 70 characters an SMS) when the code page cannot hold it");

  Unicode = new QCheckBox("&Unicode (UCS-2, max.70 chars)");
  Unicode->setObjectName("Unicode");
  Unicode->setToolTip("Send the text as Unicode even when the code page holds it");

  Binary = new QCheckBox("B&inary (8 bit, max.140 chars)");
  Binary->setObjectName("Binary");
  DisplayImmediately = new QCheckBox("Display immediately");
  DisplayImmediately->setObjectName("DisplayImmediately");
  UDHI = new QCheckBox("UDHI");
  UDHI->setObjectName("UDHI");
  RP = new QCheckBox("Reply path");
  RP->setObjectName("RP");

  VP = new QComboBox;
  VP->setObjectName("VP");
  Billing = new QLineEdit;
  Billing->setObjectName("Billing");
  ReportRequest = new QComboBox;
  ReportRequest->setObjectName("ReportRequest");
  PID = new QSpinBox;
  PID->setObjectName("PID");
  PID->setRange(0, 255);
  PID->setValue(0);

  MessageLabel = BuddyLabel("&Message", MsgEdit);
  grid->addWidget(MessageLabel, 0, 0);
  grid->addWidget(MsgEdit, 0, 1, 1, 7);
  grid->addWidget(MessageLength, 0, 8);
  grid->addWidget(MessageForm, 1, 8);
  grid->addWidget(MsgHexEdit, 1, 1, 1, 7);
  HexNotice = new QLabel("odd length");
  HexNotice->setObjectName("HexNotice");
  HexNotice->setStyleSheet("color: #aa0000");
  HexNotice->setToolTip("Two hexadecimal digits make one octet: the last one lacks its pair");
  // The fields stay where they are when the notice comes and goes.
  QSizePolicy noticePolicy = HexNotice->sizePolicy();
  noticePolicy.setRetainSizeWhenHidden(true);
  HexNotice->setSizePolicy(noticePolicy);
  HexNotice->setVisible(false);
  grid->addWidget(HexNotice, 1, 8);

  auto* checks = new QHBoxLayout;
  checks->setSpacing(18);
  for (QCheckBox* box : {Binary, Unicode, DisplayImmediately, UDHI, RP}) checks->addWidget(box);
  checks->addStretch(1);
  grid->addLayout(checks, 2, 1, 1, 8);

  VPLabel = BuddyLabel("&VP (hours)", VP);
  grid->addWidget(VPLabel, 3, 0);
  grid->addWidget(VP, 3, 1);
  grid->addWidget(BuddyLabel("Billing", Billing), 3, 2, Qt::AlignRight);
  grid->addWidget(Billing, 3, 3);
  grid->addWidget(BuddyLabel("Report re&q.", ReportRequest), 3, 4, Qt::AlignRight);
  grid->addWidget(ReportRequest, 3, 5);
  grid->addWidget(BuddyLabel("PID", PID), 3, 6, Qt::AlignRight);
  grid->addWidget(PID, 3, 7);
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(3, 2);
  grid->setColumnStretch(5, 2);
  grid->setColumnStretch(7, 1);
  grid->setRowStretch(4, 1);
  return page;
}

QWidget* TM2MForm::CreateTestingPage() {
  auto* page = new QWidget;
  page->setObjectName("Testing");
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(0, 6, 0, 6);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);
  AutoReply = new QCheckBox("Enable auto-reply");
  AutoReply->setObjectName("AutoReply");
  KeyWord = new QLineEdit;
  KeyWord->setObjectName("KeyWord");
  KeyWord->setToolTip("An incoming message whose whole text equals this word is answered");
  ReplyText = new QLineEdit;
  ReplyText->setObjectName("ReplyText");
  grid->addWidget(AutoReply, 0, 0, 1, 2);
  grid->addWidget(BuddyLabel("If is received SM containing", KeyWord), 1, 0);
  grid->addWidget(KeyWord, 1, 1);
  grid->addWidget(BuddyLabel("Reply message", ReplyText), 2, 0);
  grid->addWidget(ReplyText, 2, 1);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(3, 1);
  return page;
}

QTableView* TM2MForm::CreateTable(QAbstractItemModel* model, const char* name) {
  auto* view = new QTableView;
  view->setObjectName(name);
  view->setModel(model);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setAlternatingRowColors(true);
  view->setWordWrap(false);
  view->verticalHeader()->setVisible(false);
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
  QHeaderView* header = view->horizontalHeader();
  header->setStretchLastSection(true);
  header->setHighlightSections(false);
  // Ctrl+C copies the selected rows as the Copy button does.
  auto* copy = new QAction(view);
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetShortcut);
  connect(copy, &QAction::triggered, this, [this, view] { CopyTable(view); });
  view->addAction(copy);
  return view;
}

namespace {

// A row of buttons under a table, on the right.
QHBoxLayout* TableButtons(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addStretch(1);
  for (QPushButton* button : buttons) row->addWidget(button);
  return row;
}

QPushButton* NamedButton(const QString& caption, const char* name, const QString& tip) {
  auto* button = new QPushButton(caption);
  button->setObjectName(name);
  button->setToolTip(tip);
  return button;
}

}  // namespace

QWidget* TM2MForm::CreateReportsPage() {
  auto* page = new QWidget;
  page->setObjectName("Reports");
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 6, 0, 6);
  layout->setSpacing(6);
  ReportCounts = new QLabel(ReportCountsText({}));
  ReportCounts->setObjectName("ReportCounts");
  // A fixed size, room for every count: a new text then repaints the label without laying out
  // the window again, once for every report of a mass send.
  ReportCounts->setFixedSize(ReportCounts->fontMetrics().horizontalAdvance(
                                 ReportCountsText({}).replace('0', "00000") + "    Accepted (final): 00000"),
                             ReportCounts->sizeHint().height());
  ReportsModel = new TM2MReportsModel(this);
  ReportsView = CreateTable(ReportsModel, "ReportsView");
  const QFontMetrics metrics = ReportsView->fontMetrics();
  ReportsView->setColumnWidth(
      0, metrics.horizontalAdvance("APP1:00/00/0000 00:00:00.000:0000000000000000") + 16);
  ReportsView->setColumnWidth(1, metrics.horizontalAdvance("00:00:00") + 16);
  ReportsView->setColumnWidth(2, metrics.horizontalAdvance("0000000000000") + 16);
  ReportsView->setMinimumHeight(ReportsView->verticalHeader()->defaultSectionSize() * 3);
  ReportsCopy =
      NamedButton("Copy", "ReportsCopy", "Copies the selected rows (all rows when none is selected) as CSV");
  ReportsSave = NamedButton("Save CSV...", "ReportsSave", "Saves the whole table as a CSV file");
  auto* top = TableButtons({ReportsCopy, ReportsSave});
  top->insertWidget(0, ReportCounts);
  layout->addWidget(CreateHistoryRow("Reports", ReportsSearch, ReportsLimit, ReportsHistoryNote));
  layout->addLayout(top);
  layout->addWidget(ReportsView, 1);
  return page;
}

QWidget* TM2MForm::CreateReceivedPage() {
  auto* page = new QWidget;
  page->setObjectName("Received");
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 6, 0, 6);
  layout->setSpacing(6);
  ReceivedModel = new TM2MReceivedModel(this);
  ReceivedView = CreateTable(ReceivedModel, "ReceivedView");
  const QFontMetrics metrics = ReceivedView->fontMetrics();
  ReceivedView->setColumnWidth(TM2MReceivedModel::colTime, metrics.horizontalAdvance("00:00:00") + 16);
  ReceivedView->setColumnWidth(TM2MReceivedModel::colOriginator,
                               metrics.horizontalAdvance("+000000000000000") + 16);
  ReceivedView->setColumnWidth(TM2MReceivedModel::colRecipient,
                               metrics.horizontalAdvance("+000000000000000") + 16);
  ReceivedView->setColumnWidth(TM2MReceivedModel::colCoding,
                               metrics.horizontalAdvance("UCS-2 ($00) UDH") + 16);
  ReceivedText = new QPlainTextEdit;
  ReceivedText->setObjectName("ReceivedText");
  ReceivedText->setReadOnly(true);
  ReceivedText->setPlaceholderText("The whole text of the selected row");
  ReplyButton = NamedButton("Re&ply", "ReplyButton",
                            "Puts the originator into the number field and the cursor into the message");
  ReplyButton->setEnabled(false);
  ReceivedCopy =
      NamedButton("Copy", "ReceivedCopy", "Copies the selected rows (all rows when none is selected) as CSV");
  ReceivedSave = NamedButton("Save CSV...", "ReceivedSave", "Saves the whole table as a CSV file");
  auto* panes = new QSplitter(Qt::Vertical);
  panes->setObjectName("ReceivedSplitter");
  panes->setChildrenCollapsible(false);
  panes->addWidget(ReceivedView);
  panes->addWidget(ReceivedText);
  panes->setStretchFactor(0, 3);
  panes->setStretchFactor(1, 1);
  ReceivedView->setMinimumHeight(ReceivedView->verticalHeader()->defaultSectionSize() * 3);
  ReceivedText->setMinimumHeight(metrics.height() * 2);
  layout->addWidget(CreateHistoryRow("Received", ReceivedSearch, ReceivedLimit, ReceivedHistoryNote));
  layout->addWidget(panes, 1);
  layout->addLayout(TableButtons({ReplyButton, ReceivedCopy, ReceivedSave}));
  return page;
}

QWidget* TM2MForm::CreateHistoryRow(const char* page, QLineEdit*& search, QSpinBox*& limit, QLabel*& note) {
  search = new QLineEdit;
  search->setObjectName(QString(page) + "Search");
  search->setClearButtonEnabled(true);
  search->setPlaceholderText("Search numbers and text");
  search->setToolTip("Shows the rows whose numbers or text hold this text (letters as typed)");
  limit = new QSpinBox;
  limit->setObjectName(QString(page) + "Limit");
  limit->setRange(1, 10000);
  limit->setValue(500);
  limit->setSingleStep(100);
  limit->setToolTip("How many of the newest rows of the message store the page shows");
  note = new QLabel;
  note->setObjectName(QString(page) + "HistoryNote");
  auto* container = new QWidget;
  container->setObjectName(QString(page) + "History");
  auto* row = new QHBoxLayout(container);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(BuddyLabel("Searc&h:", search));
  row->addWidget(search, 1);
  row->addWidget(BuddyLabel("Newest:", limit));
  row->addWidget(limit);
  row->addWidget(note, 1);
  return container;
}

void TM2MForm::CreateStatusBar() {
  StatusBar = statusBar();
  StatusBar->setObjectName("StatusBar");
  const QString version = VersionText();
  StatusBar->setToolTip(version);
  StatusBar->installEventFilter(this);
  // The uptime and version panels are at least as wide as their longest texts.
  const QFontMetrics metrics = StatusBar->fontMetrics();
  const int widths[3] = {150, std::max(80, metrics.horizontalAdvance("99 d 23 h 59 min 59 s") + 12),
                         std::max(80, metrics.horizontalAdvance(version) + 12)};
  const Qt::Alignment alignments[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
  for (int i = 0; i < 3; ++i) {
    StatusPanels[i] = new QLabel;
    StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
    StatusPanels[i]->setFixedWidth(widths[i]);
    StatusPanels[i]->setAlignment(alignments[i] | Qt::AlignVCenter);
    StatusPanels[i]->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    StatusPanels[i]->installEventFilter(this);
    StatusBar->addWidget(StatusPanels[i]);
  }
  TransmitStatus = new QLabel;
  TransmitStatus->setObjectName("TransmitStatus");
  TransmitStatus->installEventFilter(this);
  StatusBar->addWidget(TransmitStatus, 1);
}

void TM2MForm::FormCreate() {
  for (const auto& period : ValidityPeriods) VP->addItem(period.Name);
  for (const char* name : SMSReportRequestNames) ReportRequest->addItem(name);
  Notebook1->setCurrentIndex(0);
  UpdateButtons();
  LoadComposer();
  TabSet1Click();
  BinaryClick();
  AutoReplyClick();
  UpdateAutoReplySnapshot();
}

void TM2MForm::LoadComposer() {
  const auto text = [this](const char* key) { return Q(Settings.ReadText(kSaveSection, key, "")); };
  const auto flag = [this](const char* key) { return Settings.ReadFlag(kSaveSection, key, false); };
  // A stored index outside the list leaves the list without a selection.
  const auto index = [this](QComboBox* list, const char* key) {
    const int i = Settings.ReadNumber(kSaveSection, key, 0);
    list->setCurrentIndex(i >= 0 && i < list->count() ? i : -1);
  };
  MSISDN->setText(text("MSISDN"));
  Suffix->setText(text("Suffix"));
  // The binary state decides how the stored message is read.
  Binary->setChecked(flag("Binary"));
  UDHI->setChecked(flag("UDHI"));
  RP->setChecked(flag("RP"));
  DisplayImmediately->setChecked(flag("DisplayImmediately"));
  Unicode->setChecked(flag("Unicode"));
  const std::string message = Settings.ReadText(kSaveSection, "Message", "");
  if (Binary->isChecked()) {
    MsgHexEdit->setText(Q(message));
  } else {
    // The text in the code page; what the code page cannot hold is in "Message.UTF8" too, which
    // counts while it still narrows to the same text.
    const std::string octets = HexToText(message);
    const std::u16string wide = Utf8ToWide(HexToText(Settings.ReadText(kSaveSection, "Message.UTF8", "")));
    MsgEdit->setText(!wide.empty() && WideToCodePage(wide) == octets ? QString::fromStdU16String(wide)
                                                                     : Q(octets));
  }
  index(ReportRequest, "ReportRequest");
  index(VP, "VP.Hours");
  Billing->setText(text("Billing"));
  PID->setValue(Settings.ReadNumber(kSaveSection, "PID", 0));  // kept within 0..255
  AutoReply->setChecked(flag("AutoReply.Enebled"));
  KeyWord->setText(text("AutoReply.KeyWord"));
  ReplyText->setText(text("AutoReply.ReplyText"));
  MassNumber->setValue(Settings.ReadNumber(kSaveSection, "Mass", 1));  // kept within 1..999
}

void TM2MForm::SaveComposer() {
  const auto text = [this](const char* key, const QLineEdit* edit) {
    Settings.WriteText(kSaveSection, key, QStringToCodePage(edit->text()));
  };
  text("MSISDN", MSISDN);
  text("Suffix", Suffix);
  Settings.WriteFlag(kSaveSection, "Binary", Binary->isChecked());
  Settings.WriteFlag(kSaveSection, "UDHI", UDHI->isChecked());
  Settings.WriteFlag(kSaveSection, "RP", RP->isChecked());
  Settings.WriteFlag(kSaveSection, "DisplayImmediately", DisplayImmediately->isChecked());
  Settings.WriteFlag(kSaveSection, "Unicode", Unicode->isChecked());
  // Always hexadecimal: in binary mode as typed, else the text in the code page, and its UTF-8
  // when the code page cannot hold it.
  Settings.WriteText(kSaveSection, "Message",
                     Binary->isChecked() ? QStringToCodePage(MsgHexEdit->text())
                                         : TextToHex(QStringToCodePage(MsgEdit->text())));
  if (!Binary->isChecked() && Q(QStringToCodePage(MsgEdit->text())) != MsgEdit->text())
    Settings.WriteText(kSaveSection, "Message.UTF8", TextToHex(MsgEdit->text().toUtf8().toStdString()));
  Settings.WriteNumber(kSaveSection, "ReportRequest", ReportRequest->currentIndex());
  Settings.WriteNumber(kSaveSection, "VP.Hours", VP->currentIndex());
  text("Billing", Billing);
  Settings.WriteNumber(kSaveSection, "PID", PID->value());
  Settings.WriteFlag(kSaveSection, "AutoReply.Enebled", AutoReply->isChecked());
  text("AutoReply.KeyWord", KeyWord);
  text("AutoReply.ReplyText", ReplyText);
  Settings.WriteNumber(kSaveSection, "Mass", MassNumber->value());
}

// ---- front end ----

void TM2MForm::UpdateButtons() {
  Notebook1->setVisible(Dm.Active());
  ConnectButton->setEnabled(Notebook1->isHidden());
  SetupButton->setEnabled(ConnectButton->isEnabled());
  DisconnectButton->setEnabled(!ConnectButton->isEnabled());
  Button3->setEnabled(!Dm.Transmitting());
  StopButton->setEnabled(Dm.Transmitting());
  // Opening may have chosen another code page for the texts.
  UpdateAutoReplySnapshot();
}

void TM2MForm::SetStatusText(int aPanel, const std::string& aText) {
  if (aPanel >= 0 && aPanel < 3) StatusPanels[aPanel]->setText(Q(aText));
}

TAutoReplySettings TM2MForm::AutoReplySnapshot() const {
  std::lock_guard<std::mutex> guard(FAutoReplyLock);
  return FAutoReply;
}

void TM2MForm::UpdateAutoReplySnapshot() {
  TAutoReplySettings settings{AutoReply->isChecked(), KeyWord->text().toUtf8().toStdString(),
                              ReplyText->text().toUtf8().toStdString()};
  std::lock_guard<std::mutex> guard(FAutoReplyLock);
  FAutoReply = std::move(settings);
}

void TM2MForm::TransmitProgress(int aSent, int aTotal) {
  TransmitStatus->setText(QString("copy %1 of %2").arg(aSent).arg(aTotal));
  RefreshReports();
}

void TM2MForm::TransmitFinished(int aSent, int aTotal, bool aFailed, const std::string&) {
  if (aFailed)
    TransmitStatus->setText(QString("failed after %1 of %2 copies").arg(aSent).arg(aTotal));
  else if (aSent < aTotal)
    TransmitStatus->setText(QString("stopped after %1 of %2 copies").arg(aSent).arg(aTotal));
  else
    TransmitStatus->setText(QString("%1 of %2 copies sent").arg(aSent).arg(aTotal));
  UpdateButtons();
  RefreshReports();
}

void TM2MForm::ReportsChanged() {
  RefreshReports();
}

void TM2MForm::ReportReceived(const TM2MStatusReport& aReport) {
  AddReceived([&] { ReceivedModel->AddReport(aReport); });
}

void TM2MForm::MessageReceived(const TM2MIncomingMessage& aMessage) {
  AddReceived([&] { ReceivedModel->AddMessage(aMessage); });
}

void TM2MForm::AddReceived(const std::function<void()>& add) {
  // A table scrolled to its end follows the new rows; one the user scrolled back stays. The
  // scroll waits for the end of the burst: once for the rows that come together.
  const QScrollBar* bar = ReceivedView->verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  add();
  if (!atEnd || FReceivedScrollQueued) return;
  FReceivedScrollQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FReceivedScrollQueued = false;
        ReceivedView->scrollToBottom();
      },
      Qt::QueuedConnection);
}

void TM2MForm::RefreshReports() {
  const uint64_t version = Dm.Reports().Version();
  if (version == FReportsVersion) return;
  FReportsVersion = version;
  std::vector<TM2MReportTracker::TRow> rows = Dm.Reports().Rows();
  if (!FHistoryFile.empty())
    rows = MergedReports(FStoredReports, std::move(rows), ReportsSearch->text().toStdString());
  ReportCounts->setText(ReportCountsText(rows));
  const bool first = ReportsModel->rowCount() == 0;
  if (!ReportsModel->Refresh(std::move(rows))) return;
  // The identifiers' length depends on the client's name and the date format.
  if (first) {
    ReportsView->resizeColumnToContents(0);
    ReportsView->setColumnWidth(0, ReportsView->columnWidth(0) + 16);
  }
  ReportsView->scrollToBottom();
}

// ---- composer ----

std::string TM2MForm::GetMessageData() const {
  return ComposerMessageData(ComposerInput());
}

TComposerInput TM2MForm::ComposerInput() const {
  TComposerInput input;
  input.MSISDN = QStringToCodePage(MSISDN->text());
  input.Suffix = QStringToCodePage(Suffix->text());
  input.Binary = Binary->isChecked();
  input.UDHI = UDHI->isChecked();
  input.DisplayImmediately = DisplayImmediately->isChecked();
  input.Unicode = Unicode->isChecked();
  input.Message =
      Binary->isChecked() ? QStringToCodePage(MsgHexEdit->text()) : MsgEdit->text().toUtf8().toStdString();
  input.PID = PID->value();
  input.Billing = QStringToCodePage(Billing->text());
  input.ReportRequest = std::max(ReportRequest->currentIndex(), 0);
  input.ValidityPeriod = std::max(VP->currentIndex(), 0);
  input.ReplyPath = RP->isChecked();
  input.Copies = MassNumber->value();
  return input;
}

void TM2MForm::MsgEditChange() {
  MessageLength->setText(QString::number(MsgEdit->text().size()));
  if (Binary->isChecked()) {
    MessageForm->setText("8-bit data");
    return;
  }
  // The octets that go: the text in the code page, or its UCS-2.
  TComposerInput input;
  input.Message = MsgEdit->text().toUtf8().toStdString();
  input.Unicode = Unicode->isChecked();
  const TSmsPlan plan = ComposerPlan(input);
  MessageForm->setText(QString("%1, %2 SMS").arg(SmsFormName(plan.Form)).arg(plan.Parts));
  MsgHexEdit->setText(Q(TextToHex(ComposerMessageData(input))));
}

void TM2MForm::MsgHexEditChange() {
  HexNotice->setVisible(Binary->isChecked() && MsgHexEdit->text().size() % 2 != 0);
  if (!Binary->isChecked()) return;
  try {
    MsgEdit->setText(Q(HexToText(QStringToCodePage(MsgHexEdit->text()))));
  } catch (...) {
    // The characters stay as they were; the hexadecimal text is what counts in binary mode.
  }
}

void TM2MForm::BinaryClick() {
  const bool binary = Binary->isChecked();
  MsgHexEdit->setReadOnly(!binary);
  MsgEdit->setReadOnly(binary);
  SetInactiveLook(MsgEdit, binary);
  SetInactiveLook(MsgHexEdit, !binary);
  // A text of up to 255 parts, which the LongMessage.MaxParts setting caps when it goes; its
  // hexadecimal field shows the octets of one SMS or of the parts without their headers.
  const int maxLength = binary ? 140 : 255 * static_cast<int>(kUnicodePartChars);
  const int hexLength = binary ? 280 : 4 * maxLength;
  // Each field is cut to its new limit, the characters first; each cut runs its change handler.
  if (MsgEdit->text().size() > maxLength) MsgEdit->setText(MsgEdit->text().left(maxLength));
  MsgEdit->setMaxLength(maxLength);
  if (MsgHexEdit->text().size() > hexLength) MsgHexEdit->setText(MsgHexEdit->text().left(hexLength));
  MsgHexEdit->setMaxLength(hexLength);
  DisplayImmediately->setEnabled(!binary);
  Unicode->setEnabled(!binary);
  MsgEditChange();
  UDHI->setEnabled(binary);
  HexNotice->setVisible(binary && MsgHexEdit->text().size() % 2 != 0);
}

void TM2MForm::TabSet1Click() {
  const int tab = TabSet1->currentIndex();
  Notebook2->setCurrentIndex(tab);
  // The commands of the SMS page go with the composer and with the reports of what it sent; the
  // auto-reply page has none.
  Notebook1->setCurrentIndex(tab == pgTesting ? 1 : 0);
}

void TM2MForm::AutoReplyClick() {
  ReplyText->setEnabled(AutoReply->isChecked());
  KeyWord->setEnabled(AutoReply->isChecked());
}

void TM2MForm::MSISDNChange() {
  // The rule Transmit applies, pointed out while typing: the field turns red and its tool tip
  // names the first recipient that is not a phone number. An empty field is not marked yet.
  const std::string recipients = QStringToCodePage(MSISDN->text());
  QString problem;
  if (!BadRecipient(recipients).empty()) {
    try {
      CheckRecipients(recipients);
    } catch (const std::exception& e) {
      problem = Q(e.what());
    }
  }
  MSISDN->setStyleSheet(problem.isEmpty() ? QString() : QString("color: #aa0000"));
  MSISDN->setToolTip(problem.isEmpty() ? QString(kRecipientsHint) : problem);
}

void TM2MForm::ReceivedSelectionChange() {
  const QModelIndexList selected = ReceivedView->selectionModel()->selectedRows();
  const TM2MReceivedModel::TRow* row =
      selected.size() == 1 ? ReceivedModel->Row(selected.front().row()) : nullptr;
  ReceivedText->setPlainText(row != nullptr ? row->Cells[TM2MReceivedModel::colText] : QString());
  ReplyButton->setEnabled(row != nullptr && row->IsMessage &&
                          !row->Cells[TM2MReceivedModel::colOriginator].trimmed().isEmpty());
}

void TM2MForm::ReplyButtonClick() {
  if (!ReplyButton->isEnabled()) return;
  const QModelIndexList selected = ReceivedView->selectionModel()->selectedRows();
  if (selected.size() != 1) return;
  const TM2MReceivedModel::TRow* row = ReceivedModel->Row(selected.front().row());
  if (row == nullptr) return;
  MSISDN->setText(row->Cells[TM2MReceivedModel::colOriginator].trimmed());
  TabSet1->setCurrentIndex(pgSMS);
  QLineEdit* message = Binary->isChecked() ? MsgHexEdit : MsgEdit;
  message->setFocus(Qt::OtherFocusReason);
  message->end(false);
}

void TM2MForm::CopyTable(QTableView* view) {
  QList<int> rows;
  for (const QModelIndex& index : view->selectionModel()->selectedRows()) rows << index.row();
  std::sort(rows.begin(), rows.end());
  // Nothing selected: the whole table.
  QApplication::clipboard()->setText(TableToCsv(*view->model(), rows));
}

void TM2MForm::SaveTable(QTableView* view, const QString& title) {
  const QString fileName = QFileDialog::getSaveFileName(
      this, title, QString(), "CSV files (*.csv);;All files (*)", nullptr, QFileDialog::DontUseNativeDialog);
  if (fileName.isEmpty()) return;
  SaveTableCsv(*view->model(), fileName);
}

void TM2MForm::KeyWordChange() {
  const QString text = KeyWord->text();
  const QString upper = text.toUpper();
  if (upper != text) {
    const int cursor = KeyWord->cursorPosition();
    KeyWord->setText(upper);  // runs this handler once more, with nothing left to change
    KeyWord->setCursorPosition(cursor);
    return;
  }
  UpdateAutoReplySnapshot();
}

// ---- commands ----

void TM2MForm::Guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    ShowErrorMessage(this, ExceptionMessage(std::current_exception()));
  }
}

void TM2MForm::ConnectButtonClick() {
  // The reports and received tables show what belongs to this connection; with a store, what
  // the store holds (the connections before included) and then this connection's.
  Dm.Reports().Clear();
  RefreshReports();
  if (FHistoryFile.empty())
    ReceivedModel->Clear();
  else
    LoadHistory();
  TransmitStatus->clear();
  Dm.Connect();  // a failure is logged by the controller; the client stays closed
}

void TM2MForm::DisconnectButtonClick() {
  Dm.Disconnect();
}

void TM2MForm::SetupButtonClick() {
  TM2MSetupDlg::Execute(Settings, this);
  if (HistoryFile() != FHistoryFile) FollowHistoryFile();
}

// ---- the store's history ----

std::string TM2MForm::HistoryFile() const {
  const std::string fileName = ClientSettings::MessageStoreFile(Settings);
  return SameText(fileName, TM2MMessageStore::kNone) ? std::string() : fileName;
}

bool TM2MForm::HistoryLoading() const {
  return (FHistoryDelay != nullptr && FHistoryDelay->isActive()) || (FHistory && FHistory->Busy());
}

void TM2MForm::FollowHistoryFile() {
  FHistoryFile = HistoryFile();
  const bool stored = !FHistoryFile.empty();
  for (QLineEdit* search : {ReportsSearch, ReceivedSearch}) search->parentWidget()->setVisible(stored);
  // Rows of another store, or of none, give way.
  FStoredReports.clear();
  FReportsVersion = UINT64_MAX;
  RefreshReports();
  ReceivedModel->Clear();
  ReceivedModel->SetSearch({});
  LoadHistory();
}

void TM2MForm::LoadHistory() {
  FHistoryDelay->stop();
  if (FHistoryFile.empty()) return;
  TM2MHistoryRequest request;
  request.FileName = FHistoryFile;
  request.ReceivedSearch = ReceivedSearch->text().toStdString();
  request.ReceivedLimit = ReceivedLimit->value();
  request.ReportsSearch = ReportsSearch->text().toStdString();
  request.ReportsLimit = ReportsLimit->value();
  ReceivedModel->SetSearch(ReceivedSearch->text());
  ReceivedModel->Reload();
  FHistory->Load(std::move(request));
}

void TM2MForm::HistoryLoaded(TM2MStoredHistory history) {
  if (!history.Error.empty()) {
    // A short text in the row, the whole message in its tip.
    for (QLabel* note : {ReportsHistoryNote, ReceivedHistoryNote}) {
      note->setText("The store cannot be read");
      note->setToolTip(Q(FHistoryFile) + ": " + QString::fromStdString(history.Error));
    }
    return;
  }
  const auto count = [](size_t rows) {
    return QString(rows == 1 ? "%1 row from the store" : "%1 rows from the store").arg(rows);
  };
  ReportsHistoryNote->setText(count(history.Reports.size()));
  ReceivedHistoryNote->setText(count(history.Received.size()));
  for (QLabel* note : {ReportsHistoryNote, ReceivedHistoryNote}) note->setToolTip(Q(FHistoryFile));
  ReceivedModel->Stored(history.Received);
  // Rows of other days show their date.
  ReceivedView->resizeColumnToContents(TM2MReceivedModel::colTime);
  ReceivedView->setColumnWidth(TM2MReceivedModel::colTime,
                               std::max(ReceivedView->columnWidth(TM2MReceivedModel::colTime) + 16,
                                        ReceivedView->fontMetrics().horizontalAdvance("00:00:00") + 16));
  ReceivedView->scrollToBottom();
  FStoredReports = std::move(history.Reports);
  FReportsVersion = UINT64_MAX;
  RefreshReports();
}

void TM2MForm::StatusBarClick() {
  StatusPanels[2]->setText(VersionText());
}

void TM2MForm::Button3Click() {
  // A list without a selection (an index stored outside it) sends its first row, shown as chosen.
  if (VP->currentIndex() < 0) VP->setCurrentIndex(0);
  if (ReportRequest->currentIndex() < 0) ReportRequest->setCurrentIndex(0);
  Dm.Transmit(ComposerInput(), 0);
  TransmitStatus->setText(QString("copy 0 of %1").arg(MassNumber->value()));
  UpdateButtons();
}

void TM2MForm::StopButtonClick() {
  Dm.StopTransmit();
  StopButton->setEnabled(false);
}

void TM2MForm::Button4Click() {
  Dm.Ping("");
}

void TM2MForm::Button2Click() {
  Dm.Receive();
}

void TM2MForm::Button1Click() {
  SaveComposer();
  Settings.Save();
}

// ---- events ----

void TM2MForm::closeEvent(QCloseEvent* event) {
  Guarded([this] { Dm.Disconnect(); });
  SaveGeometry();
  event->accept();
}

void TM2MForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FSplitterPlaced) return;
  FSplitterPlaced = true;
  PlaceSplitters();
}

namespace {

const char* const kWindowSection = "M2M-Window";

// Splitter positions as the settings file keeps them: the sizes of the panes, "a,b".
QString SplitterSizesText(const QSplitter* splitter) {
  QStringList sizes;
  for (int size : splitter->sizes()) sizes << QString::number(size);
  return sizes.join(',');
}

// The stored sizes when they fit the splitter: one positive size for each pane.
QList<int> StoredSplitterSizes(const std::string& text, const QSplitter* splitter) {
  QList<int> sizes;
  for (const QString& item : QString::fromStdString(text).split(',')) {
    bool ok = false;
    const int size = item.trimmed().toInt(&ok);
    if (!ok || size <= 0) return {};
    sizes << size;
  }
  return sizes.size() == splitter->count() ? sizes : QList<int>{};
}

}  // namespace

void TM2MForm::RestoreGeometry() {
  const auto number = [this](const char* key) { return Settings.ReadNumber(kWindowSection, key, -1); };
  const int width = number("Width"), height = number("Height");
  // Never below the size at which every caption shows.
  if (width > 0 && height > 0) resize(QSize(width, height).expandedTo(minimumSizeHint()));
  const QPoint position(Settings.ReadNumber(kWindowSection, "Left", INT32_MIN),
                        Settings.ReadNumber(kWindowSection, "Top", INT32_MIN));
  // Only where a screen shows the window's corner: a screen that has gone takes no window along.
  if (position.x() != INT32_MIN && position.y() != INT32_MIN &&
      QGuiApplication::screenAt(position) != nullptr)
    move(position);
  if (Settings.ReadFlag(kWindowSection, "Maximized", false))
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TM2MForm::SaveGeometry() {
  // The normal geometry also while maximized, so that the window comes back to it.
  const QRect normal = isMaximized() ? normalGeometry() : geometry();
  // The corner of the frame, as move() takes it back: the normal geometry leaves the frame out.
  const QPoint corner = isMaximized() ? normal.topLeft() - (geometry().topLeft() - pos()) : pos();
  Settings.WriteNumber(kWindowSection, "Left", corner.x());
  Settings.WriteNumber(kWindowSection, "Top", corner.y());
  Settings.WriteNumber(kWindowSection, "Width", normal.width());
  Settings.WriteNumber(kWindowSection, "Height", normal.height());
  Settings.WriteFlag(kWindowSection, "Maximized", isMaximized());
  Settings.WriteText(kWindowSection, "Splitter1", QStringToCodePage(SplitterSizesText(Splitter1)));
  Settings.WriteText(kWindowSection, "Splitter2", QStringToCodePage(SplitterSizesText(Splitter2)));
}

void TM2MForm::PlaceSplitters() {
  const QList<int> logs = StoredSplitterSizes(Settings.ReadText(kWindowSection, "Splitter1", ""), Splitter1);
  const QList<int> panes = StoredSplitterSizes(Settings.ReadText(kWindowSection, "Splitter2", ""), Splitter2);
  // To begin with, the pages take what the composer asks for (not the tables, which would take
  // all), at least a third of the height; the logs the rest, the client log about a quarter of
  // the window's height.
  const int total = Splitter2->height();
  const int composerPane = Splitter2->widget(1)->sizeHint().height() - Notebook2->sizeHint().height() +
                           Notebook2->widget(pgSMS)->sizeHint().height();
  const int pageHeight =
      std::min(std::max(composerPane, total / 3), total - Splitter1->minimumSizeHint().height());
  Splitter2->setSizes(panes.isEmpty() ? QList<int>{total - pageHeight, pageHeight} : panes);
  const int logTotal = Splitter2->sizes().front();
  const int lower = std::min(height() / 4, logTotal - Log1->minimumHeight());
  Splitter1->setSizes(logs.isEmpty() ? QList<int>{logTotal - lower, lower} : logs);
}

bool TM2MForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      (watched == StatusBar || watched == TransmitStatus || watched == StatusPanels[0] ||
       watched == StatusPanels[1] || watched == StatusPanels[2]))
    StatusBarClick();
  return QMainWindow::eventFilter(watched, event);
}
