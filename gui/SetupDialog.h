#pragma once

#include <QDialog>
#include <QStringList>
#include <vector>

class QComboBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TProjectSettings;

// The modal dialog in which the user edits the connection settings: five of the controller's
// (section "QX_M2M-Client") and the client's parameters (section "QX_M2M"). It loads its fields
// from the settings each time it opens and writes them back only on OK; the values take effect
// at the next opening of the client.
//
// Every control of group M2M is named after the parameter key it edits. A drop-down list stores
// the index of its item, which is the integer its key expects.
class TM2MSetupDlg : public QDialog {
  Q_OBJECT

 public:
  // Creates the controls and fills the lists (the authentication and verify-mode lists from the
  // client's name tables). Every edit starts empty, every list without a selection.
  explicit TM2MSetupDlg(TProjectSettings& settings, QWidget* parent = nullptr);

  // The setup command: creates the dialog, loads it, shows it modally and, on OK, writes every
  // field and saves the settings file (a failure of the save is raised). True on OK.
  static bool Execute(TProjectSettings& settings, QWidget* parent = nullptr);

  // Fills the fields from the settings: group "M2M client" with its defaults, then the controls
  // of group M2M in their order; a stored list index is kept within the list.
  void LoadSettings();
  // Writes every field, empty ones included, in the dialog's order; does not save the file.
  void WriteSettings();
  // The values the client cannot use as they stand, one line each (a port that is not a number,
  // a certificate or key file that does not exist, a time-out or session count that is not a
  // number); empty when there is none.
  QStringList Problems() const;

  // Group "M2M client".
  QGroupBox* GroupBox1 = nullptr;
  QLineEdit* HTTPLogFile = nullptr;
  QLineEdit* LogFile = nullptr;
  QLineEdit* ReconnectTimeout = nullptr;
  QLineEdit* InquireLinkTimeout = nullptr;
  QLineEdit* ReceiverTimeout = nullptr;

  // Group "M2M connection", its controls in their order.
  QGroupBox* M2M = nullptr;
  QLineEdit* AUTH_CLIENT_ID = nullptr;
  QLineEdit* AUTH_PASSWORD = nullptr;
  QLineEdit* CLIENT_NUMBER = nullptr;
  QLineEdit* HOST = nullptr;
  QLineEdit* RECEIVER_MAPPING = nullptr;
  QLineEdit* SENDER_MAPPING = nullptr;
  QComboBox* CRAM_ALG = nullptr;
  QLineEdit* CONFIRMER_MAPPING = nullptr;
  QLineEdit* GET_REQUEST_TIMEOUT = nullptr;
  QLineEdit* POST_REQUEST_TIMEOUT = nullptr;
  QLineEdit* CRAM_CHALLENGE_EXPIRATION = nullptr;
  QLineEdit* CRAM_ID = nullptr;
  QLineEdit* CRAM_KEY = nullptr;
  QComboBox* SSL_METHOD = nullptr;
  QLineEdit* SSL_CRT = nullptr;
  QLineEdit* SSL_KEY = nullptr;
  QLineEdit* SSL_ROOT_CRT = nullptr;
  QComboBox* AUTH_METHOD = nullptr;
  QLineEdit* HOST_CLIENT_ID = nullptr;
  QComboBox* SSL_VERIFY_MODE = nullptr;
  QLineEdit* SENDER_SESSION_MAX = nullptr;
  QLineEdit* SENDER_SESSION_START_LIMIT = nullptr;
  QFrame* Bevel1 = nullptr;

  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  // The controls of group M2M in the order in which they are loaded and written.
  const std::vector<QWidget*>& M2MControls() const { return FM2MControls; }

 public slots:
  // OK: values that cannot be used are pointed out once; pressing OK again keeps them as typed.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void FormCreate();

  TProjectSettings& Settings;
  std::vector<QWidget*> FM2MControls;
  QStringList FWarned;
};
