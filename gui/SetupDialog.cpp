/*
 * Builds the settings dialog from two tables, kParamControls and kClientFields, and moves text
 * between its controls and the settings object. The constructor creates the controls and fills the
 * lists; Execute then loads them, runs the dialog and, once it is accepted, writes and saves. The
 * lists must have their items before LoadSettings runs, because a stored index is clamped to their
 * count. The object name of each control in the second group is its settings key, so loading and
 * writing need no further mapping. accept stands between the OK button and closing: it asks
 * Problems for unusable values and remembers in FWarned the ones already shown.
 */
#include "gui/SetupDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <string>

#include "app/core/ClientSettings.h"
#include "app/core/SettingsFile.h"
#include "components/CodePage.h"
#include "components/Convert.h"
#include "components/Format.h"
#include "engine/QuandorM2M.h"
#include "gui/QtText.h"
#include "message/M2MRequest.h"
#include "transport/TransportSettings.h"

namespace {

using ClientSettings::kParamsSection;
using ClientSettings::kSection;

// One control of group M2M: its key (also its name), its kind, its label and its place in the
// two columns (rows 0 and 1 above the separator, 3 and on below it).
struct TParamControl {
  // Must be unique in the dialog: it is the object name, the settings key and the name findChild
  // looks for.
  const char* Key;
  // Edit and Masked both become a QLineEdit, List a QComboBox. The casts in CreateControls rely on
  // this, so a changed kind may need another member type.
  enum { Edit, Masked, List } Kind;
  const char* Label;
  int Column;
  // Has to stay below 100, as the tab order sorts by Column * 100 + Row; row 2 is taken by the
  // separator.
  int Row;
};

// In the order of loading and writing.
const TParamControl kParamControls[] = {
    {"AUTH_CLIENT_ID", TParamControl::Edit, "Client Id", 0, 0},
    {"AUTH_PASSWORD", TParamControl::Masked, "Passwords (basic|hash)", 1, 0},
    {"CLIENT_NUMBER", TParamControl::Edit, "App.short number", 1, 1},
    {"HOST", TParamControl::Edit, "Host (ip:port)", 0, 3},
    {"RECEIVER_MAPPING", TParamControl::Edit, "Receiver map.path/SUBMIT", 1, 3},
    {"SENDER_MAPPING", TParamControl::Edit, "Sender map.path/DELIVER", 1, 4},
    {"CRAM_ALG", TParamControl::List, "CRAM method", 1, 8},
    {"CONFIRMER_MAPPING", TParamControl::Edit, "Confirmer mapping path", 1, 5},
    {"GET_REQUEST_TIMEOUT", TParamControl::Edit, "Get request timeout (s)", 0, 5},
    {"POST_REQUEST_TIMEOUT", TParamControl::Edit, "Post request timeout (s)", 0, 6},
    {"CRAM_CHALLENGE_EXPIRATION", TParamControl::Edit, "CRAM challenge expirat.(s)", 1, 11},
    {"CRAM_ID", TParamControl::Edit, "CRAM Id", 1, 9},
    {"CRAM_KEY", TParamControl::Masked, "CRAM secret key", 1, 10},
    {"SSL_METHOD", TParamControl::List, "SSL method", 0, 7},
    {"SSL_CRT", TParamControl::Edit, "Cerfificate file (PEM)", 0, 8},
    {"SSL_KEY", TParamControl::Edit, "Key file (PEM)", 0, 9},
    {"SSL_ROOT_CRT", TParamControl::Edit, "Root certificate (PEM)", 0, 10},
    {"AUTH_METHOD", TParamControl::List, "Auth.method", 0, 1},
    {"HOST_CLIENT_ID", TParamControl::Edit, "Host client Id", 0, 4},
    {"SSL_VERIFY_MODE", TParamControl::List, "Certificate verify mode", 0, 11},
    {"SENDER_SESSION_MAX", TParamControl::Edit, "Max.sender sessions", 1, 6},
    {"SENDER_SESSION_START_LIMIT", TParamControl::Edit, "New session start limit", 1, 7},
};

// The fields of group "M2M client": key, label, default shown when the key is absent.
struct TClientField {
  // A pointer to a member, not to a widget: the table exists once, and this->*field.Edit picks the
  // edit of the dialog at hand.
  QLineEdit* TM2MSetupDlg::*Edit;
  const char* Key;
  const char* Label;
  std::string Default;

