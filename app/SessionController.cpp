/*
 * Runs the link to a message gateway and carries traffic between it and a front end. Transmit,
 * Ping and Reply become jobs of Worker, and their outcome returns to the front end through
 * UiQueue, where the front end is looked up only when the queued step runs. Incoming requests
 * arrive on the client's threads, where they are logged, matched with sent copies or joined from
 * parts, and are marked processed in the store only after the front end's turn. Before an opening
 * the settings, log files and store are put in place; a close lets go of the store. The joiner,
 * the store pointer and the log layout are shared between threads, each under a lock of its own.
 */
#include "app/SessionController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <utility>

#include "app/core/ClientSettings.h"
#include "app/core/MessageText.h"
#include "app/core/ProgramFolders.h"
#include "components/CodePage.h"
#include "components/Convert.h"
#include "components/Format.h"
#include "components/Threading.h"
#include "message/Ping.h"
#include "message/SMS.h"
#include "message/SMSSubmit.h"
#include "message/SmsText.h"
#include "transport/LogChannels.h"

// ---- controller ----

TM2MDM::TM2MDM(TProjectSettings& settings, QObject* parent)
    : QObject(parent),
      Settings(settings),
      FSupervisor(std::make_unique<TM2MLinkSupervisor>(
          M2MClient, Worker,
          TM2MLinkSupervisor::THooks{[this](std::function<void()> step) { OnUiThread(std::move(step)); },
                                     [this](const std::string& text) { LogLine(text); },
                                     [this](const std::string& text) {
                                       // Goes past LogLine, which writes on the Message channel
                                       // only. The text is in the code page, so it is converted
                                       // before it reaches the log.
                                       Logger.Log("", AppLogChannel::Error, CodePageToUtf8(text));
                                     }})) {
  // A new run does not start where the last one did, so that a handset that still holds parts of
  // an earlier message does not take new parts for them.
  FNextReference = static_cast<uint8_t>(std::random_device()());
  // Only the interval is set here: M2MClientAfterOpen starts this timer and M2MClientAfterClose
  // stops it, so that the uptime runs just while the link is open.
  Timer1.setInterval(1000);
  connect(&Timer1, &QTimer::timeout, this, &TM2MDM::Timer1Timer);

  HTTPLogger.SetAutoOpen(true);
  // No lfStamp here, unlike the application log below: M2MClientFormatLog writes the time itself,
  // into the separator lines and the error texts.
  HTTPLogger.LogFlags = TLogFormatFlags{lfDivideNames, lfDivideChannels, lfDivideStream};
  HTTPLogger.MaxLineLength = 0;
  // A placeholder until M2MClientBeforeOpen sets the path from the settings.
  HTTPLogger.SetLogFile("NUL");
  HTTPLogger.TermChar = true;
  // What the gateway sent is logged as a block of lines, its control characters made visible.
  HTTPLogger.Controls = TLogControls::EscapeBlock;

  // Unlike Timer1 this one runs from construction on, whether the link is open or not, since
  // reconnecting is needed exactly while it is closed.
  Timer2.setInterval(200);
  connect(&Timer2, &QTimer::timeout, this, &TM2MDM::Timer2Timer);
  Timer2.start();

  Logger.SetAutoOpen(true);
  Logger.LogFlags = TLogFormatFlags{lfDivideNames, lfDivideChannels, lfDivideStream, lfStamp, lfAutoCR};
  Logger.MaxLineLength = 0;
  Logger.SetLogFile("NUL");
  Logger.TermChar = false;
  // One line per text: a received field can neither act on the terminal nor start a line of its own.
  Logger.Controls = TLogControls::EscapeLine;

  // A log file that cannot be written or rotated is reported when the failure starts and again
  // when it comes back after the log was written once more: the client log's in the application
  // log, the application log's on the standard error stream.
  HTTPLogger.OnException = [this](TLogger& logger, const std::exception& e) {
    if (FHttpLoggerFailures.Failed(e.what(), logger.Written()))
      Logger.Log("", AppLogChannel::Error, "Client log: " + CodePageToUtf8(e.what()));
  };
  // The application log cannot report its own failure into itself, hence the standard error
  // stream.
  Logger.OnException = [this](TLogger& logger, const std::exception& e) {
    if (FLoggerFailures.Failed(e.what(), logger.Written()))
      std::fprintf(stderr, "Application log: %s\n", e.what());
  };

  M2MClient.Logger = &HTTPLogger;
  // In force only until the first opening, when M2MClientBeforeOpen sets the configured time-out.
  M2MClient.SetReceiverTimeout(kInfinite);
  M2MClient.BeforeOpen = [this](TConnection&) { M2MClientBeforeOpen(); };
  M2MClient.AfterOpen = [this](TConnection&) { M2MClientAfterOpen(); };
  M2MClient.AfterClose = [this](TConnection&) { M2MClientAfterClose(); };
  M2MClient.OnFormatLog = [this](TLogConnection&, uint8_t channel, std::string& text) {
    M2MClientFormatLog(channel, text);
  };
  // Two hooks for incoming requests: this one only logs pings as they arrive, while
  // OnProcessM2MRequest does the actual handling and logs reports and messages.
  M2MClient.OnReceivedM2MRequest = [this](TQuandorM2MClient&, TQuandorM2MClientThread&,
                                          TQuandorM2MPlugin& plugin,
                                          bool&) { M2MClientReceivedM2MRequest(plugin); };
  M2MClient.OnProcessM2MRequest = [this](TQuandorM2MClient&, TQuandorM2MPlugin& plugin) {
    M2MClientProcessM2MRequest(plugin);
  };
  // The gateway's refusals of the polls, which the client log alone would hide from the operator.
  M2MClient.OnLinkNotice = [this](TQuandorM2MClient&, const std::string& text) { LogLine(text); };
}

