// The main window driven as a user drives it: mouse clicks, typing and accelerators, against the
// gateway simulator where the window talks to a gateway.
#include "gui/MainWindow.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <array>
#include <filesystem>
#include <set>

#include "GuiSupport.h"
#include "app/core/MessageText.h"
#include "gui/Terminal.h"

using namespace gui_test;

namespace {

class MainWindow : public TDesktopFixture {
 protected:
  // The rows of the reports tab: identifier, recipient and status of each.
  std::vector<std::array<std::string, 3>> ReportRows() {
    const QAbstractItemModel* model = Form().ReportsView->model();
    std::vector<std::array<std::string, 3>> rows;
    for (int r = 0; r < model->rowCount(); ++r)
      rows.push_back({model->index(r, 0).data().toString().toStdString(),
                      model->index(r, 2).data().toString().toStdString(),
                      model->index(r, 3).data().toString().toStdString()});
    return rows;
  }
  bool AllReports(const std::string& status) {
    const auto rows = ReportRows();
    return !rows.empty() &&
           std::all_of(rows.begin(), rows.end(), [&](const auto& r) { return r[2] == status; });
  }
  // The commands the user can reach in the command column.
  bool CanReachTransmit() { return Form().Button3->isVisible(); }
  // The rows of the received tab, every cell but the time.
  std::vector<std::array<QString, 4>> ReceivedRows() {
    const QAbstractItemModel* model = Form().ReceivedView->model();
    std::vector<std::array<QString, 4>> rows;
    for (int r = 0; r < model->rowCount(); ++r)
      rows.push_back({model->index(r, 1).data().toString(), model->index(r, 2).data().toString(),
                      model->index(r, 3).data().toString(), model->index(r, 4).data().toString()});
    return rows;
  }
  // The row of the received tab whose text column starts so; -1 when there is none.
  int ReceivedRow(const QString& textStart) {
    const auto rows = ReceivedRows();
    for (size_t r = 0; r < rows.size(); ++r)
      if (rows[r][3].startsWith(textStart)) return static_cast<int>(r);
    return -1;
  }
  // A click on a row of a table, as the user selects it.
  static void ClickRow(QTableView* view, int row) {
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
  }
  // Polls with the Receive button until the received tab holds that many rows.
  bool ReceiveRows(int rows) {
    return PumpUntil([&] {
      Click(Form().Button2);
      return Form().ReceivedView->model()->rowCount() >= rows;
    });
  }
  // The copies sent so far as the status bar tells them ("copy n of N"), or -1.
  int CopiesShown() {
    const QString text = Form().TransmitStatus->text();
    return text.startsWith("copy ") ? text.section(' ', 1, 1).toInt() : -1;
  }
};

}  // namespace

TEST_F(MainWindow, CommandsFollowTheClientAcrossConnectAndDisconnect) {
  StartSimulator();
  WriteSettings();
  CreateWindow();
  EXPECT_EQ(Form().windowTitle(), "Quandor M2M client 1.00");
  EXPECT_FALSE(Form().Notebook1->isVisible());
  EXPECT_TRUE(Form().ConnectButton->isEnabled());
  EXPECT_TRUE(Form().SetupButton->isEnabled());
  EXPECT_FALSE(Form().DisconnectButton->isEnabled());

  // The accelerator of "&Connect".
  QTest::keyClick(&Form(), Qt::Key_C, Qt::AltModifier);
  ASSERT_TRUE(PumpUntil([&] { return Dm().M2MClient.Active(); }));
  EXPECT_TRUE(Form().Notebook1->isVisible());
  EXPECT_TRUE(CanReachTransmit());
  EXPECT_TRUE(Form().Button2->isEnabled());
  EXPECT_FALSE(Form().Button4->isEnabled());  // Ping: no state enables it
  EXPECT_FALSE(Form().StopButton->isEnabled());
  EXPECT_FALSE(Form().ConnectButton->isEnabled());
  EXPECT_FALSE(Form().SetupButton->isEnabled());
  EXPECT_TRUE(Form().DisconnectButton->isEnabled());
  EXPECT_TRUE(AppLogHas("Connected"));
  // The uptime timer writes the client's identifier.
  EXPECT_TRUE(PumpUntil([&] { return Form().StatusPanels[0]->text() == "APP1"; }, std::chrono::seconds(3)));

  // On the "Testing" tab the command column is empty even while connected; the reports go with
  // the commands of the SMS page.
  ClickTab(Form().TabSet1, 1);
  EXPECT_EQ(Form().Notebook2->currentWidget()->objectName(), "Testing");
  EXPECT_FALSE(CanReachTransmit());
  ClickTab(Form().TabSet1, 2);
  EXPECT_EQ(Form().Notebook2->currentWidget()->objectName(), "Reports");
  EXPECT_TRUE(CanReachTransmit());
  ClickTab(Form().TabSet1, 0);
  EXPECT_EQ(Form().Notebook2->currentWidget()->objectName(), "Default");

  Click(Form().DisconnectButton);
  EXPECT_FALSE(Dm().M2MClient.Active());
  EXPECT_FALSE(Form().Notebook1->isVisible());
  EXPECT_TRUE(Form().ConnectButton->isEnabled());
  EXPECT_TRUE(Form().SetupButton->isEnabled());
  EXPECT_FALSE(Form().DisconnectButton->isEnabled());
  EXPECT_EQ(AppLog().back(), "Disconnected");

  // A click anywhere on the status bar shows the version in panel 2.
  EXPECT_TRUE(Form().StatusPanels[2]->text().isEmpty());
  Click(Form().StatusBar);
  EXPECT_EQ(Form().StatusPanels[2]->text(), "Version 1.00, (c) Quandor");
}

TEST_F(MainWindow, ClosingTheWindowClosesTheClient) {
  StartSimulator();
  WriteSettings();
  CreateWindow();
  Connect();
  Form().close();
  EXPECT_FALSE(Dm().M2MClient.Active());
  EXPECT_EQ(AppLog().back(), "Disconnected");
}

TEST_F(MainWindow, AFailedConnectIsLoggedAndTheCommandsStayAsTheyWere) {
  WriteSettings("", "", {"SENDER_SESSION_MAX="});
  CreateWindow();
  Click(Form().ConnectButton);
  EXPECT_FALSE(Dm().M2MClient.Active());
  const auto log = AppLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "SENDER_SESSION_MAX parameter does not in range [1..Max])");
  EXPECT_EQ(log.back(), "Failed");
  EXPECT_TRUE(Form().ConnectButton->isEnabled());
  EXPECT_FALSE(Form().DisconnectButton->isEnabled());
  EXPECT_FALSE(Form().Notebook1->isVisible());
}