  TClientField(QLineEdit* TM2MSetupDlg::*edit, ClientSettings::TTextKey key, const char* label)
      : Edit(edit), Key(key.Name), Label(label), Default(key.Default) {}
  // The number's default is turned into text, so that LoadSettings can pass both kinds of key to
  // ReadText alike.
  TClientField(QLineEdit* TM2MSetupDlg::*edit, ClientSettings::TNumberKey key, const char* label)
      : Edit(edit), Key(key.Name), Label(label), Default(std::to_string(key.Default)) {}
};

// CreateControls takes the labels by position, 0 to 4, and pairs them with members by name.
// Reordering the entries without changing the layout code would put labels over the wrong fields,
// and a new entry needs its own place in the grid.
const TClientField kClientFields[] = {
    {&TM2MSetupDlg::HTTPLogFile, ClientSettings::HttpLogFile, "HTTP log file (NUL..no file)"},
    {&TM2MSetupDlg::LogFile, ClientSettings::LogFile, "Log file (NUL..no file)"},
    {&TM2MSetupDlg::ReconnectTimeout, ClientSettings::ReconnectTimeout, "Reconect t.(s)"},
    {&TM2MSetupDlg::InquireLinkTimeout, ClientSettings::InquireLinkTimeout, "Inqure link t. (s)"},
    {&TM2MSetupDlg::ReceiverTimeout, ClientSettings::ReceiverTimeout, "Receiver t. (s)"},
};

// The order in which they are written.
const char* const kClientWriteOrder[] = {
    ClientSettings::LogFile.Name, ClientSettings::HttpLogFile.Name, ClientSettings::ReconnectTimeout.Name,
    ClientSettings::InquireLinkTimeout.Name, ClientSettings::ReceiverTimeout.Name};

// A label over its field.
QWidget* Labelled(const QString& caption, QWidget* field) {
  // No parent is given here: adding the label and field to the layout makes them children of the
  // box, and the grid that receives the box gives it its owner.
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* label = new QLabel(caption);
  label->setBuddy(field);
  layout->addWidget(label);
  layout->addWidget(field);
  return box;
}

// Problems and WriteSettings both read a field through here, so what is checked is byte for byte
// what is stored.
std::string Text(const QLineEdit* edit) {
  return QStringToCodePage(edit->text());
}

// Expects the code page bytes that Text returns and converts them back for display.
QString Quoted(const std::string& text) {
  return "\"" + CodePageToQString(text) + "\"";
}

}  // namespace

// Holds the settings by reference, so they must outlive the dialog. FormCreate fills lists that
// CreateControls has made, hence the order; the stored values come later, with LoadSettings.
TM2MSetupDlg::TM2MSetupDlg(TProjectSettings& settings, QWidget* parent)
    : QDialog(parent), Settings(settings) {
  setObjectName("M2MSetupDlg");
  CreateControls();
  FormCreate();
}