// The order matters. The timers and the supervision end first, so that the close below is not
// taken for a lost link. The stop flag keeps the transmission loop from starting another copy, and
// the worker is stopped while the front end pointer is still set. M2MClientAfterClose may
// therefore still call UpdateButtons, so a front end that goes away earlier has to be unset
// through SetFrontEnd first.
TM2MDM::~TM2MDM() {
  Timer1.stop();
  Timer2.stop();
  FSupervisor->UserClosed();
  FStopTransmit = true;
  // Closing ends a post in progress, so that the worker's job returns at once.
  try {
    M2MClient.Close();
  } catch (...) {
    // The statistics could not be logged; the client is closed all the same.
  }
  Worker.Stop();
  FFrontEnd = nullptr;
}

void TM2MDM::SetFrontEnd(TM2MFrontEnd* frontEnd) {
  // Waits for an AutoReplySnapshot in progress on another thread, so that once this returns no
  // such call is still using the previous front end.
  std::lock_guard<std::mutex> guard(FrontEndLock);
  FFrontEnd = frontEnd;
}

void TM2MDM::AttachLogViews(TTerminalSink* applicationLog, TTerminalSink* clientLog) {
  Logger.SetTerminal(applicationLog);
  HTTPLogger.SetTerminal(clientLog);
}

void TM2MDM::LogLine(const std::string& aText) {
  Logger.Log("", AppLogChannel::Message, ValidUtf8(aText));
}

void TM2MDM::OnUiThread(std::function<void()> step) {
  UiQueue.Post(std::move(step));
}

void TM2MDM::ToFrontEnd(std::function<void(TM2MFrontEnd&)> call) {
  OnUiThread([this, call = std::move(call)] {
    // The pointer is read when the step runs, not when it is queued: a front end unset in between
    // is not called.
    if (TM2MFrontEnd* frontEnd = FFrontEnd) call(*frontEnd);
  });
}

void TM2MDM::ToFrontEndOnce(std::atomic<bool>& queued, std::function<void(TM2MFrontEnd&)> call) {
  // The exchange lets exactly one caller through until the queued step has run. The step keeps a
  // reference to the flag, so the flag has to be a member that outlives UiQueue, not a local
  // variable.
  if (queued.exchange(true)) return;
  OnUiThread([this, &queued, call = std::move(call)] {
    // Cleared before the call, not after it: a change made while the front end is reading then
    // queues another call instead of being lost. It is cleared without a front end too, or later
    // calls would be blocked.
    queued = false;
    if (TM2MFrontEnd* frontEnd = FFrontEnd) call(*frontEnd);
  });
}

void TM2MDM::LogFailure(std::exception_ptr error) {
  // The HTTP exchange has written its own failures to the client log already.
  bool transport = false;
  // An exception_ptr does not tell its type, so the exception is thrown again and sorted by the
  // catch clauses. The catch-all keeps other types from leaving this method.
  try {
    std::rethrow_exception(error);
  } catch (const EHttpError&) {
    transport = true;
  } catch (...) {
  }
  if (!transport) LogLine(CodePageToUtf8(ExceptionMessage(error)));
  LogLine("Failed");
}

// ---- commands ----

bool TM2MDM::Connect() {
  // Told before the attempt and not taken back when Open throws: the supervisor knows that the
  // user wants the link even if this opening fails.
  FSupervisor->UserOpened();
  try {
    M2MClient.Open();
    return true;
  } catch (...) {
    LogFailure(std::current_exception());
    return false;
  }
}

void TM2MDM::Disconnect() {
  // Comes before Close so that the supervisor knows the closing is wanted when the link goes down.
  // Unlike Connect, an exception from Close passes on to the caller.
  FSupervisor->UserClosed();
  M2MClient.Close();
}

void TM2MDM::Receive() {
  M2MClient.WakeSession(false);
}

