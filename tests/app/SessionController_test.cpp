// The session controller against the gateway simulator: settings transfer, the connection's
// lines, link supervision and reconnection, incoming messages and the auto-reply, reports.
#include <algorithm>
#include <set>

#include "ControllerSupport.h"
#include "components/CodePage.h"
#include "components/Convert.h"
#include "fixtures/ErrorText.h"
#include "message/SmsJoin.h"
#include "message/SmsText.h"

using namespace controller_test;

namespace {

class Controller : public TControllerFixture {
 protected:
  // The application log's lines that are one of these, in their order.
  std::vector<std::string> LinesAmong(const std::vector<std::string>& wanted) const {
    std::vector<std::string> lines;
    for (const auto& line : AppView.Lines())
      if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) lines.push_back(line);
    return lines;
  }
  size_t Pings() {
    size_t pings = 0;
    for (const json& r : AdminJson("/requests"))
      if (r["kind"] == "ping:action") ++pings;
    return pings;
  }
};

}  // namespace

TEST_F(Controller, SettingsReachTheClientAndTheLoggersBeforeEveryOpening) {
  StartSimulator();
  WriteSettings(
      "ReceiverTimeout=7\nLogFile=" + Dir.File("app.log") + "\nHttpLogFile=" + Dir.File("http%d.log") +
      "\nLogFile.MaxSize=5000\nLogFile.RotateCount=65539\nInquireLinkTimeout=0\nReconnectTimeout=9");
  TM2MDM& dm = CreateController();
  ASSERT_TRUE(dm.Connect());
  EXPECT_EQ(dm.M2MClient.ReceiverTimeout(), 7000u);
  EXPECT_EQ(dm.M2MClient.Param("AUTH_CLIENT_ID"), "APP1");
  EXPECT_EQ(dm.Logger.LogFile(), Dir.File("app.log"));
  EXPECT_EQ(dm.HTTPLogger.LogFile(), Dir.File("http%d.log"));
  for (TFileLogger* logger : {&dm.Logger, &dm.HTTPLogger}) {
    EXPECT_EQ(logger->MaxFileSize, 5000);
    EXPECT_EQ(logger->RotateCount, 3);  // its low 16 bits
  }
  EXPECT_EQ(dm.Supervisor().ReconnectSeconds, 9);
  EXPECT_EQ(dm.Supervisor().InquireLinkSeconds, 0);
  EXPECT_GE(FrontEnd.ButtonUpdates, 1);
  dm.Disconnect();
  EXPECT_EQ(LinesAmong({"Connecting to M2M " + Simulator().GatewayHost(), "Connected", "Disconnected"}),
            (std::vector<std::string>{"Connecting to M2M " + Simulator().GatewayHost(), "Connected",
                                      "Disconnected"}));
  // Both logs reached their files; the client log carries the statistics of the sessions.
  EXPECT_NE(ReadWholeFile(Dir.File("app.log")).find("Connected"), std::string::npos);
  EXPECT_NE(ReadWholeFile(Dir.File("http0.log")).find("HTTP_GET_1: FiredCount:"), std::string::npos);

  // Edited settings take effect at the next opening; 0 means no limit, an absent key 15 s.
  Settings->WriteText("QX_M2M-Client", "ReceiverTimeout", "0");
  ASSERT_TRUE(dm.Connect());
  EXPECT_EQ(dm.M2MClient.ReceiverTimeout(), 0xFFFFFFFFu);
  dm.Disconnect();
  WriteSettings("");
  TM2MDM fresh(*Settings);
  fresh.Connect();
  EXPECT_EQ(fresh.M2MClient.ReceiverTimeout(), 15000u);
}

TEST_F(Controller, AFailedOpeningIsLoggedAndLeavesTheClientClosed) {
  StartSimulator();
  WriteSettings("InquireLinkTimeout=0\nCodePage=NO-SUCH-PAGE");
  TM2MDM& dm = CreateController();
  EXPECT_FALSE(dm.Connect());
  EXPECT_FALSE(dm.M2MClient.Active());
  const auto lines = AppView.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Unknown code page \"NO-SUCH-PAGE\"");
  EXPECT_EQ(lines.back(), "Failed");
}

