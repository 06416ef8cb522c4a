// The setup dialog on a temporary settings file: what it shows, what OK writes, what Cancel
// leaves alone, and the values it points out before it saves.
#include "gui/SetupDialog.h"

#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "GuiSupport.h"

using namespace gui_test;

namespace {

// Tests here put text into a settings file, run the modal dialog on it and then read the file
// back. Settings is the object the dialog was given and Section() goes through the disk, so a test
// can tell what was saved from what is merely held in memory.
class SetupDialog : public ::testing::Test {
 protected:
  std::string File() const { return Dir.File("m2m-client.ini"); }
  // Loads the file and runs the Setup command on it; a script of the caller's acts on what it shows.
  bool RunSetup(const std::string& content) {
    WriteWholeFile(File(), content);
    // A fresh object for each run, so a second RunSetup in the same test starts from the content
    // just written. It stays a member so that a test can still query it after the dialog has
    // closed.
    Settings = std::make_unique<TProjectSettings>(File());
    return TM2MSetupDlg::Execute(*Settings);
  }
  // The script has to be set up before Execute, which returns once the dialog is closed. The
  // action must therefore end by clicking OK or Cancel. The result is true after OK and false
  // after Cancel.
  bool RunSetup(const std::string& content, const std::function<void(TM2MSetupDlg&)>& action) {
    TModalScript script;
    script.On<TM2MSetupDlg>(action);
    const bool ok = RunSetup(content);
    EXPECT_TRUE(script.Done()) << "the dialog was not shown";
    return ok;
  }
  // Reads through a second TProjectSettings on the same path, so the lines come from the saved
  // file and not from Settings. They are "key=value" strings in file order, which the tests on key
  // positions rely on.
  std::vector<std::string> Section(const std::string& name) const {
    TProjectSettings reloaded(File());
    std::vector<std::string> lines;
    reloaded.ReadSectionLines(name, lines);
    return lines;
  }
  // For a list this gives the visible entry, not the index that the file stores. Whatever is not a
  // QComboBox is cast to QLineEdit without a check, so a third kind of control among M2MControls()
  // needs its own branch here.
  static QString Shown(QWidget* control) {
    if (auto* list = qobject_cast<QComboBox*>(control)) return list->currentText();
    return static_cast<QLineEdit*>(control)->text();
  }

  TTempDir Dir;
  // Declared after Dir, so it is destroyed before the directory that holds its file.
  std::unique_ptr<TProjectSettings> Settings;
};

// The order matters twice: it is the order of M2MControls() and the order in which OK writes the
// keys into a section that lacks them. Each key is also the object name of its control, which lets
// a test find the control by key.
const std::vector<std::string> kParamKeys = {"AUTH_CLIENT_ID",
                                             "AUTH_PASSWORD",
                                             "CLIENT_NUMBER",
                                             "HOST",
                                             "RECEIVER_MAPPING",
                                             "SENDER_MAPPING",
                                             "CRAM_ALG",
                                             "CONFIRMER_MAPPING",
                                             "GET_REQUEST_TIMEOUT",
                                             "POST_REQUEST_TIMEOUT",
                                             "CRAM_CHALLENGE_EXPIRATION",
                                             "CRAM_ID",
                                             "CRAM_KEY",
                                             "SSL_METHOD",
                                             "SSL_CRT",
                                             "SSL_KEY",
                                             "SSL_ROOT_CRT",
                                             "AUTH_METHOD",
                                             "HOST_CLIENT_ID",
                                             "SSL_VERIFY_MODE",
                                             "SENDER_SESSION_MAX",
                                             "SENDER_SESSION_START_LIMIT"};

}  // namespace