void TM2MDM::Transmit(const TComposerInput& input, double maxPerSecond) {
  // What can be refused is refused here, on the caller's thread and as an exception. After
  // Worker.Post a failure reaches the front end only through TransmitFinished.
  CheckPhoneNumber(input.MSISDN);
  CheckRecipients(input.MSISDN);
  if (input.Binary) CheckHexMessage(input.Message);
  if (FTransmitting) throw std::runtime_error("A transmission is running already");
  auto submit = std::make_shared<TQuandorM2MSMSSubmit>();
  // The part count of a concatenated message is a single octet, hence the upper limit of 255. A
  // setting of 0 becomes 1 and 300 becomes 255.
  const int maxParts = std::clamp(Read(Settings, ClientSettings::LongMessageMaxParts), 1, 255);
  FillSubmit(input, *submit, maxParts);
  const int copies = input.Copies;
  LogLine(Format("Submit (%d x): \"%s\" \"%s\"",
                 {copies, CodePageToUtf8(input.MSISDN), ComposerShownData(input)}));
  if (!input.Binary && ComposerPlan(input).Form == TSmsForm::Unicode)
    LogLine("As " + SmsPlanText(ComposerPlan(input)));
  // Each copy is a message of its own: its parts carry a reference of their own.
  auto nextParts = [this, input, maxParts] { return ComposerParts(input, FNextReference++, maxParts); };
  // Set only after the checks and FillSubmit, which may throw: a refused input then leaves the
  // flag clear and the next Transmit is not turned away.
  FTransmitting = true;
  FStopTransmit = false;
  FProgressSent = 0;
  // What the store keeps of each copy: the text as UTF-8 (data in hexadecimal) and the options.
  const std::string storedText = ComposerShownData(input);
  // The remainder keeps the index into the names below 5, whatever value the submit carries.
  const std::string storedOptions =
      Format("dcs=%d pid=%d udhi=%d reports=%s validity=%d reply-path=%d",
             {submit->DCS, submit->PID, input.UDHI ? 1 : 0, SMSReportRequestNames[submit->Reports % 5],
              input.ValidityPeriod, input.ReplyPath ? 1 : 0});
  // The submit is shared rather than copied, as the job changes it for each part. The other
  // captures are copies, so the caller's input may be gone by the time the job runs.
  Worker.Post([this, submit, copies, maxPerSecond, nextParts, storedText, storedOptions] {
    int sent = 0;
    bool failed = false;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    try {
      for (int i = 0; i < copies && !FStopTransmit; ++i) {
        // The rate counts copies, not parts, and 0 or less means no waiting. With 2 per second,
        // copy 0 is due at once and copy 3 at 1.5 s. The due times count from the start, so after
        // a slow submit the following copies leave without a wait until the schedule is met again.
        if (maxPerSecond > 0) {
          // No faster than asked: copy i leaves at i / rate seconds, in steps that see a stop.
          const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(i / maxPerSecond));
          // The time may pass the due time between the test and the subtraction; the negative
          // duration then simply does not sleep. The limit of 50 ms is how long a stop can go
          // unnoticed in this wait.
          while (std::chrono::steady_clock::now() < due && !FStopTransmit)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                due - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
          // The wait also ends on a stop, and without this test the copy it was waiting for would
          // still be sent.
          if (FStopTransmit) break;
        }
        // One submit per part, each with its own identifier.
        const std::vector<std::string> parts = nextParts();
        std::string id;
        std::vector<std::string> partIds;
        // The stop flag is not looked at between parts: a copy once begun goes out whole unless a
        // submit throws, so a stop does not leave the recipient with half a message.
        for (size_t part = 0; part < parts.size(); ++part) {
          // The same submit serves for each part, so what the previous one left in these fields is
          // removed first. The identifier read after SubmitSMS then belongs to this part.
          submit->Attribs.FromClient.clear();
          submit->Attribs.FromId.clear();
          submit->Data = parts[part];
          M2MClient.SubmitSMS(*submit);
          const std::string partId = WideToCodePage(submit->Attribs.FromId);
          // The first part's identifier stands for the whole copy. With parts A, B and C the
          // tracker gets A as 1 of 3, B as 2 of 3 and C as 3 of 3, each together with A.
          if (part == 0) id = partId;
          partIds.push_back(partId);
          const int partNumber = static_cast<int>(part + 1), partCount = static_cast<int>(parts.size());
          if (partCount == 1) {
            FReports.AddCopy(partId, submit->Recipients, Now());
            LogLine(Format("Id: \"%s\"", {CodePageToUtf8(partId)}));
          } else {
            FReports.AddCopy(partId, submit->Recipients, Now(), {id, partNumber, partCount});
            LogLine(Format("Id: \"%s\" (part %d of %d)", {CodePageToUtf8(partId), partNumber, partCount}));
          }
          // Each part is kept under its own identifier, because a status report names a part. The
          // text is that of the whole message each time, and only the options tell the parts
          // apart, as in " part=2/3".
          StoreSent(partId, submit->Recipients, storedText,
                    partCount == 1 ? storedOptions
                                   : storedOptions + Format(" part=%d/%d", {partNumber, partCount}));
        }
        // Counts whole copies. When part 2 of 3 fails, part 1 has been sent and tracked, but the
        // copy is not counted.
        FProgressSent = ++sent;
        ToFrontEnd([sent, copies, id, recipients = submit->Recipients, partIds = std::move(partIds)](
                       TM2MFrontEnd& frontEnd) { frontEnd.CopySent(sent, copies, id, recipients, partIds); });
        // CopySent is queued for each copy, since its identifiers are needed one by one. The
        // progress needs only the newest value, so it reads FProgressSent when it runs, and a fast
        // transmission does not fill the queue with outdated counts.
        ToFrontEndOnce(FProgressQueued, [this, copies](TM2MFrontEnd& frontEnd) {
          frontEnd.TransmitProgress(FProgressSent, copies);
        });
      }
    } catch (...) {
      LogFailure(std::current_exception());
      // Stays in the code page, unlike the logged text, which LogFailure converts to UTF-8.
      error = ExceptionMessage(std::current_exception());
      failed = true;
    }
    if (!failed && sent < copies) LogLine(Format("Transmit stopped after %d of %d copies", {sent, copies}));
    // Cleared before the final call is queued, so that a front end that asks Transmitting or
    // starts the next transmission from TransmitFinished is not refused.
    FTransmitting = false;
    ToFrontEnd([sent, copies, failed, error](TM2MFrontEnd& frontEnd) {
      frontEnd.TransmitFinished(sent, copies, failed, error);
    });
  });
}