TEST_F(Controller, ALinkCheckPingsAfterSilence) {
  StartSimulator();
  // No polling, so that only the link checks exchange anything.
  WriteSettings("ReceiverTimeout=0\nInquireLinkTimeout=1\nReconnectTimeout=1");
  TM2MDM& dm = CreateController();
  ASSERT_TRUE(dm.Connect());
  // Nothing was ever exchanged: the first check comes at once; the next after a second of silence.
  ASSERT_TRUE(PumpUntil([&] { return Pings() >= 1; }));
  Pump(std::chrono::milliseconds(600));
  EXPECT_EQ(Pings(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return Pings() >= 2; }, std::chrono::seconds(3)));
  EXPECT_TRUE(dm.M2MClient.Active());
  EXPECT_FALSE(AppView.Has("Cannot connect to socket. I'll try reconnect."));
}

TEST_F(Controller, ALinkCheckReopensOnceThenClosesAndReconnectsAfterTheDelay) {
  StartSimulator();
  WriteSettings("ReceiverTimeout=0\nInquireLinkTimeout=1\nReconnectTimeout=1");
  TM2MDM& dm = CreateController();
  // The gateway refuses both pings of the check.
  AdminPost("/faults", {{"mapping", "receiver"}, {"count", 2}, {"status", 503}});
  ASSERT_TRUE(dm.Connect());
  ASSERT_TRUE(PumpUntil([&] { return AppView.Has("Cannot connect to socket. I'll try reconnect."); }));
  EXPECT_FALSE(dm.M2MClient.Active());
  EXPECT_TRUE(dm.Supervisor().ReconnectPending);
  // The error itself on channel 3 of the application log.
  EXPECT_TRUE(AppView.Has("HttpClient.DoRequest(HTTP_POST_1):HTTP/1.1 503 Service Unavailable"));
  // After the delay the client connects again, and the third ping goes through.
  ASSERT_TRUE(PumpUntil([&] { return dm.M2MClient.Active(); }, std::chrono::seconds(5)));
  ASSERT_TRUE(PumpUntil([&] { return Pings() >= 1; }));
  const std::string connecting = "Connecting to M2M " + Simulator().GatewayHost();
  const std::vector<std::string> expected = {connecting,
                                             "Connected",
                                             "Disconnected",
                                             connecting,
                                             "Connected",
                                             "Disconnected",
                                             "Cannot connect to socket. I'll try reconnect.",
                                             connecting,
                                             "Connected"};
  EXPECT_EQ(
      LinesAmong({connecting, "Connected", "Disconnected", "Cannot connect to socket. I'll try reconnect."}),
      expected);
  EXPECT_FALSE(dm.Supervisor().ReconnectPending);
}

TEST_F(Controller, ZeroTimeoutsSwitchLinkChecksAndReconnectingOff) {
  StartSimulator();
  WriteSettings("ReceiverTimeout=0\nInquireLinkTimeout=0\nReconnectTimeout=0");
  TM2MDM& dm = CreateController();
  ASSERT_TRUE(dm.Connect());
  Pump(std::chrono::milliseconds(1200));
  EXPECT_EQ(Pings(), 0u);  // no ping is ever sent by the controller
  // A lost link found by a check started by hand: the client stays closed.
  AdminPost("/faults", {{"mapping", "receiver"}, {"count", 2}, {"status", 503}});
  dm.Supervisor().InquireLink();
  ASSERT_TRUE(PumpUntil([&] { return AppView.Has("Cannot connect to socket. I'll try reconnect."); }));
  EXPECT_FALSE(dm.Supervisor().ReconnectPending);
  Pump(std::chrono::milliseconds(1200));
  EXPECT_FALSE(dm.M2MClient.Active());
}