TEST_F(SetupDialog, AnAbsentSectionShowsEmptyFieldsAndOKWritesEveryKey) {
  QStringList shown;
  TModalScript script;
  script
      .On<TM2MSetupDlg>([&](TM2MSetupDlg& dialog) {
        for (QLineEdit* edit : {dialog.HTTPLogFile, dialog.LogFile, dialog.ReconnectTimeout,
                                dialog.InquireLinkTimeout, dialog.ReceiverTimeout})
          shown << edit->text();
        // Collected before OK is clicked and compared after the dialog has returned, as "key=shown
        // text".
        for (QWidget* control : dialog.M2MControls()) shown << control->objectName() + "=" + Shown(control);
        Click(dialog.OKBtn);
      })
      // No session count: the client could not open with it; pointed out once, kept on the second OK.
      .AnswerMessageBox()
      .On<TM2MSetupDlg>([](TM2MSetupDlg& dialog) { Click(dialog.OKBtn); });
  const bool ok = RunSetup("[M2M-Save]\nMSISDN=1\n");
  EXPECT_TRUE(script.Done());
  // value(0) gives an empty string if no box came up, so the check below fails instead of indexing
  // past the end.
  const QString sessionWarning = script.Texts.value(0);
  ASSERT_TRUE(ok);
  QStringList expected = {"NUL", "NUL", "60", "60", "15"};
  for (const auto& key : kParamKeys) {
    // With nothing stored a list shows its first entry, and a plain field stays empty.
    const QString first = key == "CRAM_ALG"          ? "none"
                          : key == "SSL_METHOD"      ? "no SSL"
                          : key == "AUTH_METHOD"     ? "none"
                          : key == "SSL_VERIFY_MODE" ? "none"
                                                     : "";
    expected << QString::fromStdString(key) + "=" + first;
  }
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(sessionWarning.contains("Max.sender sessions: \"\" is not a number of 1 or more"))
      << sessionWarning.toStdString();

  // The file order is not the order of the fields read above: LogFile is written before
  // HttpLogFile.
  EXPECT_EQ(Section("QX_M2M-Client"),
            (std::vector<std::string>{"LogFile=NUL", "HttpLogFile=NUL", "ReconnectTimeout=60",
                                      "InquireLinkTimeout=60", "ReceiverTimeout=15"}));
  // Lists are saved as the index of their entry, so the "none" or "no SSL" seen above becomes 0,
  // while an empty field is written as a key with no value.
  std::vector<std::string> params;
  for (const auto& key : kParamKeys)
    params.push_back(
        key + "=" +
        (key == "CRAM_ALG" || key == "SSL_METHOD" || key == "AUTH_METHOD" || key == "SSL_VERIFY_MODE" ? "0"
                                                                                                      : ""));
  EXPECT_EQ(Section("QX_M2M"), params);
  // The section the dialog does not edit survives the save.
  EXPECT_EQ(Section("M2M-Save"), std::vector<std::string>{"MSISDN=1"});
}