void TM2MDM::Ping(const std::string& aToClient) {
  // SendPing waits on the gateway, so it runs on the worker. PingSent reports only that the ping
  // went out; the answer comes later as a request of its own and reaches the front end as
  // PingAnswered.
  Worker.Post([this, aToClient] {
    std::string id, error;
    bool failed = false;
    try {
      id = WideToCodePage(M2MClient.SendPing(aToClient));
    } catch (...) {
      LogFailure(std::current_exception());
      error = ExceptionMessage(std::current_exception());
      failed = true;
    }
    ToFrontEnd([id, failed, error](TM2MFrontEnd& frontEnd) { frontEnd.PingSent(id, failed, error); });
  });
}

// ---- timers ----

std::string TM2MDM::UptimeText(TDateTime elapsedDays) {
  // Parts that are 0 are left out: 3725 s gives "1 h 2 min 5 s" and 3605 s gives "1 h 5 s".
  // Exactly one day gives "1 d " with its trailing space, and 0 an empty text. A negative time, as
  // after the clock was set back, gives an empty text as well.
  std::string text;
  if (elapsedDays >= 1.0) text = Format("%d d ", {static_cast<int64_t>(std::trunc(elapsedDays))});
  const double dayPart = elapsedDays - std::trunc(elapsedDays);
  // A fraction of a day is seldom exact in binary, so 3 s may come out as 2999.9999 ms. Rounding
  // to whole milliseconds first and then dividing gives 3, where cutting off directly would show
  // 2. A begun second is not counted: 3999 ms is still 3.
  const int64_t seconds = std::llround(dayPart * 86400000.0) / 1000;
  const int64_t hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
  if (hours > 0) text += Format("%d h ", {hours});
  if (minutes > 0) text += Format("%d min ", {minutes});
  if (rest > 0) text += Format("%d s", {rest});
  return text;
}

void TM2MDM::Timer1Timer() {
  TM2MFrontEnd* frontEnd = FFrontEnd;
  if (frontEnd == nullptr) return;
  frontEnd->SetStatusText(1, UptimeText(Now() - ConnectedAt));
  frontEnd->SetStatusText(0, M2MClient.Param("AUTH_CLIENT_ID"));
}

void TM2MDM::Timer2Timer() {
  // Without a front end neither the link check nor the expiry of parts runs. TimerBusy keeps out a
  // nested call, should the work below let the event loop run.
  if (FFrontEnd.load() == nullptr || TimerBusy) return;
  TimerBusy = true;
  // Stopped during the work, so that the next 200 ms count from its end and a slow check does not
  // pile up ticks.
  Timer2.stop();
  FSupervisor->Check();
  ExpireParts();
  Timer2.start();
  TimerBusy = false;
}

// ---- client handlers ----

void TM2MDM::M2MClientBeforeOpen() {
  using namespace ClientSettings;
  // The settings are read anew at each opening, so a change takes effect at the next one without
  // restarting the program.
  FSupervisor->Configure(Read(Settings, ReconnectTimeout), Read(Settings, InquireLinkTimeout));
  Logger.SetLogFile(LogFilePath(Read(Settings, LogFile)));
  HTTPLogger.SetLogFile(LogFilePath(Read(Settings, HttpLogFile)));
  for (TFileTermLogger* logger : {&Logger, &HTTPLogger}) {
    logger->MaxFileSize = Read(Settings, LogMaxSize, logger->MaxFileSize);
    logger->RotateCount = static_cast<uint16_t>(Read(Settings, LogRotateCount, logger->RotateCount));
  }
  // The setting is in seconds and the client takes milliseconds: 30 becomes 30000.
  M2MClient.SetReceiverTimeout(static_cast<uint32_t>(Read(Settings, ReceiverTimeout)) * 1000u);
  TStringList params;
  Settings.ReadSectionLines(kParamsSection, params);
  M2MClient.SetParams(params);
  // An empty setting keeps the code page in force. An unknown one is thrown before OpenStore, so
  // that a refused opening does not take hold of the store.
  const std::string codePage = Read(Settings, CodePage);
  if (!codePage.empty() && !SetCodePage(codePage))
    throw EQuandorM2MError(Format("Unknown code page \"%s\"", {codePage}));
  {
    // The processing thread may still be adding parts from the previous session. The limits keep
    // the time-out between one second and one day, and 86400 s in milliseconds still fits 32 bits.
    std::lock_guard<std::mutex> guard(FJoinLock);
    FJoiner.SetTimeoutMs(static_cast<uint32_t>(std::clamp(Read(Settings, LongMessageTimeout), 1, 86400)) *
                         1000u);
  }
  FAutoReplyGuard.Configure(Read(Settings, AutoReplyMaxPerNumber), Read(Settings, AutoReplyWindowMinutes));
  OpenStore();
  LogLine(Format("Connecting to M2M %s", {M2MClient.Param("HOST")}));
}