TEST_F(Controller, IncomingMessagesStatusReportsAndPingsAreLogged) {
  StartSimulator();
  WriteSettings("ReceiverTimeout=1\nInquireLinkTimeout=0");
  TM2MDM& dm = CreateController();
  ASSERT_TRUE(dm.Connect());
  const std::string text =
      json::parse(AdminPost("/mo", {{"msisdn", "4711"}, {"text", "Hi there"}}))["from_id"];
  const std::string binary = json::parse(AdminPost(
      "/mo",
      {{"msisdn", "4712"}, {"hex", "4142"}, {"udh", "040A020001"}, {"dcs", 245}, {"pid", 65}}))["from_id"];
  AdminPost("/report",
            {{"msisdn", "4711"}, {"status", "undeliverable"}, {"to_ref", "APP1:x"}, {"text", "gone"}});
  AdminPost("/ping", {{"to_client", "APP1"}});
  const auto received = [&](const std::string& id, const std::string& rest) {
    for (const auto& line : AppView.Lines())
      if (line.rfind("Received: Id:\"" + id + "\" " + rest, 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(PumpUntil([&] {
    return received(text, "OA:\"4711\" DA:\"1234\" DCS:$00 PID:$00 UDHI:0 Stamp:\"") &&
           received(binary, "OA:\"4712\" DA:\"1234\" DCS:$F5 PID:$41 UDHI:1 Stamp:\"") &&
           AppView.Has("Status: \"undeliverable\" DA:\"4711\" Id:\"APP1:x\" \"gone\"") &&
           AppView.Has("Ping GATEWAY -> APP1");
  })) << testing::PrintToString(AppView.Lines());
  // The data: the text as it is, binary data in hexadecimal with its header (one that is not a
  // part of a long message, which would wait for its other parts).
  for (const auto& line : AppView.Lines()) {
    if (line.rfind("Received: Id:\"" + text, 0) == 0) {
      EXPECT_EQ(line.substr(line.size() - 10), "\"Hi there\"");
    }
    if (line.rfind("Received: Id:\"" + binary, 0) == 0) {
      EXPECT_EQ(line.substr(line.size() - 16), "\"040A0200014142\"");
    }
  }
  // The front end gets each one with its fields: text as text, data as its octets.
  ASSERT_TRUE(
      PumpUntil([&] { return FrontEnd.Messages.size() == 2 && FrontEnd.ReceivedReports.size() == 1; }));
  for (const TM2MIncomingMessage& m : FrontEnd.Messages) {
    SCOPED_TRACE(m.Id);
    EXPECT_EQ(m.Recipient, "1234");
    EXPECT_GT(m.Received, 0);
    if (m.Id == text) {
      EXPECT_EQ(m.Originator, "4711");
      EXPECT_FALSE(m.Binary);
      EXPECT_EQ(m.Text, "Hi there");
    } else {
      EXPECT_EQ(m.Id, binary);
      EXPECT_EQ(m.Originator, "4712");
      EXPECT_TRUE(m.Binary);
      EXPECT_TRUE(m.UDHI);
      EXPECT_EQ(m.PID, 65);
      EXPECT_EQ(m.Data, HexDecode("040A0200014142"));
      EXPECT_EQ(m.Text, "");
    }
  }
  const TM2MStatusReport& report = FrontEnd.ReceivedReports.front();
  EXPECT_EQ(report.CopyId, "APP1:x");
  EXPECT_EQ(report.Recipient, "4711");
  EXPECT_EQ(report.Status, "undeliverable");
  EXPECT_EQ(report.Text, "gone");
  EXPECT_FALSE(report.Tracked);
}

// The parts of a long message stay unprocessed in the store until the whole message has been
// handled: a program that ends while it waits for its last part offers the parts again at its
// next start, joined with the parts still to come; a part that comes twice counts once.
TEST_F(Controller, PartsOfALongMessageSurviveARestartUntilTheMessageIsHandled) {
  StartSimulator();
  WriteSettings("ReceiverTimeout=1\nInquireLinkTimeout=0\nLongMessage.Timeout=2");
  // Part n of count with the UCS-2 octets of its text.
  const auto part = [&](int reference, int count, int number, const std::string& text) {
    return json::parse(AdminPost("/mo", {{"msisdn", "4711"},
                                         {"hex", HexEncode(Ucs2Octets(Utf8ToWide(text)))},
                                         {"udh", HexEncode(ConcatHeader(reference, count, number))},
                                         {"dcs", 8}}))["from_id"]
        .get<std::string>();
  };
  const auto unprocessed = [&] { return Dm().Store()->Unprocessed().size(); };
  {
    TM2MDM& dm = CreateController();
    ASSERT_TRUE(dm.Connect());
    const std::set<std::string> before = {part(7, 3, 1, "Hé"), part(7, 3, 2, "l€")};
    AdminPost("/mo", {{"msisdn", "4712"}, {"text", "single"}});
    // The single message behind the parts has been handled and marked: the parts have not. The
    // two sessions may fetch a part and the single message at once, so a part can reach the
    // store after the single message was handled: waited for, never marked.
    ASSERT_TRUE(PumpUntil([&] { return FrontEnd.Messages.size() == 1; }));
    EXPECT_EQ(FrontEnd.Messages[0].Text, "single");
    ASSERT_TRUE(PumpUntil([&] { return unprocessed() == 2u; })) << unprocessed();
    // Closed and opened again while the parts wait, the program keeps its store.
    dm.Disconnect();
    ASSERT_TRUE(dm.Connect()) << testing::PrintToString(AppView.Lines());
    FDm.reset();  // the program ends while the message waits for its last part
    FrontEnd.Messages.clear();
    part(7, 3, 2, "l€");  // a part that arrived before, again
    part(7, 3, 3, "lo");
    CreateController();
    ASSERT_TRUE(Dm().Connect());
    ASSERT_TRUE(PumpUntil([&] { return FrontEnd.Messages.size() == 1; }));
    const TM2MIncomingMessage& joined = FrontEnd.Messages[0];
    EXPECT_EQ(joined.Text, "Hél€lo");
    EXPECT_EQ(joined.Parts, 3);
    EXPECT_FALSE(joined.Incomplete);
    EXPECT_EQ(before.count(joined.Id), 1u) << joined.Id;  // a part that came before the restart
    ASSERT_TRUE(PumpUntil([&] { return unprocessed() == 0; }));
  }
  // One given out incomplete at the time-out: its part is marked once it was handled.
  part(8, 2, 1, "x");
  ASSERT_TRUE(PumpUntil([&] { return FrontEnd.Messages.size() == 2; }));
  EXPECT_TRUE(FrontEnd.Messages[1].Incomplete);
  ASSERT_TRUE(PumpUntil([&] { return unprocessed() == 0; }));
  Pump(std::chrono::milliseconds(300));
  EXPECT_EQ(FrontEnd.Messages.size(), 2u) << "a part counted twice";
}

TEST_F(Controller, AutoReplyAnswersTheWholeKeywordWithinItsLimits) {
  StartSimulator();
  WriteSettings(
      "ReceiverTimeout=1\nInquireLinkTimeout=0\nAutoReply.MaxPerNumber=2\nAutoReply.WindowMinutes=10");
  TM2MDM& dm = CreateController();
  FrontEnd.SetAutoReply({true, "HELLO", "Hi back"});
  ASSERT_TRUE(dm.Connect());
  struct Case {
    std::string msisdn, dest, text;
    bool answered;
    std::string suffix;
  };
  const Case cases[] = {
      {"4711", "123456", "hello", true, "56"},  // any letter case; the suffix after CLIENT_NUMBER
      {"4711", "12", "Hello", true, ""},        // a destination not longer than the number: no suffix
      {"4711", "1234", "HELLO THERE", false, ""},
      {"4711", "1234", "HELLO", false, ""},  // a third reply to the same number within the window
      {"1234", "1234", "HELLO", false, ""},  // never to the client's own number
      {"4713", "1234", "hello", true, ""},
  };
  size_t answers = 0;
  for (const Case& c : cases) {
    const std::string id =
        json::parse(AdminPost("/mo", {{"msisdn", c.msisdn}, {"dest", c.dest}, {"text", c.text}}))["from_id"];
    ASSERT_TRUE(PumpUntil([&] {
      for (const auto& line : AppView.Lines())
        if (line.rfind("Received: Id:\"" + id, 0) == 0) return true;
      return false;
    }));
    if (c.answered) ++answers;
    ASSERT_TRUE(PumpUntil([&] { return AdminJson("/submits").size() == answers; })) << c.text;
    Pump(std::chrono::milliseconds(100));
    const json submits = AdminJson("/submits");
    ASSERT_EQ(submits.size(), answers) << c.text;
    if (c.answered) {
      EXPECT_EQ(submits.back()["recipients"], json({c.msisdn}));
      EXPECT_EQ(submits.back()["text"], "Hi back");
      EXPECT_EQ(submits.back()["suffix"], c.suffix);
    }
  }
  const auto lines = AppView.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Auto-reply: \"Hi back\""), 3);
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(), "Auto-reply to \"4711\" skipped: 2 replies within 10 minutes"),
      1);
  EXPECT_TRUE(AppView.Has("Auto-reply to the own number \"1234\" skipped"));
  // An empty keyword answers only an empty message.
  FrontEnd.SetAutoReply({true, "", "empty"});
  AdminPost("/mo", {{"msisdn", "4720"}, {"text", "x"}});
  AdminPost("/mo", {{"msisdn", "4721"}, {"text", ""}});
  ASSERT_TRUE(PumpUntil([&] { return AdminJson("/submits").size() == answers + 1; }));
  Pump(std::chrono::milliseconds(200));
  EXPECT_EQ(AdminJson("/submits").back()["recipients"], json({"4721"}));
  EXPECT_EQ(AdminJson("/submits").size(), answers + 1);
}