void TM2MSetupDlg::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  // The dialog takes the size its contents ask for, and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->setSpacing(10);

  GroupBox1 = new QGroupBox("M2M client");
  GroupBox1->setObjectName("GroupBox1");
  auto* clientGrid = new QGridLayout(GroupBox1);
  clientGrid->setHorizontalSpacing(12);
  clientGrid->setVerticalSpacing(6);
  for (const TClientField& field : kClientFields) {
    auto* edit = new QLineEdit;
    // The key HttpLogFile gives the name HTTPLogFile, as the member is spelt; the other edits are
    // named by their key. Going through std::string compares the characters, where two plain
    // pointers would compare addresses.
    edit->setObjectName(field.Key == std::string("HttpLogFile") ? "HTTPLogFile" : field.Key);
    // Sets the member the entry points to. The placing below uses these members, so the loop has
    // to finish first.
    this->*field.Edit = edit;
  }
  // The two file names across the group, the three time-outs side by side below them.
  clientGrid->addWidget(Labelled(kClientFields[0].Label, HTTPLogFile), 0, 0, 1, 3);
  clientGrid->addWidget(Labelled(kClientFields[1].Label, LogFile), 1, 0, 1, 3);
  clientGrid->addWidget(Labelled(kClientFields[2].Label, ReconnectTimeout), 2, 0);
  clientGrid->addWidget(Labelled(kClientFields[3].Label, InquireLinkTimeout), 2, 1);
  clientGrid->addWidget(Labelled(kClientFields[4].Label, ReceiverTimeout), 2, 2);
  layout->addWidget(GroupBox1);

  M2M = new QGroupBox("M2M connection");
  M2M->setObjectName("M2M");
  auto* grid = new QGridLayout(M2M);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(6);
  grid->setColumnMinimumWidth(0, 230);
  grid->setColumnMinimumWidth(1, 230);
  std::vector<std::pair<int, QWidget*>> byPlace;  // column-major place, for the tab order
  for (const TParamControl& control : kParamControls) {
    QWidget* field;
    if (control.Kind == TParamControl::List) {
      auto* list = new QComboBox;  // accepts only its items
      field = list;
    } else {
      auto* edit = new QLineEdit;
      if (control.Kind == TParamControl::Masked) edit->setEchoMode(QLineEdit::Password);
      field = edit;
    }
    field->setObjectName(control.Key);
    FM2MControls.push_back(field);
    grid->addWidget(Labelled(control.Label, field), control.Row, control.Column);
    // Column 0, row 11 gives 11 and column 1, row 0 gives 100, so the whole left column sorts
    // before the right one.
    byPlace.emplace_back(control.Column * 100 + control.Row, field);
  }
  Bevel1 = new QFrame;
  Bevel1->setObjectName("Bevel1");
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  grid->addWidget(Bevel1, 2, 0, 1, 2);
  layout->addWidget(M2M);

  // Finds a control by object name among the dialog's descendants, which works only after the
  // group has been added to the dialog's layout above. The casts that follow are unchecked: each
  // must agree with the kind in kParamControls.
  const auto control = [this](const char* key) { return findChild<QWidget*>(key); };
  AUTH_CLIENT_ID = static_cast<QLineEdit*>(control("AUTH_CLIENT_ID"));
  AUTH_PASSWORD = static_cast<QLineEdit*>(control("AUTH_PASSWORD"));
  CLIENT_NUMBER = static_cast<QLineEdit*>(control("CLIENT_NUMBER"));
  HOST = static_cast<QLineEdit*>(control("HOST"));
  RECEIVER_MAPPING = static_cast<QLineEdit*>(control("RECEIVER_MAPPING"));
  SENDER_MAPPING = static_cast<QLineEdit*>(control("SENDER_MAPPING"));
  CRAM_ALG = static_cast<QComboBox*>(control("CRAM_ALG"));
  CONFIRMER_MAPPING = static_cast<QLineEdit*>(control("CONFIRMER_MAPPING"));
  GET_REQUEST_TIMEOUT = static_cast<QLineEdit*>(control("GET_REQUEST_TIMEOUT"));
  POST_REQUEST_TIMEOUT = static_cast<QLineEdit*>(control("POST_REQUEST_TIMEOUT"));
  CRAM_CHALLENGE_EXPIRATION = static_cast<QLineEdit*>(control("CRAM_CHALLENGE_EXPIRATION"));
  CRAM_ID = static_cast<QLineEdit*>(control("CRAM_ID"));
  CRAM_KEY = static_cast<QLineEdit*>(control("CRAM_KEY"));
  SSL_METHOD = static_cast<QComboBox*>(control("SSL_METHOD"));
  SSL_CRT = static_cast<QLineEdit*>(control("SSL_CRT"));
  SSL_KEY = static_cast<QLineEdit*>(control("SSL_KEY"));
  SSL_ROOT_CRT = static_cast<QLineEdit*>(control("SSL_ROOT_CRT"));
  AUTH_METHOD = static_cast<QComboBox*>(control("AUTH_METHOD"));
  HOST_CLIENT_ID = static_cast<QLineEdit*>(control("HOST_CLIENT_ID"));
  SSL_VERIFY_MODE = static_cast<QComboBox*>(control("SSL_VERIFY_MODE"));
  SENDER_SESSION_MAX = static_cast<QLineEdit*>(control("SENDER_SESSION_MAX"));
  SENDER_SESSION_START_LIMIT = static_cast<QLineEdit*>(control("SENDER_SESSION_START_LIMIT"));

  auto* buttons = new QDialogButtonBox;
  OKBtn = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setDefault(true);
  CancelBtn = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  CancelBtn->setObjectName("CancelBtn");
  // Reaches the override, so OK goes through the check of the values; Cancel closes the dialog
  // with nothing written.
  connect(buttons, &QDialogButtonBox::accepted, this, &TM2MSetupDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TM2MSetupDlg::reject);
  layout->addWidget(buttons);

  // The keyboard goes down the first group, then down each column of the second.
  std::stable_sort(byPlace.begin(), byPlace.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The second group's chain is hooked behind the last edit of the first. Each pair places its
  // second widget after its first, so the pairs are set from front to back.
  QWidget* previous = ReceiverTimeout;
  setTabOrder(HTTPLogFile, LogFile);
  setTabOrder(LogFile, ReconnectTimeout);
  setTabOrder(ReconnectTimeout, InquireLinkTimeout);
  setTabOrder(InquireLinkTimeout, ReceiverTimeout);
  for (const auto& [place, field] : byPlace) {
    setTabOrder(previous, field);
    previous = field;
  }
  setTabOrder(previous, OKBtn);
  setTabOrder(OKBtn, CancelBtn);
}