std::shared_ptr<TM2MMessageStore> TM2MDM::Store() const {
  // The caller gets a shared pointer of its own, so the store stays alive while it is used even if
  // the link closes and FStore is reset meanwhile. The lock covers only the copying.
  std::lock_guard<std::mutex> guard(FStoreLock);
  return FStore;
}

void TM2MDM::OpenStore() {
  using namespace ClientSettings;
  const std::string fileName = MessageStoreFile(Settings);
  std::shared_ptr<TM2MMessageStore> store;
  // With an empty name or kNone the pointer stays null, and the steps below then take the journal
  // away from the client as well.
  if (!fileName.empty() && !SameText(fileName, TM2MMessageStore::kNone)) {
    store = FHeldStore.lock();
    // A store still held is taken again only for the same file; after a change of the setting the
    // new file is opened, while the old store lives on until its last holder lets go.
    if (!store || store->FileName() != fileName)
      store = TM2MMessageStore::OpenForClient(fileName, Read(Settings, MessageStoreFullSync) != 0);
    FHeldStore = store;
    // The limit is widened to 64 bits before the shift turns megabytes into bytes: 4096 MB is
    // 4294967296 bytes, which 32 bits cannot hold.
    store->StartPruning(Read(Settings, MessageStoreKeepDays),
                        int64_t{Read(Settings, MessageStoreMaxMB)} << 20, kPruneIntervalMs,
                        [this](const std::string& text) {
                          Logger.Log("", AppLogChannel::Error, "Pruning the message store: " + text);
                        });
  }
  // Has to come before the move below, which leaves the local pointer empty.
  M2MClient.SetReceivedJournal(store);
  std::lock_guard<std::mutex> guard(FStoreLock);
  FStore = std::move(store);
}

void TM2MDM::M2MClientAfterOpen() {
  if (!FConnectedOnAnswer) LogLine("Connected");
  if (TM2MFrontEnd* frontEnd = FFrontEnd) frontEnd->UpdateButtons();
  FSupervisor->Opened();
  // Set before the timer starts, so that the first tick does not count from the previous
  // connection.
  ConnectedAt = Now();
  Timer1.start();
}

void TM2MDM::M2MClientAfterClose() {
  Timer1.stop();
  // Another program may take the store now; requests still queued keep it until processed.
  M2MClient.SetReceivedJournal(nullptr);
  {
    std::lock_guard<std::mutex> guard(FStoreLock);
    // The client's journal and FStore are separate holders, and the store is let go only when both
    // are gone. FHeldStore is weak and does not keep it open.
    FStore.reset();
  }
  LogLine("Disconnected");
  if (TM2MFrontEnd* frontEnd = FFrontEnd) frontEnd->UpdateButtons();
}

void TM2MDM::M2MClientFormatLog(uint8_t aChannel, std::string& aText) {
  // Several threads log through the client at once; the layout depends on the text before.
  std::lock_guard<std::mutex> guard(FormatLogLock);
  const std::string stamp = LogTimeStamp();
  using namespace LogChannel;
  // The client log is UTF-8: the exchanges' bodies are UTF-8 already (kept as they are, what is not
  // valid marked), the errors' texts are of the code page.
  if ((aChannel & DirectionMask) == Error) {
    aText = Format("ERROR @ %s:\r\n", {stamp}) + CodePageToUtf8(aText);
    return;
  }
  aText = ValidUtf8(aText);
  const uint8_t exchange = aChannel & ExchangeMask;
  if (exchange != 0) {
    // A separator line where another exchange begins: ">" receiver, "<" sender, "=" confirmer.
    if (exchange != (LastLogChannel & ExchangeMask)) {
      const char separator = exchange == Receiver ? '>' : exchange == Sender ? '<' : '=';
      aText = RepeatText(std::string(1, separator), 40) + " @ " + stamp + "\r\n" + aText;
    }
    // The confirmer's body (neither its start line nor its headers) ends with a blank line.
    if ((aChannel & (ExchangeMask | StartLine | Headers)) == Confirmer) aText += "\r\n";
  }
  // Sets the statistics apart by a blank line after the text where they begin, and again after the
  // first text that follows them.
  if ((aChannel & Statistics) != (LastLogChannel & Statistics)) aText += "\r\n";
  // A text still empty here has written nothing, so it does not count as the text before. An empty
  // one outside any exchange would otherwise make the running exchange look new and give it
  // another separator.
  if (!aText.empty()) LastLogChannel = aChannel;
}

void TM2MDM::M2MClientReceivedM2MRequest(TQuandorM2MPlugin& aPlugin) {
  if (auto* ping = dynamic_cast<TQuandorM2MPing*>(&aPlugin))
    LogLine(
        Format("Ping %s -> %s", {WideToUtf8(ping->Attribs.FromClient), WideToUtf8(ping->Attribs.ToClient)}));
}