TEST_F(SetupDialog, StoredListValuesAreKeptWithinTheirLists) {
  struct Case {
    const char* stored;
    QString shown;
    int written;
  };
  // An index beyond the list goes to the nearest end: 9 becomes 4, the last SSL method, and -2
  // becomes 0. "$1" is read as hexadecimal and written back as decimal 1; "x" is no number and
  // gives 0.
  const Case cases[] = {
      {"SSL_METHOD=9", "TLS v.1", 4},          {"SSL_METHOD=-2", "no SSL", 0},
      {"SSL_METHOD=3", "vSSL v.3", 3},         {"AUTH_METHOD=2", "hash", 2},
      {"AUTH_METHOD=$1", "basic", 1},          {"CRAM_ALG=1", "CRAM-SHA1", 1},
      {"SSL_VERIFY_MODE=1", "verify-peer", 1}, {"SSL_VERIFY_MODE=x", "none", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The part before the equals sign: "SSL_METHOD=9" gives "SSL_METHOD".
    const std::string key = std::string(c.stored).substr(0, std::string(c.stored).find('='));
    QString shown;
    // The session count of 1 keeps OK from raising its warning, so one click closes the dialog.
    ASSERT_TRUE(RunSetup(
        std::string("[QX_M2M]\n") + c.stored + "\nSENDER_SESSION_MAX=1\n", [&](TM2MSetupDlg& dialog) {
          shown =
              static_cast<QComboBox*>(dialog.findChild<QWidget*>(QString::fromStdString(key)))->currentText();
          Click(dialog.OKBtn);
        }));
    EXPECT_EQ(shown, c.shown);
    TProjectSettings reloaded(File());
    EXPECT_EQ(reloaded.ReadText("QX_M2M", key, "absent"), std::to_string(c.written));
  }
}

TEST_F(SetupDialog, OKKeepsThePlacesOfKnownKeysAndTheLinesNoFieldEdits) {
  ASSERT_TRUE(RunSetup(
      "[QX_M2M-Client]\nLogFile.MaxSize=5000\nReceiverTimeout=3\n"
      "[QX_M2M]\nSSL_VERIFY_DEPTH=4\nHOST=old:1\nSENDER_SESSION_MAX=2\nSENDER_SESSION_TIMESLOT=500\n",
      [](TM2MSetupDlg& dialog) {
        EXPECT_EQ(dialog.ReceiverTimeout->text(), "3");
        EXPECT_EQ(dialog.HOST->text(), "old:1");
        TypeOver(dialog.HOST, "127.0.0.1:8080");
        TypeOver(dialog.AUTH_PASSWORD, "secret|key");
        EXPECT_EQ(dialog.AUTH_PASSWORD->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog.CRAM_KEY->echoMode(), QLineEdit::Password);
        Choose(dialog.AUTH_METHOD, "hash");
        Click(dialog.OKBtn);
      }));
  // Keys already in the section keep their lines; the missing ones follow after them.
  const auto client = Section("QX_M2M-Client");
  EXPECT_EQ(std::vector<std::string>(client.begin(), client.begin() + 2),
            (std::vector<std::string>{"LogFile.MaxSize=5000", "ReceiverTimeout=3"}));
  const auto params = Section("QX_M2M");
  // Four lines were there, two of them known keys. HOST and SENDER_SESSION_MAX are updated in
  // place and the other 20 keys are appended, so the first new one, AUTH_CLIENT_ID, lands at index
  // 4.
  ASSERT_EQ(params.size(), 24u);  // the 22 keys and the two lines no field edits
  EXPECT_EQ(params[0], "SSL_VERIFY_DEPTH=4");
  EXPECT_EQ(params[1], "HOST=127.0.0.1:8080");
  EXPECT_EQ(params[2], "SENDER_SESSION_MAX=2");
  EXPECT_EQ(params[3], "SENDER_SESSION_TIMESLOT=500");
  EXPECT_EQ(params[4], "AUTH_CLIENT_ID=");
  EXPECT_EQ(params[5], "AUTH_PASSWORD=secret|key");
  TProjectSettings reloaded(File());
  // "hash" is the third entry of its list, hence 2.
  EXPECT_EQ(reloaded.ReadNumber("QX_M2M", "AUTH_METHOD", -1), 2);
}

TEST_F(SetupDialog, CancelWritesNothing) {
  const std::string content = "; settings\n[QX_M2M]\nHOST=h:1\nSENDER_SESSION_MAX=2\n";
  const bool ok = RunSetup(content, [](TM2MSetupDlg& dialog) {
    TypeOver(dialog.HOST, "other:2");
    TypeOver(dialog.LogFile, "app.log");
    Click(dialog.CancelBtn);
  });
  EXPECT_FALSE(ok);
  // Compares the whole text, so even a rewrite that dropped the comment line would fail.
  EXPECT_EQ(ReadWholeFile(File()), content);
  // Cancel must leave the loaded object alone too, not just the file.
  EXPECT_EQ(Settings->ReadText("QX_M2M", "HOST", ""), "h:1");
  EXPECT_EQ(Settings->ReadText("QX_M2M-Client", "LogFile", "absent"), "absent");
}

TEST_F(SetupDialog, TheCaptionNamesTheSettingsFileByItsAbsolutePath) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(Dir.Path());
  Settings = std::make_unique<TProjectSettings>("relative.ini");
  // Restored before the dialog runs: the caption can be right only if the relative name was
  // resolved while the temporary directory was current. The working directory belongs to the whole
  // process, so other tests need it back as well.
  std::filesystem::current_path(previous);
  QString caption;
  TModalScript script;
  script.On<TM2MSetupDlg>([&](TM2MSetupDlg& dialog) {
    caption = dialog.windowTitle();
    Click(dialog.CancelBtn);
  });
  TM2MSetupDlg::Execute(*Settings);
  EXPECT_EQ(caption.toStdString(), "Setings (" + Dir.File("relative.ini") + ")");
}