TEST_F(Controller, TransmitSendsEveryCopyOnTheWorkerAndTracksTheirReports) {
  StartSimulator();
  WriteSettings("ReceiverTimeout=1\nInquireLinkTimeout=0");
  TM2MDM& dm = CreateController();
  ASSERT_TRUE(dm.Connect());
  TComposerInput input;
  input.MSISDN = "111;222";
  input.Message = "three";
  input.ReportRequest = 4;  // all: accepted, then delivered
  input.Copies = 3;
  EXPECT_EQ(ErrorOf([&] {
              TComposerInput empty = input;
              empty.MSISDN = "   ";
              dm.Transmit(empty);
            }),
            "Phone number is empty");
  dm.Transmit(input);
  ASSERT_TRUE(PumpUntil([&] { return FrontEnd.Finished; }));
  EXPECT_EQ(FrontEnd.Sent, 3);
  EXPECT_FALSE(FrontEnd.Failed);
  EXPECT_EQ(AdminJson("/submits").size(), 3u);
  const auto lines = AppView.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Submit (3 x): \"111;222\" \"three\""), 1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("Id: \"APP1:", 0) == 0; }),
            3);
  // Three copies to two recipients: six rows that reach "delivered".
  ASSERT_TRUE(PumpUntil([&] {
    const auto rows = dm.Reports().Rows();
    return rows.size() == 6 &&
           std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.Status == "delivered"; });
  })) <<
      [&] {
        std::string text;
        for (const auto& r : dm.Reports().Rows()) text += r.Id + " " + r.Recipient + " " + r.Status + "\n";
        for (const auto& l : AppView.Lines()) text += l + "\n";
        return text;
      }();
  // The call comes through the user-interface queue, after the tracking changed.
  EXPECT_TRUE(PumpUntil([&] { return FrontEnd.ReportChanges > 0; }));
  std::set<std::string> ids;
  for (const auto& row : dm.Reports().Rows()) ids.insert(row.Id);
  EXPECT_EQ(ids.size(), 3u);
}