void TM2MDM::M2MClientProcessM2MRequest(TQuandorM2MPlugin& aPlugin) {
  // The request's actual type selects the branch. Reports and messages leave through a return once
  // queued, and a request of another type passes through without effect.
  if (auto* report = dynamic_cast<TQuandorM2MSMSStatusReport*>(&aPlugin)) {
    // A status of 7 or more has no name in the table and is shown as an empty text.
    const std::string status = report->Status < 7 ? SMSStatusNames[report->Status] : "";
    const std::string toRef = WideToCodePage(report->Attribs.ToRef);
    LogLine(
        Format("Status: \"%s\" DA:\"%s\" Id:\"%s\" \"%s\"",
               {status, CodePageToUtf8(report->MSISDN), CodePageToUtf8(toRef), WideToUtf8(report->Text)}));
    TM2MStatusReport shown{Now(),  WideToCodePage(report->Attribs.FromId),
                           toRef,  report->MSISDN,
                           status, WideToUtf8(report->Text),
                           false};
    // The copies of this run are tried first. Only when the tracker does not know the copy is the
    // store asked, which may hold it from an earlier run.
    shown.Tracked = FReports.AddReport(toRef, report->MSISDN, status);
    if (!shown.Tracked) shown.Tracked = TrackStoredCopy(toRef, report->MSISDN, status);
    if (shown.Tracked)
      ToFrontEndOnce(FReportsChangedQueued, [](TM2MFrontEnd& frontEnd) { frontEnd.ReportsChanged(); });
    // Processed once the front end has shown it (or there is none).
    ToFrontEndThenMark([shown = std::move(shown)](TM2MFrontEnd& frontEnd) { frontEnd.ReportReceived(shown); },
                       M2MClient.DeferProcessed());
    return;
  }
  if (auto* deliver = dynamic_cast<TQuandorM2MSMSDeliver*>(&aPlugin)) {
    std::u16string text;
    const bool isText = MessageText(*deliver, text);
    // 8-bit data in hexadecimal; UCS-2 in hexadecimal as well, and its text after it.
    std::string shown = deliver->IsBinary() ? TextToHex(deliver->Data) : WideToUtf8(text);
    // The log format puts the shown text in quotes, so this closes the hexadecimal part's quotes
    // and opens new ones for the text.
    if (deliver->IsBinary() && isText) shown += "\" Text:\"" + WideToUtf8(text);
    LogLine(Format("Received: Id:\"%s\" OA:\"%s\" DA:\"%s\" DCS:$%.2x PID:$%.2x UDHI:%d Stamp:\"%s\" \"%s\"",
                   {WideToUtf8(deliver->Attribs.FromId), CodePageToUtf8(deliver->MSISDN),
                    CodePageToUtf8(deliver->Dest), deliver->DCS, deliver->PID, deliver->UDHI ? 1 : 0,
                    FormatDateTimeText(deliver->Attribs.Timestamp), shown}));
    // A part of a long message: the application sees the whole message once it is there.
    const std::string_view body = UserDataBody(*deliver);
    TConcatInfo info;
    // The header is what precedes the body: 140 octets with a body of 134 leave the first 6, the
    // size of the common concatenation header with an 8-bit reference. A part that is not IsBinary
    // is not joined and goes on below as a message of its own.
    if (deliver->UDHI && deliver->IsBinary() &&
        FindConcat(std::string_view(deliver->Data).substr(0, deliver->Data.size() - body.size()), info)) {
      // The part stays unprocessed in the store until its message has been handled: a crash
      // meanwhile offers it again at the next start, to be joined with the parts still to come.
      TConcatJoiner::TPartEnd end = M2MClient.DeferProcessed();
      std::vector<TConcatJoiner::TJoined> done;
      {
        // Held for the joiner only. ShowJoined may submit an automatic answer and wait on the
        // gateway, and under the lock that would block the user-interface thread in ExpireParts.
        std::lock_guard<std::mutex> guard(FJoinLock);
        done = FJoiner.Add(deliver->MSISDN, info,
                           {WideToCodePage(deliver->Attribs.FromId), deliver->Dest, deliver->DCS,
                            deliver->PID, deliver->Attribs.Timestamp},
                           std::string(body), GetTickCount32(), &end);
      }
      for (TConcatJoiner::TJoined& joined : done) ShowJoined(std::move(joined));
      // A late copy of a part of a message given out already: handled with that message, which
      // is in the user-interface queue before it.
      if (end) OnUiThread([this, end = std::move(end)] { MarkProcessed(end); });
      return;
    }
    // Runs on this thread and waits for the submit, so the front end gets the message after the
    // answer has been sent or has failed.
    if (isText) AutoReply(deliver->MSISDN, deliver->Dest, text);
    TM2MIncomingMessage message;
    message.Received = Now();
    message.Id = WideToCodePage(deliver->Attribs.FromId);
    message.Originator = deliver->MSISDN;
    message.Recipient = deliver->Dest;
    message.DCS = deliver->DCS;
    message.PID = deliver->PID;
    message.UDHI = deliver->UDHI;
    // Not the same as IsBinary: UCS-2 data counts as binary for the log line above, yet it is text
    // for the front end.
    message.Binary = !isText;
    message.Data = deliver->Data;
    if (isText) message.Text = WideToUtf8(text);
    message.Stamp = deliver->Attribs.Timestamp;
    ToFrontEndThenMark(
        [message = std::move(message)](TM2MFrontEnd& frontEnd) { frontEnd.MessageReceived(message); },
        M2MClient.DeferProcessed());
    return;
  }
  // A ping with an Action set is not passed on; what remains is the answer, whose ToRef lets the
  // front end find the ping it belongs to.
  if (auto* ping = dynamic_cast<TQuandorM2MPing*>(&aPlugin); ping != nullptr && !ping->Action) {
    const std::string toRef = WideToCodePage(ping->Attribs.ToRef);
    const std::string from = WideToCodePage(ping->Attribs.FromClient);
    const int hops = static_cast<int>(ping->Hops.size());
    ToFrontEnd([toRef, from, hops](TM2MFrontEnd& frontEnd) { frontEnd.PingAnswered(toRef, from, hops); });
  }
}