TEST_F(MainWindow, TextAndBinaryModesCoupleTheTwoFieldsWithinTheirLimits) {
  WriteSettings();
  CreateWindow();
  QLineEdit* text = Form().MsgEdit;
  QLineEdit* hex = Form().MsgHexEdit;
  EXPECT_EQ(Form().MessageLength->text(), "0");

  // Text mode: the characters are typed and their hexadecimal form follows; beyond one SMS the
  // text goes as Unicode parts, and the composer says so.
  Click(text);
  const QString typed = QString("0123456789").repeated(17);  // 170 characters
  Type(text, typed.left(160));
  EXPECT_EQ(Form().MessageLength->text(), "160");
  EXPECT_EQ(Form().MessageForm->text(), "text, 1 SMS");
  EXPECT_EQ(hex->text().toStdString(), TextToHex(typed.left(160).toStdString()));
  Type(text, typed.mid(160));
  EXPECT_EQ(text->text(), typed);
  EXPECT_EQ(Form().MessageForm->text(), "Unicode (UCS-2), 3 SMS");
  TypeOver(text, typed.left(160));
  EXPECT_TRUE(hex->isReadOnly());
  EXPECT_FALSE(Form().UDHI->isEnabled());
  EXPECT_TRUE(Form().DisplayImmediately->isEnabled());

  // Binary mode cuts the characters to 140 and the hexadecimal text to 280 digits.
  QTest::keyClick(&Form(), Qt::Key_I, Qt::AltModifier);  // "B&inary ..."
  ASSERT_TRUE(PumpUntil([&] { return Form().Binary->isChecked(); }));
  EXPECT_EQ(text->text(), typed.left(140));
  EXPECT_EQ(hex->text().size(), 280);
  EXPECT_EQ(Form().MessageLength->text(), "140");
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_FALSE(hex->isReadOnly());
  EXPECT_TRUE(Form().UDHI->isEnabled());
  EXPECT_FALSE(Form().DisplayImmediately->isEnabled());
  // The field that cannot be edited looks inactive: it takes its container's background.
  EXPECT_EQ(text->palette().color(QPalette::Base), text->palette().color(QPalette::Window));
  EXPECT_NE(hex->palette().color(QPalette::Base), hex->palette().color(QPalette::Window));

  // In binary mode the digits are typed and the octets shown.
  TypeOver(hex, "48656C6C6F");
  EXPECT_EQ(text->text(), "Hello");
  EXPECT_EQ(Form().MessageLength->text(), "5");
  EXPECT_EQ(Form().GetMessageData(), "Hello");
  Type(text, "typed into the inactive field");
  EXPECT_EQ(text->text(), "Hello");
  // A last single digit is one octet.
  Type(hex, "4");
  EXPECT_EQ(Form().GetMessageData(), std::string("Hello\x04"));
  EXPECT_EQ(Form().MessageLength->text(), "6");

  // Back in text mode the characters are edited again.
  Click(Form().Binary);
  ASSERT_FALSE(Form().Binary->isChecked());
  TypeOver(text, "Hi");
  EXPECT_EQ(hex->text(), "4869");
  EXPECT_EQ(Form().GetMessageData(), "Hi");
  TypeOver(text, typed);
  EXPECT_EQ(text->text().size(), 170);
}

TEST_F(MainWindow, KeyWordTurnsTypedLettersIntoUpperCaseAndTheSnapshotFollowsEveryChange) {
  WriteSettings();
  CreateWindow();
  ClickTab(Form().TabSet1, 1);
  EXPECT_FALSE(Form().KeyWord->isEnabled());
  EXPECT_FALSE(Form().ReplyText->isEnabled());
  Click(Form().AutoReply);
  ASSERT_TRUE(Form().KeyWord->isEnabled());
  ASSERT_TRUE(Form().ReplyText->isEnabled());
  Click(Form().KeyWord);
  Type(Form().KeyWord, "hello");
  QTest::keyClick(Form().KeyWord, Qt::Key_Home);
  Type(Form().KeyWord, "x");  // the cursor stays where the user typed
  EXPECT_EQ(Form().KeyWord->text(), "XHELLO");
  Click(Form().ReplyText);
  Type(Form().ReplyText, "Hi back");
  TAutoReplySettings snapshot = Form().AutoReplySnapshot();
  EXPECT_TRUE(snapshot.Enabled);
  EXPECT_EQ(snapshot.KeyWord, "XHELLO");
  EXPECT_EQ(snapshot.ReplyText, "Hi back");
  Click(Form().AutoReply);
  EXPECT_FALSE(Form().AutoReplySnapshot().Enabled);
}

TEST_F(MainWindow, TheAutoReplyAnswersWhatTheUserConfigured) {
  StartSimulator();
  WriteSettings();
  CreateWindow();
  ClickTab(Form().TabSet1, 1);
  Click(Form().AutoReply);
  Click(Form().KeyWord);
  Type(Form().KeyWord, "hello");
  Click(Form().ReplyText);
  Type(Form().ReplyText, "Hi back");
  ClickTab(Form().TabSet1, 0);
  Connect();
  const auto repliesTo4711 = [&] {
    size_t replies = 0;
    for (const json& s : AdminJson("/submits"))
      if (s["recipients"] == json::array({"4711"}) && s.value("text", "") == "Hi back") ++replies;
    return replies;
  };
  AdminPost("/mo", {{"msisdn", "4711"}, {"text", "hello"}});
  Click(Form().Button2);  // Receive: poll now
  ASSERT_TRUE(PumpUntil([&] { return repliesTo4711() == 1; }));

  // Switched off, the same message is logged and not answered.
  ClickTab(Form().TabSet1, 1);
  Click(Form().AutoReply);
  AdminPost("/mo", {{"msisdn", "4711"}, {"text", "hello"}});
  ClickTab(Form().TabSet1, 0);
  Click(Form().Button2);
  ASSERT_TRUE(PumpUntil([&] {
    size_t received = 0;
    for (const auto& line : AppLog()) received += line.rfind("Received: ", 0) == 0 ? 1 : 0;
    return received == 2;
  }));
  EXPECT_EQ(repliesTo4711(), 1u);
}