TEST_F(Controller, ASendThatFailsLogsFailedAndStopsTheCopies) {
  StartSimulator();
  WriteSettings("ReceiverTimeout=0\nInquireLinkTimeout=0");
  TM2MDM& dm = CreateController();
  ASSERT_TRUE(dm.Connect());
  AdminPost("/faults", {{"mapping", "receiver"}, {"count", 1}, {"status", 204}});
  TComposerInput input;
  input.MSISDN = "111";
  input.Message = "x";
  input.Copies = 3;
  dm.Transmit(input);
  ASSERT_TRUE(PumpUntil([&] { return FrontEnd.Finished; }));
  EXPECT_TRUE(FrontEnd.Failed);
  EXPECT_EQ(FrontEnd.Sent, 0);
  // Not a transport error: its message goes to the application log, then "Failed".
  const auto lines = AppView.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Request not considered \"204 HTTP/1.1 204 No Content\"");
  EXPECT_EQ(lines.back(), "Failed");
  EXPECT_TRUE(AdminJson("/submits").empty());
}

TEST_F(Controller, APingOfTheFrontEndIsAnswered) {
  StartSimulator();
  WriteSettings("ReceiverTimeout=1\nInquireLinkTimeout=0");
  TM2MDM& dm = CreateController();
  ASSERT_TRUE(dm.Connect());
  dm.Ping();
  ASSERT_TRUE(PumpUntil([&] { return !FrontEnd.PingId.empty() && FrontEnd.AnsweredRef == FrontEnd.PingId; }));
  EXPECT_FALSE(FrontEnd.PingFailed);
}