void TM2MDM::ShowJoined(TConcatJoiner::TJoined joined) {
  const bool isText = IsUcs2DCS(joined.First.DCS);
  // The text is taken from the octets before they are moved into the message further down.
  const std::u16string text = isText ? Ucs2Text(joined.Octets) : std::u16string();
  const std::string shown = isText ? WideToUtf8(text) : TextToHex(joined.Octets);
  const int count = joined.Info.Count;
  if (joined.Complete()) {
    LogLine(Format("Joined: OA:\"%s\" Ref:%d Parts:%d \"%s\"",
                   {CodePageToUtf8(joined.Originator), joined.Info.Reference, count, shown}));
  } else {
    std::string missing;
    // Gives a list such as "2,4" when 3 of 5 parts arrived, next to "Parts:3 of 5".
    for (const uint8_t number : joined.Missing)
      missing += (missing.empty() ? "" : ",") + std::to_string(number);
    LogLine(Format("Incomplete: OA:\"%s\" Ref:%d Parts:%d of %d, missing %s \"%s\"",
                   {CodePageToUtf8(joined.Originator), joined.Info.Reference,
                    static_cast<int>(joined.Arrived), count, missing, shown}));
  }
  // Only a whole message can be the keyword.
  if (joined.Complete() && isText) AutoReply(joined.Originator, joined.First.Dest, text);
  TM2MIncomingMessage message;
  message.Received = Now();
  message.Id = joined.First.Id;
  message.Originator = joined.Originator;
  message.Recipient = joined.First.Dest;
  message.DCS = joined.First.DCS;
  message.PID = joined.First.PID;
  message.Binary = !isText;
  message.Data = std::move(joined.Octets);
  if (isText) message.Text = WideToUtf8(text);
  message.Stamp = joined.First.Stamp;
  // The number of parts the message announced, not how many came; Incomplete tells whether some
  // are missing.
  message.Parts = count;
  message.Incomplete = !joined.Complete();
  // Handled as one: every part is marked once the message is.
  std::function<void()> done;
  // Without part ends the function stays empty, which MarkProcessed takes as nothing to do.
  if (!joined.PartEnds.empty())
    done = [ends = std::move(joined.PartEnds)] {
      // One failing mark does not keep the others from being made. The first failure is thrown
      // again at the end, so that MarkProcessed logs it.
      std::exception_ptr first;
      for (const TConcatJoiner::TPartEnd& end : ends) {
        try {
          end();
        } catch (...) {
          if (!first) first = std::current_exception();
        }
      }
      if (first) std::rethrow_exception(first);
    };
  ToFrontEndThenMark(
      [message = std::move(message)](TM2MFrontEnd& frontEnd) { frontEnd.MessageReceived(message); },
      std::move(done));
}

void TM2MDM::ExpireParts() {
  std::vector<TConcatJoiner::TJoined> done;
  {
    // Released before ShowJoined, as when a part is added. The time comes from the same tick count
    // that Add was given.
    std::lock_guard<std::mutex> guard(FJoinLock);
    done = FJoiner.Expire(GetTickCount32());
  }
  for (TConcatJoiner::TJoined& joined : done) ShowJoined(std::move(joined));
}

void TM2MDM::ToFrontEndThenMark(std::function<void(TM2MFrontEnd&)> call, std::function<void()> done) {
  OnUiThread([this, call = std::move(call), done = std::move(done)]() mutable {
    if (TM2MFrontEnd* frontEnd = FFrontEnd) {
      // Points into this step's own copy, so it is valid only during the call. The guard below
      // clears it even when the front end throws; the mark is then not reached and the request
      // stays unprocessed.
      FHandingOver = &done;
      struct TClear {
        std::function<void()>*& HandingOver;
        ~TClear() { HandingOver = nullptr; }
      } clear{FHandingOver};
      call(*frontEnd);
    }
    // Does nothing when DeferHandled has emptied the function during the call. Without a front end
    // the request is marked straight away.
    MarkProcessed(done);
  });
}

std::function<void()> TM2MDM::DeferHandled() {
  // Works only inside a call made by ToFrontEndThenMark, and once per request: the exchange below
  // empties the function, so a second call returns null. Whoever takes the result has to run it,
  // or the request stays unprocessed in the store.
  if (FHandingOver == nullptr || !*FHandingOver) return nullptr;
  return [this, done = std::exchange(*FHandingOver, nullptr)] { MarkProcessed(done); };
}

void TM2MDM::MarkProcessed(const std::function<void()>& done) {
  if (!done) return;
  try {
    done();
  } catch (const std::exception& e) {
    // Left unprocessed in the store: offered once more at the next opening.
    Logger.Log("", AppLogChannel::Error, e.what());
  }
}