void TM2MSetupDlg::FormCreate() {
  // The settings hold the index, not the name: CRAM-SHA1 is stored as 1. New items therefore
  // belong at the end of a list, or values already stored would select something else.
  CRAM_ALG->addItems({"none", "CRAM-SHA1"});
  SSL_METHOD->addItems({"no SSL", "SSL v.2", "SSL v.23", "vSSL v.3", "TLS v.1"});
  for (const char16_t* name : M2MAuthTypeNames) AUTH_METHOD->addItem(CodePageToQString(WideToCodePage(name)));
  for (const char* name : SSLVerifyModeNames) SSL_VERIFY_MODE->addItem(name);
  // A combo box selects its first item when it is filled, so the selection is taken back here.
  // LoadSettings then passes -1 as the default for a key that is absent.
  for (QWidget* control : FM2MControls)
    if (auto* list = qobject_cast<QComboBox*>(control)) list->setCurrentIndex(-1);
}

// On Cancel the settings object has not been changed. WriteSettings has to precede Save, as it
// does not write the file itself; if Save throws, the object has already been given the new
// values.
bool TM2MSetupDlg::Execute(TProjectSettings& settings, QWidget* parent) {
  TM2MSetupDlg dialog(settings, parent);
  dialog.LoadSettings();
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.WriteSettings();
  settings.Save();
  return true;
}

void TM2MSetupDlg::LoadSettings() {
  for (const TClientField& field : kClientFields)
    (this->*field.Edit)->setText(CodePageToQString(Settings.ReadText(kSection, field.Key, field.Default)));
  for (QWidget* control : FM2MControls) {
    const std::string key = control->objectName().toStdString();
    if (auto* list = qobject_cast<QComboBox*>(control)) {
      // The current index serves as default, -1 in a new dialog. The clamp turns that into 0, the
      // first item, and a stored 7 in a list of five into 4. It needs at least one item, as an
      // upper bound of -1 would lie below the lower one.
      const int index = Settings.ReadNumber(kParamsSection, key, list->currentIndex());
      list->setCurrentIndex(std::clamp(index, 0, list->count() - 1));
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      // The edit's present text is the default: empty in a new dialog, but what was typed if the
      // same dialog is loaded again.
      edit->setText(CodePageToQString(Settings.ReadText(kParamsSection, key, Text(edit))));
    }
  }
}

void TM2MSetupDlg::WriteSettings() {
  // The outer loop sets the order and the inner one finds the field for the key. A client field
  // left out of kClientWriteOrder would be shown and loaded, yet not written.
  for (const char* key : kClientWriteOrder)
    for (const TClientField& field : kClientFields)
      if (std::string(field.Key) == key) Settings.WriteText(kSection, key, Text(this->*field.Edit));
  for (QWidget* control : FM2MControls) {
    const std::string key = control->objectName().toStdString();
    if (auto* list = qobject_cast<QComboBox*>(control))
      Settings.WriteNumber(kParamsSection, key, list->currentIndex());
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
      Settings.WriteText(kParamsSection, key, Text(edit));
  }
}