// Incoming texts in any script reach the application log (view and file) as they were sent, and
// the keyword the window shows upper-cased matches in any case.
TEST_F(MainWindow, IncomingTextInAnyScriptIsShownAndTheKeywordMatchesAsShown) {
  StartSimulator();
  TTempDir logs;
  WriteSettings("LogFile=" + logs.File("app.log"));
  CreateWindow();
  ClickTab(Form().TabSet1, 1);
  Click(Form().AutoReply);
  Click(Form().KeyWord);
  Type(Form().KeyWord, "\u00FCber");
  EXPECT_EQ(Form().KeyWord->text(), "\u00DCBER");
  Click(Form().ReplyText);
  Type(Form().ReplyText, "\u041F\u0440\u0438\u0432\u0435\u0442");
  ClickTab(Form().TabSet1, 0);
  Connect();
  AdminPost("/mo", {{"msisdn", "4711"}, {"text", "über"}});
  AdminPost("/mo", {{"msisdn", "4712"}, {"text", "Привет \xF0\x9F\x98\x80"}, {"dcs", 8}});
  Click(Form().Button2);
  ASSERT_TRUE(PumpUntil([&] { return AdminJson("/submits").size() == 1; }));
  const json reply = AdminJson("/submits").at(0);
  EXPECT_EQ(reply["recipients"], json::array({"4711"}));
  EXPECT_EQ(reply["text"], "Привет");
  EXPECT_EQ(reply["dcs"], 8);
  ASSERT_TRUE(PumpUntil([&] {
    const auto log = AppLog();
    return std::any_of(log.begin(), log.end(), [](const std::string& line) {
      return line.find("Text:\"Привет \xF0\x9F\x98\x80\"") != std::string::npos;
    });
  }));
  const auto log = AppLog();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("\"über\"") != std::string::npos;
  }));
  EXPECT_EQ(Count(log, "Auto-reply: \"Привет\""), 1u);
  const std::string file = ReadWholeFile(logs.File("app.log"));
  EXPECT_NE(file.find("Text:\"Привет \xF0\x9F\x98\x80\""), std::string::npos) << file;
  EXPECT_NE(file.find("Auto-reply: \"Привет\""), std::string::npos);
}

// A long text goes as parts from the window; their echo comes back as one message, and the Reports
// tab shows the message delivered once all its parts are.
TEST_F(MainWindow, ALongTextGoesInPartsAndItsEchoIsJoined) {
  StartSimulator();
  WriteSettings();
  CreateWindow();
  Connect();
  QString text;
  for (int i = 0; i < 30; ++i) text += QString::fromUtf8("Привет %1é!").arg(i % 10);  // 300 characters
  TypeOver(Form().MSISDN, "999");
  Form().MsgEdit->setText(text);
  EXPECT_EQ(Form().MessageForm->text(), "Unicode (UCS-2), 5 SMS");
  Choose(Form().ReportRequest, "all");
  Click(Form().Button3);
  ASSERT_TRUE(WaitTransmitted());
  EXPECT_EQ(AdminJson("/submits").size(), 5u);
  Click(Form().Button2);  // Receive: poll now
  const std::string joined = "Joined: OA:\"999\" Ref:";
  ASSERT_TRUE(PumpUntil([&] {
    const auto log = AppLog();
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& line) { return line.rfind(joined, 0) == 0; });
  }));
  const auto log = AppLog();
  const auto line =
      std::find_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(joined, 0) == 0; });
  EXPECT_NE(line->find(" Parts:5 \"" + text.toStdString() + "\""), std::string::npos) << *line;
  ClickTab(Form().TabSet1, 2);
  ASSERT_TRUE(PumpUntil([&] {
    QAbstractItemModel* model = Form().ReportsView->model();
    return model->rowCount() == 1 && model->index(0, 3).data().toString() == "delivered (5 parts)";
  }));
}

// What the composer's controls become in the submit the gateway receives.
TEST_F(MainWindow, TransmitSendsTheComposerAsTheGatewaySeesIt) {
  struct Case {
    const char* name;
    std::function<void(TM2MForm&)> compose;
    json expected;  // fields of the simulator's submit record
    std::string logged;
  };
  const Case cases[] = {
      {"text shown at once, with every option",
       [](TM2MForm& f) {
         TypeOver(f.MSISDN, "4711");
         TypeOver(f.Suffix, "12");
         TypeOver(f.MsgEdit, "Hi there");
         Click(f.DisplayImmediately);
         Click(f.RP);
         Choose(f.VP, "1hour");
         Choose(f.ReportRequest, "failures");
         TypeOver(f.Billing, "acct");
         TypeOver(f.PID, "7");
       },
       {{"recipients", {"4711"}},
        {"suffix", "12"},
        {"text", "Hi there"},
        {"dcs", 240},
        {"same_reply_path", true},
        {"validity_period", "1hour"},
        {"reports", "failures"},
        {"category", "acct"},
        {"pid", 7}},
       "Submit (1 x): \"4711\" \"Hi there\""},
      {"plain text: the header flag is off whatever its box says",
       [](TM2MForm& f) {
         TypeOver(f.MSISDN, "4711;4712");
         Click(f.Binary);
         Click(f.UDHI);
         Click(f.Binary);
         TypeOver(f.MsgEdit, "Gr\u00FC\u00DFe");
       },
       {{"recipients", {"4711", "4712"}}, {"text", "Gr\u00FC\u00DFe"}, {"dcs", 0}, {"reports", "none"}},
       "Submit (1 x): \"4711;4712\" \"Gr\u00FC\u00DFe\""},
      {"binary with a header",
       [](TM2MForm& f) {
         TypeOver(f.MSISDN, " 4711 ");
         Click(f.Binary);
         Click(f.UDHI);
         TypeOver(f.MsgHexEdit, "050003a702014142");
       },
       {{"recipients", {"4711"}}, {"udh", "050003A70201"}, {"hex", "4142"}, {"dcs", 245}},
       "Submit (1 x): \" 4711 \" \"050003A702014142\""},
      {"a text the code page cannot hold goes as Unicode, and the composer says so",
       [](TM2MForm& f) {
         TypeOver(f.MSISDN, "4711");
         TypeOver(f.MsgEdit, "caf\u00E9 \u20AC \u00FCber \u041F\u0440\u0438\u0432\u0435\u0442");
         EXPECT_EQ(f.MessageForm->text(), "Unicode (UCS-2), 1 SMS");
       },
       {{"recipients", {"4711"}}, {"text", "café € über Привет"}, {"dcs", 8}, {"udh", ""}},
       "Submit (1 x): \"4711\" \"café € über Привет\""},
      {"an emoji",
       [](TM2MForm& f) {
         TypeOver(f.MSISDN, "4711");
         f.MsgEdit->setText(QString::fromUtf8("ok \xF0\x9F\x98\x80"));  // pasted: no key types it
         EXPECT_EQ(f.MessageLength->text(), "5");                       // the emoji counts two
       },
       {{"text", "ok \xF0\x9F\x98\x80"}, {"dcs", 8}},
       "As Unicode (UCS-2), 5 characters, 1 SMS"},
      {"Unicode asked for a text the code page holds",
       [](TM2MForm& f) {
         TypeOver(f.MSISDN, "4711");
         TypeOver(f.MsgEdit, "plain");
         EXPECT_EQ(f.MessageForm->text(), "text, 1 SMS");
         Click(f.Unicode);
         EXPECT_EQ(f.MessageForm->text(), "Unicode (UCS-2), 1 SMS");
         EXPECT_EQ(f.MsgHexEdit->text(), "0070006C00610069006E");
       },
       {{"text", "plain"}, {"dcs", 8}, {"hex", "0070006C00610069006E"}},
       "Submit (1 x): \"4711\" \"plain\""},
  };
  StartSimulator();
  WriteSettings();
  size_t submits = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DestroyWindow();
    CreateWindow();
    Connect();
    c.compose(Form());
    Click(Form().Button3);
    ASSERT_TRUE(WaitTransmitted());
    const json all = AdminJson("/submits");
    ASSERT_EQ(all.size(), ++submits);
    const json& submit = all.back();
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(submit[key], value) << key;
    const auto log = AppLog();
    EXPECT_EQ(Count(log, c.logged), 1u);
    EXPECT_EQ(Count(log, "Id: \"" + submit["from_id"].get<std::string>() + "\""), 1u);
    EXPECT_EQ(Form().TransmitStatus->text(), "1 of 1 copies sent");
  }
}