bool TM2MDM::TrackStoredCopy(const std::string& aCopyId, const std::string& aRecipient,
                             const std::string& aStatus) {
  const std::shared_ptr<TM2MMessageStore> store = Store();
  std::string recipients;
  try {
    // No store, an unknown copy and a failing lookup all end the same way: the report is shown as
    // untracked.
    if (!store || !store->FindSent(aCopyId, recipients)) return false;
  } catch (const std::exception& e) {
    Logger.Log("", AppLogChannel::Error, e.what());
    return false;
  }
  // The tracker has to know the copy before the report can be added to it. The time given is that
  // of the report's arrival, not of the sending.
  FReports.AddEarlierCopy(aCopyId, recipients, Now());
  return FReports.AddReport(aCopyId, aRecipient, aStatus);
}

void TM2MDM::StoreSent(const std::string& aCopyId, const std::string& aRecipients, const std::string& aText,
                       const std::string& aOptions) {
  const std::shared_ptr<TM2MMessageStore> store = Store();
  if (!store) return;
  // The copy has already been sent. An exception let through here would end the transmission in
  // Transmit and drop the remaining copies.
  try {
    store->AddSent(aCopyId, aRecipients, aText, aOptions);
  } catch (const std::exception& e) {
    Logger.Log("", AppLogChannel::Error, e.what());
  }
}

void TM2MDM::AutoReply(const std::string& aOriginator, const std::string& aDest,
                       const std::u16string& aText) {
  TAutoReplySettings settings;
  {
    // Only the snapshot is taken under the lock. The submit may wait on the gateway, and
    // SetFrontEnd would have to wait along with it.
    std::lock_guard<std::mutex> guard(FrontEndLock);
    TM2MFrontEnd* frontEnd = FFrontEnd;
    if (frontEnd == nullptr) return;
    settings = frontEnd->AutoReplySnapshot();
  }
  if (!settings.Enabled || !SameKeyWord(aText, Utf8ToWide(settings.KeyWord))) return;
  // Asked last, since MayAnswer logs skipped answers: asked earlier it would do so for messages
  // that are not the keyword.
  if (!MayAnswer(aOriginator)) return;
  LogLine(Format("Auto-reply: \"%s\"", {settings.ReplyText}));
  SendAnswer(aOriginator, aDest, settings.ReplyText);
}

void TM2MDM::Reply(const std::string& aOriginator, const std::string& aDest, const std::string& aText) {
  // The guard is asked on the caller's thread and is the same one that automatic answers use, so
  // both count towards one limit per number.
  if (!MayAnswer(aOriginator)) return;
  LogLine(Format("Reply: \"%s\"", {aText}));
  Worker.Post([this, aOriginator, aDest, aText] { SendAnswer(aOriginator, aDest, aText); });
}

bool TM2MDM::MayAnswer(const std::string& aOriginator) {
  const std::string clientNumber = M2MClient.Param("CLIENT_NUMBER");
  // Never to the client's own number, which would answer itself.
  if (!TrimSpaces(clientNumber).empty() && TrimSpaces(aOriginator) == TrimSpaces(clientNumber)) {
    LogLine(Format("Auto-reply to the own number \"%s\" skipped", {CodePageToUtf8(aOriginator)}));
    return false;
  }
  switch (FAutoReplyGuard.Check(aOriginator, GetTickCount32())) {
    case TM2MAutoReplyGuard::arAnswer:
      return true;
    case TM2MAutoReplyGuard::arSkipReport:
      LogLine(Format(
          "Auto-reply to \"%s\" skipped: %d replies within %d minutes",
          {CodePageToUtf8(aOriginator), FAutoReplyGuard.MaxPerNumber(), FAutoReplyGuard.WindowMinutes()}));
      return false;
    case TM2MAutoReplyGuard::arSkipQuietly:
      return false;
  }
  // Reached only for a result outside the three above, and refuses the answer.
  return false;
}

void TM2MDM::SendAnswer(const std::string& aOriginator, const std::string& aDest, const std::string& aText) {
  const std::string clientNumber = M2MClient.Param("CLIENT_NUMBER");
  TComposerInput answer;
  answer.MSISDN = aOriginator;
  // The suffix the originator wrote to is the one the answer comes from.
  answer.Suffix = aDest.size() > clientNumber.size() ? aDest.substr(clientNumber.size()) : "";
  answer.Message = aText;
  TQuandorM2MSMSSubmit submit;
  try {
    FillSubmit(answer, submit);
    // A text answer keeps the plain data coding 0 of an answer; Unicode keeps its 8.
    if (submit.DCS == 242) submit.DCS = 0;
    M2MClient.SubmitSMS(submit);
    const std::string id = WideToCodePage(submit.Attribs.FromId);
    // Tracked for this run only: StoreSent is not called for answers, so a report that comes after
    // a restart finds no stored copy.
    FReports.AddCopy(id, submit.Recipients, Now());
    LogLine(Format("Id: \"%s\"", {CodePageToUtf8(id)}));
  } catch (...) {
    // The failure ends here: on the processing thread the incoming message still goes on to the
    // front end.
    LogFailure(std::current_exception());
  }
}