// Judges the controls' present contents, not the stored settings. accept recognises a problem by
// its whole line, so the same field and value must give the same wording each time.
QStringList TM2MSetupDlg::Problems() const {
  QStringList problems;
  // The controller's time-outs read as settings numbers; an empty field takes the default.
  for (const TClientField& field : kClientFields) {
    // These two hold file names, so the number check does not apply to them.
    if (field.Edit == &TM2MSetupDlg::HTTPLogFile || field.Edit == &TM2MSetupDlg::LogFile) continue;
    const std::string text = Text(this->*field.Edit);
    int32_t value;
    if (!text.empty() && !TryReadSettingsNumber(text, value))
      problems << QString("%1: %2 is not a number").arg(field.Label, Quoted(text));
  }
  for (const TParamControl& control : kParamControls) {
    // Null for a drop-down list, which is not a QLineEdit and has no typed text to check.
    const auto* edit = findChild<QLineEdit*>(control.Key);
    if (edit == nullptr) continue;
    const std::string key = control.Key, text = Text(edit);
    int32_t value = 0;
    if (key == "HOST") {
      std::string host;
      // A failed parse is reported only if it also leaves value below 0. As value restarts at 0
      // for each control, a failure that does not touch it passes without a line.
      if (!text.empty() && !ParseHostPort(text, host, value) && value < 0)
        problems << QString("%1: the port of %2 is not a number").arg(control.Label, Quoted(text));
    } else if (key == "SSL_CRT" || key == "SSL_KEY" || key == "SSL_ROOT_CRT") {
      // With an error code the test returns false where it would otherwise throw. A directory is
      // reported too, and a relative path is looked up from the process's current directory.
      std::error_code error;
      if (!text.empty() && !std::filesystem::is_regular_file(text, error))
        problems << QString("%1: %2 does not exist").arg(control.Label, Quoted(text));
    } else if (key == "SENDER_SESSION_MAX") {
      // An empty field is passed on as well here, where the other checks skip it;
      // SenderSessionCountUsable decides.
      if (!SenderSessionCountUsable(text))
        problems << QString("%1: %2 is not a number of 1 or more").arg(control.Label, Quoted(text));
    } else if (key == "GET_REQUEST_TIMEOUT" || key == "POST_REQUEST_TIMEOUT" ||
               key == "CRAM_CHALLENGE_EXPIRATION" || key == "SENDER_SESSION_START_LIMIT") {
      if (!text.empty() && !TryStrToInt(text, value))
        problems << QString("%1: %2 is not a number").arg(control.Label, Quoted(text));
    }
  }
  return problems;
}

// Closes once each remaining problem was in the last warning. With two problems shown and one
// corrected, the next OK closes; if a bad port is changed to another bad one, its line is new and
// the warning comes again.
void TM2MSetupDlg::accept() {
  const QStringList problems = Problems();
  const bool shownBefore = std::all_of(problems.begin(), problems.end(),
                                       [this](const QString& problem) { return FWarned.contains(problem); });
  if (!problems.isEmpty() && !shownBefore) {
    // Replaces the earlier list instead of adding to it, so only the latest warning counts as
    // shown.
    FWarned = problems;
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    "These values cannot be used as they stand:\n\n" + problems.join('\n'), QMessageBox::Ok,
                    this);
    box.setInformativeText("Press OK again to keep them as typed, or correct them.");
    box.exec();
    return;
  }
  // Ends exec() with Accepted, on which Execute writes and saves.
  QDialog::accept();
}

void TM2MSetupDlg::showEvent(QShowEvent* event) {
  // The file name in the file system's encoding.
  setWindowTitle(QFile::decodeName(QByteArray::fromStdString(Format("Setings (%s)", {Settings.FileName()}))));
  QDialog::showEvent(event);
  if (QScreen* screen = this->screen()) {
    // The frame geometry includes the title bar and borders, as move() does, so the corner can be
    // passed on unchanged. The available area leaves out panels and task bars.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}