TEST_F(MainWindow, RecipientsThatAreNotPhoneNumbersAreRefusedWithoutLoggingOrSending) {
  struct Case {
    const char* typed;
    QString message;
  };
  const Case cases[] = {
      {"   ", "Phone number is empty\n"},
      {" ; ;", "Phone number is empty\n"},
      // The rule of m2m-cli's --to: digits with an optional leading "+", several separated by ";".
      {"abc,4711",
       "\"abc,4711\" is not a phone number (digits, a leading + allowed; several separated by \";\")\n"},
      {"4711; 12a",
       "\"12a\" is not a phone number (digits, a leading + allowed; several separated by \";\")\n"},
  };
  StartSimulator();
  WriteSettings();
  CreateWindow();
  Connect();
  TypeOver(Form().MsgEdit, "Hello");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TypeOver(Form().MSISDN, c.typed);
    const auto before = AppLog();
    TModalScript script;
    script.AnswerMessageBox();
    Click(Form().Button3);
    ASSERT_TRUE(PumpUntil([&] { return script.Done(); }));
    EXPECT_EQ(script.Texts, QStringList{c.message});
    EXPECT_EQ(AppLog(), before);
    EXPECT_TRUE(AdminJson("/submits").empty());
    EXPECT_TRUE(Form().Button3->isEnabled());
  }
}

TEST_F(MainWindow, MassTransmitSendsCopiesWhoseReportsReachTheReportsTab) {
  StartSimulator();
  // No polling of its own: the reports wait at the gateway until the user asks for them.
  WriteSettings("", "MSISDN=4711\nMessage=48656C6C6F");
  CreateWindow();
  Connect();
  Choose(Form().ReportRequest, "all");
  TypeOver(Form().MassNumber, "3");
  Click(Form().Button3);
  ASSERT_TRUE(WaitTransmitted());
  EXPECT_EQ(Form().TransmitStatus->text(), "3 of 3 copies sent");

  const json submits = AdminJson("/submits");
  ASSERT_EQ(submits.size(), 3u);
  std::vector<std::string> ids;
  for (const json& s : submits) ids.push_back(s["from_id"]);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
  // One submit line, then the three identifiers in the order they went out.
  const auto log = AppLog();
  const auto submitLine = std::find(log.begin(), log.end(), "Submit (3 x): \"4711\" \"Hello\"");
  ASSERT_NE(submitLine, log.end());
  ASSERT_GE(log.end() - submitLine, 4);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(submitLine[static_cast<long>(i) + 1], "Id: \"" + ids[i] + "\"");

  // One row per copy, sent; the reports arrive when the user polls.
  ClickTab(Form().TabSet1, 2);
  EXPECT_EQ(Form().ReportCounts->text(), "Delivered: 0    Failed: 0    Pending: 3");
  auto rows = ReportRows();
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i][0], ids[i]);
    EXPECT_EQ(rows[i][1], "4711");
    EXPECT_EQ(rows[i][2], "sent");
  }
  ASSERT_TRUE(PumpUntil([&] {
    Click(Form().Button2);
    return AllReports("delivered");
  }));
  EXPECT_EQ(ReportRows().size(), 3u);
  EXPECT_EQ(Form().ReportCounts->text(), "Delivered: 3    Failed: 0    Pending: 0");
}

TEST_F(MainWindow, StopEndsAMassSendAfterTheCopyInProgress) {
  StartSimulator();
  WriteSettings("LogFile=" + Dir.File("app.log"), "MSISDN=4711\nMessage=48656C6C6F\nMass=999");
  // Every submit takes the gateway 20 ms.
  AdminPost("/faults", {{"mapping", "receiver"}, {"count", 1000}, {"delay_ms", 20}});
  CreateWindow();
  Connect();
  Click(Form().Button3);
  // The window stays usable while the copies go out.
  ASSERT_TRUE(PumpUntil([&] { return CopiesShown() >= 5; }));
  EXPECT_TRUE(Form().TransmitStatus->text().endsWith(" of 999"));
  EXPECT_FALSE(Form().Button3->isEnabled());
  EXPECT_TRUE(Form().StopButton->isEnabled());
  TypeOver(Form().Suffix, "77");
  EXPECT_EQ(Form().Suffix->text(), "77");

  Click(Form().StopButton);
  ASSERT_TRUE(WaitTransmitted());
  const QString status = Form().TransmitStatus->text();
  ASSERT_TRUE(status.startsWith("stopped after ")) << status.toStdString();
  const int sent = status.section(' ', 2, 2).toInt();
  EXPECT_GE(sent, 5);
  EXPECT_LT(sent, 999);
  // The copies sent stay sent and logged; no more follow.
  QTest::qWait(300);
  const json submits = AdminJson("/submits");
  EXPECT_EQ(submits.size(), static_cast<size_t>(sent));
  const std::string log = ReadWholeFile(Dir.File("app.log"));
  size_t ids = 0;
  for (size_t at = log.find(")Id: \""); at != std::string::npos; at = log.find(")Id: \"", at + 1)) ++ids;
  EXPECT_EQ(ids, static_cast<size_t>(sent));
  for (const json& s : submits)
    EXPECT_NE(log.find("Id: \"" + s["from_id"].get<std::string>() + "\""), std::string::npos);
  EXPECT_NE(log.find("Transmit stopped after " + std::to_string(sent) + " of 999 copies"), std::string::npos);
  EXPECT_TRUE(Form().Button3->isEnabled());
  EXPECT_FALSE(Form().StopButton->isEnabled());
}