TEST(ControllerUptime, Texts) {
  const double second = 1.0 / 86400;
  const std::pair<double, std::string> cases[] = {{1 + 2.0 / 24 + 5 * second, "1 d 2 h 5 s"},
                                                  {59 * 60 * second, "59 min "},
                                                  {0.4 * second, ""},
                                                  {2.0, "2 d "}};
  for (const auto& [days, text] : cases) EXPECT_EQ(TM2MDM::UptimeText(days), text) << days;
}

TEST(ControllerClientLog, LayoutByChannel) {
  TProjectSettings settings("/nonexistent/m2m-client.ini");
  TM2MDM dm(settings);
  const auto format = [&](uint8_t channel, std::string text) {
    dm.M2MClient.OnFormatLog(dm.M2MClient, channel, text);
    return text;
  };
  const auto startsWith = [](const std::string& text, const std::string& part) {
    return text.rfind(part, 0) == 0;
  };
  // A receiver request line after nothing: a separator of ">" first.
  std::string t = format(41, "POST x");
  EXPECT_TRUE(startsWith(t, std::string(40, '>') + " @ ")) << t;
  EXPECT_TRUE(t.ends_with("\r\nPOST x")) << t;
  // The same exchange goes on without a separator.
  EXPECT_EQ(format(34, "body"), "body");
  // A sender request line after a receiver text: "<" separators.
  EXPECT_TRUE(startsWith(format(73, "GET y"), std::string(40, '<')));
  // Confirmer texts that are neither start line nor headers end with a line break.
  t = format(98, "");
  EXPECT_TRUE(startsWith(t, std::string(40, '=')));
  EXPECT_TRUE(t.ends_with("\r\n"));
  // An error: its own head, the last channel unchanged.
  t = format(67, "fail");
  EXPECT_TRUE(startsWith(t, "ERROR @ ")) << t;
  EXPECT_TRUE(t.ends_with(":\r\nfail")) << t;
  EXPECT_EQ(format(106, "HTTP/1.1 200 OK"), "HTTP/1.1 200 OK");  // still the confirmer's exchange
  // A statistics line after an exchange's text: a line break; the next one continues.
  EXPECT_EQ(format(4, "HTTP_GET_1: ..."), "HTTP_GET_1: ...\r\n");
  EXPECT_EQ(format(4, "HTTP_GET_1: more"), "HTTP_GET_1: more");
}

TEST(Composer, ALongTextGoesAsUnicodePartsWithTheConcatenationHeader) {
  ASSERT_TRUE(SetCodePage("windows-1252"));
  TComposerInput input;
  input.MSISDN = "4711";
  input.Message = std::string(150, 'a') + "\xF0\x9F\x98\x80";  // 152 units: parts of 67, 67 and 18
  TQuandorM2MSMSSubmit submit;
  EXPECT_THROW(FillSubmit(input, submit, 2), std::runtime_error);
  FillSubmit(input, submit, 3);
  EXPECT_EQ(submit.DCS, 8);
  EXPECT_TRUE(submit.UDHI);
  const auto parts = ComposerParts(input, 7, 3);
  ASSERT_EQ(parts.size(), 3u);
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].substr(0, 6), std::string("\x05\x00\x03\x07\x03", 5) + static_cast<char>(i + 1));
    EXPECT_LE(parts[i].size(), 140u);
  }
  EXPECT_EQ(Ucs2Text(parts[0].substr(6) + parts[1].substr(6) + parts[2].substr(6)),
            std::u16string(150, u'a') + u"\U0001F600");
  // One SMS of text needs no header.
  input.Message = std::string(160, 'a');
  EXPECT_EQ(ComposerParts(input, 7, 1), std::vector<std::string>{std::string(160, 'a')});
  FillSubmit(input, submit, 1);
  EXPECT_EQ(submit.DCS, 242);
  EXPECT_FALSE(submit.UDHI);
}