// Values the client cannot use are named in one message box; the user keeps them with a second
// OK or corrects them.
TEST_F(SetupDialog, UnusableValuesArePointedOutBeforeTheyAreSaved) {
  const std::string content = "[QX_M2M]\nSENDER_SESSION_MAX=2\n";
  WriteWholeFile(Dir.File("client.pem"), "not checked beyond its existence");
  // Six fields are filled but five are wrong: SSL_KEY names a file that exists, so it must not
  // appear among the problems.
  const auto enterUnusable = [this](TM2MSetupDlg& dialog) {
    TypeOver(dialog.HOST, "127.0.0.1:80x");
    TypeOver(dialog.SSL_CRT, QString::fromStdString(Dir.File("missing.pem")));
    TypeOver(dialog.SSL_KEY, QString::fromStdString(Dir.File("client.pem")));
    TypeOver(dialog.GET_REQUEST_TIMEOUT, "ten");
    TypeOver(dialog.ReconnectTimeout, "soon");
    TypeOver(dialog.SENDER_SESSION_MAX, "0");
  };
  // Listed in field order, the client settings before the parameters, not in the order typed. The
  // labels must match the dialog's to the letter.
  const QStringList expectedProblems = {
      "Reconect t.(s): \"soon\" is not a number",
      "Host (ip:port): the port of \"127.0.0.1:80x\" is not a number",
      "Get request timeout (s): \"ten\" is not a number",
      "Cerfificate file (PEM): \"" + QString::fromStdString(Dir.File("missing.pem")) + "\" does not exist",
      "Max.sender sessions: \"0\" is not a number of 1 or more",
  };

  // Kept: the first OK warns and writes nothing, the second saves the values as typed.
  bool fileUntouchedAfterWarning = false;
  TModalScript keep;
  keep.On<TM2MSetupDlg>([&](TM2MSetupDlg& dialog) {
        enterUnusable(dialog);
        EXPECT_EQ(dialog.Problems(), expectedProblems);
        Click(dialog.OKBtn);
      })
      .AnswerMessageBox()
      .On<TM2MSetupDlg>([&](TM2MSetupDlg& dialog) {
        // Taken between the two OK clicks, the one moment that shows the warning neither closed
        // the dialog nor saved anything.
        fileUntouchedAfterWarning = dialog.isVisible() && ReadWholeFile(File()) == content;
        Click(dialog.OKBtn);
      });
  ASSERT_TRUE(RunSetup(content));
  const QStringList warnings = keep.Texts;
  ASSERT_EQ(warnings.size(), 1);
  for (const QString& problem : expectedProblems)
    EXPECT_TRUE(warnings[0].contains(problem)) << problem.toStdString();
  EXPECT_TRUE(fileUntouchedAfterWarning);
  TProjectSettings kept(File());
  // Read as text, because these values would not survive being read as numbers.
  EXPECT_EQ(kept.ReadText("QX_M2M", "HOST", ""), "127.0.0.1:80x");
  EXPECT_EQ(kept.ReadText("QX_M2M", "GET_REQUEST_TIMEOUT", ""), "ten");
  EXPECT_EQ(kept.ReadText("QX_M2M-Client", "ReconnectTimeout", ""), "soon");

  // Corrected after the warning: saved without a second one.
  TModalScript correct;
  correct
      .On<TM2MSetupDlg>([&](TM2MSetupDlg& dialog) {
        enterUnusable(dialog);
        Click(dialog.OKBtn);
      })
      .AnswerMessageBox()
      .On<TM2MSetupDlg>([&](TM2MSetupDlg& dialog) {
        TypeOver(dialog.HOST, "127.0.0.1:8080");
        // An empty file name is accepted, unlike the name of a missing file.
        TypeOver(dialog.SSL_CRT, "");
        TypeOver(dialog.GET_REQUEST_TIMEOUT, "10");
        // Hexadecimal input counts as a number: $1E is 1 * 16 + 14 = 30, the value read back
        // below.
        TypeOver(dialog.ReconnectTimeout, "$1E");
        TypeOver(dialog.SENDER_SESSION_MAX, "4");
        EXPECT_TRUE(dialog.Problems().isEmpty());
        Click(dialog.OKBtn);
      })
      .AnswerMessageBox();  // a second warning, which must not come
  // RunSetup writes the starting content again, so nothing kept by the first run carries over.
  ASSERT_TRUE(RunSetup(content));
  EXPECT_EQ(correct.Texts.size(), 1);
  // The last scripted answer must be left over; a second warning would have used it up and made
  // Done() true.
  EXPECT_FALSE(correct.Done());
  TProjectSettings corrected(File());
  EXPECT_EQ(corrected.ReadText("QX_M2M", "HOST", ""), "127.0.0.1:8080");
  EXPECT_EQ(corrected.ReadNumber("QX_M2M-Client", "ReconnectTimeout", 0), 30);
  EXPECT_EQ(corrected.ReadText("QX_M2M", "SSL_KEY", ""), Dir.File("client.pem"));
}

// Through the window: the Setup command is there only while the client is closed, and what OK
// saves takes effect at the next Connect.
class SetupFromTheWindow : public TDesktopFixture {};

TEST_F(SetupFromTheWindow, OKTakesEffectAtTheNextConnect) {
  StartSimulator();
  WriteSettings();
  CreateWindow();
  TModalScript script;
  script.On<TM2MSetupDlg>([](TM2MSetupDlg& dialog) {
    TypeOver(dialog.ReceiverTimeout, "7");
    TypeOver(dialog.AUTH_CLIENT_ID, "APP1");
    Click(dialog.OKBtn);
  });
  // The script is in place before this click, and the dialog has been dealt with by the time it
  // returns.
  Click(Form().SetupButton);
  ASSERT_TRUE(script.Done());
  TProjectSettings saved(SettingsFile());
  EXPECT_EQ(saved.ReadText("QX_M2M-Client", "ReceiverTimeout", ""), "7");
  // The value the client reports before it has been opened; the saved 7 has not reached it.
  EXPECT_EQ(Dm().M2MClient.ReceiverTimeout(), 0xFFFFFFFFu);  // not before the next opening
  Connect();
  // The setting is in seconds and the client counts in milliseconds: 7 becomes 7000.
  EXPECT_EQ(Dm().M2MClient.ReceiverTimeout(), 7000u);
  EXPECT_FALSE(Form().SetupButton->isEnabled());
}