// Save writes every key in its order and form; a restart on the saved file shows it all again.
TEST_F(MainWindow, SaveKeepsTheComposerAcrossARestart) {
  struct Case {
    const char* name;
    std::function<void(TM2MForm&)> compose;
    std::vector<std::string> saved;  // the section's lines
    std::function<void(TM2MForm&)> check;
  };
  const Case cases[] = {
      {"text mode",
       [](TM2MForm& f) {
         TypeOver(f.MSISDN, "4711;4712");
         TypeOver(f.Suffix, "12");
         Click(f.RP);
         Click(f.DisplayImmediately);
         TypeOver(f.MsgEdit, "Gr\u00FC\u00DFe");
         Choose(f.ReportRequest, "init");
         Choose(f.VP, "15min");
         TypeOver(f.Billing, "acct");
         TypeOver(f.PID, "200");
         ClickTab(f.TabSet1, 1);
         Click(f.AutoReply);
         TypeOver(f.KeyWord, "ping");
         TypeOver(f.ReplyText, "pong");
         ClickTab(f.TabSet1, 0);
         TypeOver(f.MassNumber, "7");
       },
       {"MSISDN=4711;4712", "Suffix=12", "Binary=0", "UDHI=0", "RP=1", "DisplayImmediately=1", "Unicode=0",
        "Message=4772FCDF65", "ReportRequest=2", "VP.Hours=3", "Billing=acct", "PID=200",
        "AutoReply.Enebled=1", "AutoReply.KeyWord=PING", "AutoReply.ReplyText=pong", "Mass=7"},
       [](TM2MForm& f) {
         EXPECT_EQ(f.MSISDN->text(), "4711;4712");
         EXPECT_EQ(f.Suffix->text(), "12");
         EXPECT_FALSE(f.Binary->isChecked());
         EXPECT_TRUE(f.RP->isChecked());
         EXPECT_TRUE(f.DisplayImmediately->isChecked());
         EXPECT_EQ(f.MsgEdit->text(), "Gr\u00FC\u00DFe");
         EXPECT_EQ(f.MsgHexEdit->text(), "4772FCDF65");
         EXPECT_EQ(f.MessageLength->text(), "5");
         EXPECT_EQ(f.ReportRequest->currentText(), "init");
         EXPECT_EQ(f.VP->currentText(), "15min");
         EXPECT_EQ(f.Billing->text(), "acct");
         EXPECT_EQ(f.PID->value(), 200);
         EXPECT_TRUE(f.AutoReply->isChecked());
         EXPECT_TRUE(f.KeyWord->isEnabled());
         EXPECT_EQ(f.KeyWord->text(), "PING");
         EXPECT_EQ(f.ReplyText->text(), "pong");
         EXPECT_EQ(f.MassNumber->value(), 7);
         const TAutoReplySettings snapshot = f.AutoReplySnapshot();
         EXPECT_TRUE(snapshot.Enabled);
         EXPECT_EQ(snapshot.KeyWord, "PING");
       }},
      {"a text the code page cannot hold goes as Unicode and comes back whole",
       [](TM2MForm& f) {
         TypeOver(f.MSISDN, "999");
         TypeOver(f.MsgEdit, "При €");  // Cyrillic and the euro sign
       },
       {"MSISDN=999", "Suffix=", "Binary=0", "UDHI=0", "RP=0", "DisplayImmediately=0", "Unicode=0",
        "Message=3F3F3F2080", "Message.UTF8=D09FD180D0B820E282AC", "ReportRequest=0", "VP.Hours=0",
        "Billing=", "PID=0", "AutoReply.Enebled=0", "AutoReply.KeyWord=", "AutoReply.ReplyText=", "Mass=1"},
       [](TM2MForm& f) {
         EXPECT_EQ(f.MsgEdit->text(), "При €");
         EXPECT_EQ(f.MessageForm->text(), "Unicode (UCS-2), 1 SMS");
         EXPECT_EQ(f.MsgHexEdit->text(), "041F04400438002020AC");  // the UCS-2 octets that go
         EXPECT_EQ(f.GetMessageData(), std::string("\x04\x1F\x04\x40\x04\x38\x00\x20\x20\xAC", 10));
       }},
      {"binary mode with an odd number of digits",
       [](TM2MForm& f) {
         TypeOver(f.MSISDN, "999");
         Click(f.Binary);
         Click(f.UDHI);
         TypeOver(f.MsgHexEdit, "48656C6C6F4");
       },
       {"MSISDN=999", "Suffix=", "Binary=1", "UDHI=1", "RP=0", "DisplayImmediately=0", "Unicode=0",
        "Message=48656C6C6F4", "ReportRequest=0", "VP.Hours=0", "Billing=", "PID=0", "AutoReply.Enebled=0",
        "AutoReply.KeyWord=", "AutoReply.ReplyText=", "Mass=1"},
       [](TM2MForm& f) {
         EXPECT_TRUE(f.Binary->isChecked());
         EXPECT_TRUE(f.UDHI->isChecked());
         EXPECT_TRUE(f.UDHI->isEnabled());
         EXPECT_FALSE(f.MsgHexEdit->isReadOnly());
         EXPECT_EQ(f.MsgHexEdit->text(), "48656C6C6F4");
         EXPECT_EQ(f.GetMessageData(), std::string("Hello\x04"));  // the last digit alone is the last octet
         EXPECT_EQ(f.MessageLength->text(), "6");
         EXPECT_FALSE(f.KeyWord->isEnabled());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettings();
    CreateWindow();
    c.compose(Form());
    Click(Form().Button1);
    TProjectSettings reloaded(SettingsFile());
    std::vector<std::string> lines;
    reloaded.ReadSectionLines("M2M-Save", lines);
    EXPECT_EQ(lines, c.saved);
    DestroyWindow();
    CreateWindow();
    c.check(Form());
    DestroyWindow();
  }
}

TEST_F(MainWindow, StoredValuesOutsideTheControlsLimits) {
  WriteSettings("", "ReportRequest=9\nVP.Hours=-1\nPID=300\nMass=0");
  CreateWindow();
  // A list index outside the list leaves the list without a selection.
  EXPECT_EQ(Form().ReportRequest->currentIndex(), -1);
  EXPECT_EQ(Form().VP->currentIndex(), -1);
  // The counts are shown within their limits.
  EXPECT_EQ(Form().PID->value(), 255);
  EXPECT_EQ(Form().MassNumber->value(), 1);
  const TComposerInput input = Form().ComposerInput();
  EXPECT_EQ(input.ReportRequest, 0);
  EXPECT_EQ(input.ValidityPeriod, 0);
}

// What arrives during the connection is listed on the "Received" tab with its fields; the pane
// shows the selected row's whole text, and Reply addresses the originator.
TEST_F(MainWindow, WhatArrivesIsListedWithItsFieldsAndReplyAddressesTheOriginator) {
  StartSimulator();
  WriteSettings();
  CreateWindow();
  Connect();
  const QString longText = "Gr\u00FC\u00DFe, \"Freunde\": " + QString("0123456789").repeated(13);
  AdminPost("/mo", {{"msisdn", "4711"}, {"text", longText.toStdString()}});
  AdminPost("/mo", {{"msisdn", "4712"}, {"hex", "0102FF"}, {"dcs", 245}});
  AdminPost("/report",
            {{"msisdn", "4713"}, {"status", "undeliverable"}, {"to_ref", "APP1:x"}, {"text", "no route"}});
  ASSERT_TRUE(ReceiveRows(3));
  ClickTab(Form().TabSet1, TM2MForm::pgReceived);
  ASSERT_EQ(Form().Notebook2->currentWidget()->objectName(), "Received");
  const int text = ReceivedRow("Gr"), data = ReceivedRow("0102"), report = ReceivedRow("undeliverable");
  ASSERT_TRUE(text >= 0 && data >= 0 && report >= 0);
  const auto rows = ReceivedRows();
  using Row = std::array<QString, 4>;
  EXPECT_EQ(rows[static_cast<size_t>(text)], (Row{"4711", "1234", "text ($00)", longText}));
  EXPECT_EQ(rows[static_cast<size_t>(data)], (Row{"4712", "1234", "8-bit ($F5)", "0102FF"}));
  EXPECT_EQ(rows[static_cast<size_t>(report)],
            (Row{"", "4713", "status report", "undeliverable: no route (APP1:x)"}));

  // A report cannot be answered; a message can.
  ClickRow(Form().ReceivedView, report);
  EXPECT_EQ(Form().ReceivedText->toPlainText(), "undeliverable: no route (APP1:x)");
  EXPECT_FALSE(Form().ReplyButton->isEnabled());
  ClickRow(Form().ReceivedView, text);
  EXPECT_EQ(Form().ReceivedText->toPlainText(), longText);
  ASSERT_TRUE(Form().ReplyButton->isEnabled());
  TypeOver(Form().MSISDN, "999");
  QTest::keyClick(&Form(), Qt::Key_P, Qt::AltModifier);  // "Re&ply"
  ASSERT_TRUE(PumpUntil([&] { return Form().MSISDN->text() == "4711"; }));
  EXPECT_EQ(Form().TabSet1->currentIndex(), TM2MForm::pgSMS);
  EXPECT_EQ(QApplication::focusWidget(), Form().MsgEdit);

  // The application log's "Received:" line is wider than the view: its end is out of sight until
  // the horizontal scroll bar brings it in, and the next line does not take it away again.
  AppLog();  // once the view shows everything
  QTextBlock line = Form().Log1->document()->begin();
  while (line.isValid() && !line.text().contains(longText)) line = line.next();
  ASSERT_TRUE(line.isValid());
  QTextCursor end(line);
  end.movePosition(QTextCursor::EndOfBlock);
  const int viewWidth = Form().Log1->viewport()->width();
  EXPECT_GT(Form().Log1->cursorRect(end).x(), viewWidth);
  QScrollBar* across = Form().Log1->horizontalScrollBar();
  ASSERT_TRUE(across->isVisible());
  across->triggerAction(QAbstractSlider::SliderToMaximum);
  const int column = across->value();
  EXPECT_GT(column, 0);
  EXPECT_GE(Form().Log1->cursorRect(end).x(), 0);
  EXPECT_LE(Form().Log1->cursorRect(end).x(), viewWidth);
  AdminPost("/mo", {{"msisdn", "4714"}, {"text", "one more"}});
  ASSERT_TRUE(ReceiveRows(4));
  ASSERT_TRUE(PumpUntil([&] { return !Form().Log1->HasPendingText(); }));
  EXPECT_EQ(across->value(), column);

  // A new connection lists what the store holds, the rows of the connection before once each.
  Click(Form().DisconnectButton);
  Connect();
  ASSERT_TRUE(PumpUntil([&] { return !Form().HistoryLoading(); }));
  EXPECT_EQ(Form().ReceivedView->model()->rowCount(), 4);
  EXPECT_EQ(Form().ReceivedHistoryNote->text(), "4 rows from the store");
}

// Without a store the pages show the connection's rows only, as they always did.
TEST_F(MainWindow, WithoutAStoreANewConnectionStartsEmptyPages) {
  StartSimulator();
  WriteSettings("MessageStore=NUL", "MSISDN=4711\nMessage=4869");
  CreateWindow();
  ClickTab(Form().TabSet1, TM2MForm::pgReceived);
  EXPECT_FALSE(Form().ReceivedSearch->isVisible());
  EXPECT_FALSE(Form().HistoryLoading());
  Connect();
  Click(Form().Button3);
  ASSERT_TRUE(WaitTransmitted());
  AdminPost("/mo", {{"msisdn", "4711"}, {"text", "one"}});
  ASSERT_TRUE(ReceiveRows(1));
  EXPECT_EQ(ReportRows().size(), 1u);
  Click(Form().DisconnectButton);
  Connect();
  EXPECT_EQ(Form().ReceivedView->model()->rowCount(), 0);
  EXPECT_EQ(ReportRows().size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(Dir.File("m2m-client.db")));
}

// The pages show what earlier runs received and sent, the copies with their last state, before
// any connection; a search and the row count read the store anew, and what arrives live follows
// without repeating a stored row.
TEST_F(MainWindow, ThePagesShowTheStoresRowsOfEarlierRunsWithASearchAndALimit) {
  StartSimulator();
  WriteSettings("", "MSISDN=4711;4712\nMessage=48656C6C6F");
  CreateWindow();
  Connect();
  Choose(Form().ReportRequest, "all");
  Click(Form().Button3);
  ASSERT_TRUE(WaitTransmitted());
  AdminPost("/mo", {{"msisdn", "4713"}, {"hex", "041F044004380432043504420020002B"}, {"dcs", 8}});  // "Привет +"
  AdminPost("/mo", {{"msisdn", "4714"}, {"text", "100% fine"}});
  ASSERT_TRUE(PumpUntil([&] {
    Click(Form().Button2);
    return AllReports("delivered") && ReceivedRow("100%") >= 0;
  }));
  const auto reportsBefore = ReportRows();
  ASSERT_EQ(reportsBefore.size(), 2u);
  DestroyWindow();

  CreateWindow();
  ASSERT_TRUE(PumpUntil([&] { return !Form().HistoryLoading(); }));
  ClickTab(Form().TabSet1, TM2MForm::pgReports);
  EXPECT_EQ(ReportRows(), reportsBefore);
  EXPECT_EQ(Form().ReportCounts->text(), "Delivered: 2    Failed: 0    Pending: 0");
  ClickTab(Form().TabSet1, TM2MForm::pgReceived);
  EXPECT_TRUE(Form().ReceivedSearch->isVisible());
  const int stored = Form().ReceivedView->model()->rowCount();
  const int ucs2 = ReceivedRow("Привет +");
  ASSERT_GE(ucs2, 0);
  EXPECT_EQ(ReceivedRows()[static_cast<size_t>(ucs2)][0], "4713");
  EXPECT_GE(ReceivedRow("delivered"), 0);  // the reports, as received

  // The search's characters are plain text, "%" and "+" too.
  for (const QString& search : {QString("%"), QString("+"), QString("4714")}) {
    SCOPED_TRACE(search.toStdString());
    TypeOver(Form().ReceivedSearch, search);
    ASSERT_TRUE(PumpUntil([&] { return !Form().HistoryLoading() && Form().ReceivedView->model()->rowCount() == 1; }));
    EXPECT_EQ(ReceivedRows()[0][0], QString(search == "+" ? "4713" : "4714"));
  }
  TypeOver(Form().ReportsSearch, "4712");
  ASSERT_TRUE(PumpUntil([&] { return !Form().HistoryLoading() && ReportRows().size() == 1; }));
  EXPECT_EQ(ReportRows()[0][1], "4712");

  // The newest row only; then all again, and a new connection adds what arrives once.
  Form().ReceivedSearch->clear();
  Form().ReceivedLimit->setValue(1);
  ASSERT_TRUE(PumpUntil([&] { return !Form().HistoryLoading() && Form().ReceivedView->model()->rowCount() == 1; }));
  Form().ReceivedLimit->setValue(500);
  ASSERT_TRUE(PumpUntil([&] { return !Form().HistoryLoading() && Form().ReceivedView->model()->rowCount() == stored; }));
  Connect();
  AdminPost("/mo", {{"msisdn", "4715"}, {"text", "live"}});
  ASSERT_TRUE(ReceiveRows(stored + 1));
  ASSERT_TRUE(PumpUntil([&] { return !Form().HistoryLoading(); }));
  EXPECT_EQ(Form().ReceivedView->model()->rowCount(), stored + 1);
  EXPECT_EQ(ReceivedRow("live"), stored);

  // A search holds for what arrives live too.
  TypeOver(Form().ReceivedSearch, "4716");
  ASSERT_TRUE(PumpUntil([&] { return !Form().HistoryLoading(); }));
  EXPECT_EQ(Form().ReceivedView->model()->rowCount(), 0);
  AdminPost("/mo", {{"msisdn", "4716"}, {"text", "found"}});
  AdminPost("/mo", {{"msisdn", "4717"}, {"text", "not found"}});
  ASSERT_TRUE(PumpUntil([&] {
    Click(Form().Button2);
    const auto log = AppLog();
    return std::any_of(log.begin(), log.end(), [](const std::string& line) {
      return line.find("OA:\"4717\"") != std::string::npos;
    });
  }));
  ASSERT_TRUE(PumpUntil([&] { return Form().ReceivedView->model()->rowCount() >= 1; }));
  QTest::qWait(200);  // the row of 4717 follows its log line
  EXPECT_EQ(ReceivedRows(), (std::vector<std::array<QString, 4>>{{"4716", "1234", "text ($00)", "found"}}));
}

// The tables as CSV: the selected rows to the clipboard, the whole table to a file.
TEST_F(MainWindow, ReceivedAndReportRowsAreCopiedAndSavedAsCsv) {
  StartSimulator();
  WriteSettings("", "MSISDN=4711\nMessage=4869");  // no reports: the copy stays "sent"
  CreateWindow();
  Connect();
  AdminPost("/mo", {{"msisdn", "4711"}, {"text", "Hi, \"you\""}});
  AdminPost("/mo", {{"msisdn", "4712"}, {"text", "second"}});
  ASSERT_TRUE(ReceiveRows(2));
  ClickTab(Form().TabSet1, TM2MForm::pgReceived);
  const QAbstractItemModel* model = Form().ReceivedView->model();
  const int first = ReceivedRow("Hi");
  ASSERT_GE(first, 0);
  const QString time = model->index(first, 0).data().toString();
  const QString header = "Time,Originator,Recipient,Coding,Text\r\n";
  const QString firstLine = time + ",4711,1234,text ($00),\"Hi, \"\"you\"\"\"\r\n";

  ClickRow(Form().ReceivedView, first);
  Click(Form().ReceivedCopy);
  EXPECT_EQ(QApplication::clipboard()->text(), header + firstLine);

  const QString file = QString::fromStdString(Dir.File("received.csv"));
  TModalScript script;
  script.On<QFileDialog>([&](QFileDialog& dialog) {
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    TypeOver(name, file);
    QTest::keyClick(name, Qt::Key_Return);
  });
  Click(Form().ReceivedSave);
  ASSERT_TRUE(PumpUntil([&] { return script.Done(); }));
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(saved.readAll()).split("\r\n");
  ASSERT_EQ(lines.size(), 4);  // header, two rows, and nothing after the last line end
  EXPECT_EQ(lines[0] + "\r\n", header);
  EXPECT_EQ(lines[1 + first] + "\r\n", firstLine);
  EXPECT_EQ(lines[2 - first], model->index(1 - first, 0).data().toString() + ",4712,1234,text ($00),second");
  EXPECT_TRUE(lines[3].isEmpty());

  // With nothing selected, Copy takes the whole reports table.
  Click(Form().Button3);
  ASSERT_TRUE(WaitTransmitted());
  ClickTab(Form().TabSet1, TM2MForm::pgReports);
  const QString id = Form().ReportsView->model()->index(0, 0).data().toString();
  const QString sent = Form().ReportsView->model()->index(0, 1).data().toString();
  Click(Form().ReportsCopy);
  EXPECT_EQ(QApplication::clipboard()->text(),
            "Id,Time,Recipient,Status\r\n" + id + "," + sent + ",4711,sent\r\n");
}

// Input is checked where it is typed: the hexadecimal field takes hexadecimal digits only and
// says when one lacks its pair; an odd count and a bad number are refused at Transmit.
TEST_F(MainWindow, TheHexadecimalFieldTakesDigitsOnlyAndAnOddCountIsNotSent) {
  StartSimulator();
  WriteSettings();
  CreateWindow();
  Connect();
  TypeOver(Form().MSISDN, "abc,4711");
  EXPECT_EQ(Form().MSISDN->toolTip(),
            "\"abc,4711\" is not a phone number (digits, a leading + allowed; several separated by \";\")");
  TypeOver(Form().MSISDN, "4711;+4712");
  EXPECT_EQ(Form().MSISDN->toolTip(), "Recipients: one number, or several separated by \";\"");

  Click(Form().Binary);
  TypeOver(Form().MsgHexEdit, "hello world");
  EXPECT_EQ(Form().MsgHexEdit->text(), "ed");  // the letters that are digits
  TypeOver(Form().MsgHexEdit, "4g1");
  EXPECT_EQ(Form().MsgHexEdit->text(), "41");
  EXPECT_FALSE(Form().HexNotice->isVisible());
  Type(Form().MsgHexEdit, "4");
  EXPECT_TRUE(Form().HexNotice->isVisible());
  const auto before = AppLog();
  TModalScript script;
  script.AnswerMessageBox();
  Click(Form().Button3);
  ASSERT_TRUE(PumpUntil([&] { return script.Done(); }));
  EXPECT_EQ(
      script.Texts,
      QStringList{"The hexadecimal message has an odd number of digits (3): two digits make one octet\n"});
  EXPECT_EQ(AppLog(), before);
  EXPECT_TRUE(AdminJson("/submits").empty());
  // In text mode the hexadecimal field follows the characters and has nothing to say.
  Click(Form().Binary);
  EXPECT_FALSE(Form().HexNotice->isVisible());
}

// At its minimum size the window cuts no caption: every label, button and tab is at least as
// wide and as high as its text asks, on every page.
TEST_F(MainWindow, AtItsMinimumSizeNoCaptionIsCut) {
  StartSimulator();
  WriteSettings();
  CreateWindow();
  Connect();  // the commands of the SMS page show
  Form().resize(1, 1);
  ASSERT_TRUE(PumpUntil([&] { return Form().size() == Form().minimumSize(); }));
  for (int page = 0; page < Form().TabSet1->count(); ++page) {
    ClickTab(Form().TabSet1, page);
    QApplication::processEvents();
    for (QWidget* widget : Form().findChildren<QWidget*>()) {
      if (!widget->isVisible() || (!qobject_cast<QLabel*>(widget) && !qobject_cast<QAbstractButton*>(widget)))
        continue;
      SCOPED_TRACE(widget->objectName().toStdString() + " on page " + std::to_string(page));
      const QSize needed =
          widget->minimumSizeHint().expandedTo(qobject_cast<QLabel*>(widget) ? widget->sizeHint() : QSize());
      EXPECT_GE(widget->width(), needed.width());
      EXPECT_GE(widget->height(), needed.height());
    }
    // Room for every tab at the width its caption asks.
    EXPECT_GE(Form().TabSet1->width(), Form().TabSet1->sizeHint().width());
  }
  EXPECT_LE(Form().minimumWidth(), 1024);
  EXPECT_LE(Form().minimumHeight(), 768);
}

// The window's size and the splitter positions are kept in a section of their own and come back
// at the next start.
TEST_F(MainWindow, GeometryAndSplittersSurviveARestart) {
  WriteSettings();
  CreateWindow();
  Form().resize(1100, 850);
  Form().move(30, 40);
  ASSERT_TRUE(PumpUntil([&] { return Form().size() == QSize(1100, 850) && Form().pos() == QPoint(30, 40); }));
  const auto sizes = [](QSplitter* splitter, int first) {
    const QList<int> now = splitter->sizes();
    return QList<int>{first, now[0] + now[1] - first};
  };
  Form().Splitter2->setSizes(sizes(Form().Splitter2, 400));
  Form().Splitter1->setSizes(sizes(Form().Splitter1, 150));
  const QList<int> logs = Form().Splitter1->sizes(), panes = Form().Splitter2->sizes();
  // Closing writes the section; the program saves the file when it ends.
  Form().close();
  Settings->Save();
  std::vector<std::string> lines;
  TProjectSettings(SettingsFile()).ReadSectionLines("M2M-Window", lines);
  EXPECT_EQ(Count(lines, "Width=1100"), 1u);
  EXPECT_EQ(Count(lines, "Height=850"), 1u);
  EXPECT_EQ(Count(lines, "Splitter2=400," + std::to_string(panes[1])), 1u);
  DestroyWindow();
  CreateWindow();
  EXPECT_EQ(Form().size(), QSize(1100, 850));
  EXPECT_EQ(Form().pos(), QPoint(30, 40));
  EXPECT_EQ(Form().Splitter2->sizes(), panes);
  EXPECT_EQ(Form().Splitter1->sizes(), logs);
}

// An error that escapes an event handler reaches the error display, and the program goes on.
TEST(Application, AnErrorEscapingAHandlerIsShownInAMessageBox) {
  struct TThrowing : QObject {
    bool event(QEvent* e) override {
      if (e->type() == QEvent::User) throw std::runtime_error("handler failed");
      return QObject::event(e);
    }
  } object;
  TModalScript script;
  script.AnswerMessageBox();
  QEvent event(QEvent::User);
  QCoreApplication::sendEvent(&object, &event);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(script.Texts, QStringList{"handler failed\n"});
  ASSERT_NE(dynamic_cast<TM2MApplication*>(QCoreApplication::instance()), nullptr);
}
