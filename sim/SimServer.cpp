/*
 * Runs a gateway listener and an admin listener over HTTP and handles the requests of the first. A
 * gateway request is matched by path to one of three configured mappings, may meet an injected
 * fault, passes the CRAM check and then either posts a document or polls. What the gateway has to
 * say to a client, such as reports, looped messages and ping results, is not put in the HTTP
 * answer to a post but queued in FState: the sender mapping hands it out and the confirmer mapping
 * settles it, both under the same session number. Refusals are thrown as ESimRefused and become a
 * status in HandleGateway, while log details gather in a thread-local note that LogLine takes and
 * clears.
 */
#include "SimServer.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "SimDocument.h"
#include "SimSms.h"
#include "SimText.h"

namespace m2msim {

namespace {

// What a handler learnt about its request, for the one log line the logger writes after it.
struct TLogNote {
  std::string Session = "-";
  std::string Kind;
  std::string Reason;
  bool Logged = false;
};
// httplib runs the handler and the logging hooks of a request on one worker thread, so the note
// needs no lock. The thread goes on to serve other requests, so a note left behind would show up
// in a stranger's log line.
thread_local TLogNote gNote;

// Local time of day with milliseconds, such as 09:05:07.042. It uses localtime_r because several
// threads log at once and localtime shares one static result.
std::string NowText() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

// Session numbers are positive decimal integers given exactly once.
int SessionOf(const httplib::Request& req) {
  if (req.get_param_value_count("session") != 1) throw ESimRefused(400, "expected one session parameter");
  const std::string text = req.get_param_value("session");
  // The order matters: at most nine digits reach std::stoi, so the value is at most 999999999,
  // fits an int and cannot make stoi throw. The digit test also refuses signs and spaces, and
  // "000" fails as less than 1.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(text) < 1)
    throw ESimRefused(400, "bad session \"" + text.substr(0, 40) + "\"");
  gNote.Session = text;
  return std::stoi(text);
}

}  // namespace

void TSimServer::LogNote(const std::string& reason) {
  gNote.Reason = reason;
}
void TSimServer::MarkLogged() {
  gNote.Logged = true;
}

TSimServer::TSimServer(TSimConfig config, TSimOptions options)
    : FConfig(std::move(config)), FOptions(std::move(options)), FState(FConfig) {}

// Destroying a std::thread that is still joinable terminates the process, so the listeners are
// stopped and joined first.
TSimServer::~TSimServer() {
  Stop();
}

// Routes are set up before the ports are bound, and both ports are bound before a thread starts. A
// start error therefore leaves no thread running.
void TSimServer::Start() {
  if (!FOptions.TlsCert.empty() || !FOptions.TlsKey.empty()) {
    if (FOptions.TlsCert.empty() || FOptions.TlsKey.empty())
      throw ESimStartError("--tls-cert and --tls-key go together");
    FGateway = std::make_unique<httplib::SSLServer>(
        FOptions.TlsCert.c_str(), FOptions.TlsKey.c_str(),
        FOptions.TlsClientCa.empty() ? nullptr : FOptions.TlsClientCa.c_str());
  } else {
    if (!FOptions.TlsClientCa.empty()) throw ESimStartError("--tls-client-ca needs --tls-cert and --tls-key");
    FGateway = std::make_unique<httplib::Server>();
  }
  if (!FGateway->is_valid()) throw ESimStartError("cannot load the TLS certificate, key or client CA");
  // The admin listener is plain HTTP even when the gateway uses TLS.
  FAdmin = std::make_unique<httplib::Server>();
  SetUpGateway();
  SetUpAdmin();

  // Brings httplib's two ways of binding to one result: the port in use, or -1. With port 0 the
  // system chooses, and the number it chose is what gets returned.
  auto bind = [](httplib::Server& server, const std::string& host, int port, const char* what) {
    const int bound =
        port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0)
      throw ESimStartError(std::string("cannot listen for the ") + what + " on " + host + ":" +
                           std::to_string(port));
    return bound;
  };
  FGatewayPort = bind(*FGateway, FOptions.ListenHost, FOptions.ListenPort, "gateway");
  FAdminPort = bind(*FAdmin, FOptions.AdminHost, FOptions.AdminPort, "admin API");
  // listen_after_bind blocks until the server is stopped, hence a thread for each listener. The
  // ports are already stored, so the caller can read them as soon as Start returns.
  FGatewayThread = std::thread([this] { FGateway->listen_after_bind(); });
  FAdminThread = std::thread([this] { FAdmin->listen_after_bind(); });
}

// The null and joinable checks let this run before Start, after a Start that failed, and a second
// time from the destructor.
void TSimServer::Stop() {
  if (FGateway) FGateway->stop();
  if (FAdmin) FAdmin->stop();
  if (FGatewayThread.joinable()) FGatewayThread.join();
  if (FAdminThread.joinable()) FAdminThread.join();
}

// Compares the whole path, so "/x/" does not match "/x". An empty result means that no mapping has
// this path.
std::string TSimServer::MappingOf(const std::string& path) const {
  if (path == FConfig.Receiver) return "receiver";
  if (path == FConfig.Sender) return "sender";
  if (path == FConfig.Confirmer) return "confirmer";
  return "";
}

// Routed requests are logged and counted before their answer is sent, so that whoever got the
// answer also finds the line; the HTTP layer's own refusals are logged after they are sent.
void TSimServer::LogLine(const std::string& listener, const httplib::Request& req,
                         const httplib::Response& res) {
  // The note is taken and reset before the first return, so whichever way this ends the next
  // request on the thread starts with a fresh one.
  TLogNote note = std::move(gNote);
  gNote = TLogNote();
  if (note.Logged) return;
  if (listener == "gateway") {
    const std::string mapping = MappingOf(req.path);
    FState.Count(mapping.empty() ? "other" : mapping, res.status);
  }
  // Tested after the count, so the statistics stay complete when the log is off.
  if (FOptions.Quiet) return;
  std::string line = NowText() + " " + listener + " " + (req.method.empty() ? "-" : req.method) + " " +
                     (req.path.empty() ? "-" : req.path.substr(0, 200)) + " session=" + note.Session + " " +
                     std::to_string(res.status);
  if (!note.Kind.empty()) line += " " + note.Kind;
  if (!note.Reason.empty())
    line += " (" + note.Reason + ")";
  else if (res.status >= 400)
    line += " (refused by the HTTP layer)";
  // Paths, parameters and identifiers come from outside: none of them may start a line of its own.
  for (auto& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  // Added after the control characters are replaced, or the line's own end would turn into a
  // question mark as well.
  line += "\n";
  std::lock_guard lock(FLogLock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void TSimServer::SetUpGateway() {
  auto& server = *FGateway;
  // httplib owns the returned pool and deletes it when the listener ends.
  server.new_task_queue = [threads = FConfig.Threads] { return new httplib::ThreadPool(threads); };
  server.set_payload_max_length(kMaxBody);
  // httplib closes a connection after this many requests. The high value lets a client poll for a
  // long time over one connection.
  server.set_keep_alive_max_count(1000000);
  server.set_tcp_nodelay(true);
  // The pattern takes any path, so that unknown ones reach HandleGateway and get their 404 with a
  // reason in the log.
  server.Get(".*",
             [this](const httplib::Request& req, httplib::Response& res) { HandleGateway(req, res, ""); });
  // Reads the whole body before the request is handled. When that fails, ReadBody has already set
  // the status and the reason, and no fault is used up.
  const auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
    std::string body;
    if (ReadBody(reader, kMaxBody, body, res)) HandleGateway(req, res, body);
  };
  server.Post(".*", withBody);
  // These methods have no use of their own here. They are routed so that Handle can refuse them
  // with 405 and a reason, unless a fault or the CRAM check answers first.
  server.Put(".*", withBody);
  server.Delete(".*", withBody);
  server.Patch(".*", withBody);
  // Runs before the answer is written, the logger after it. LogLine clears the note, so the mark
  // has to be set after that call; the logger's own call then sees it, resets the note and writes
  // nothing.
  server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    LogLine("gateway", req, res);
    MarkLogged();
  });
  server.set_logger(
      [this](const httplib::Request& req, const httplib::Response& res) { LogLine("gateway", req, res); });
  // Takes exceptions that HandleGateway does not turn into a refusal. Their text goes neither to
  // the client nor to the log.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    gNote.Reason = "internal error";
  });
}

// Applies a fault that acts before the request is handled; true when it has answered.
bool TSimServer::ApplyFault(const TSimFault& fault, httplib::Response& res) {
  switch (fault.Kind) {
    case TSimFault::kDelay:
      gNote.Reason = "fault: delayed " + std::to_string(fault.DelayMs) + " ms";
      // The sleep holds a worker thread of the pool, so enough delays at once make other requests
      // wait too. Returning false lets the request be handled normally afterwards.
      std::this_thread::sleep_for(std::chrono::milliseconds(fault.DelayMs));
      return false;
    case TSimFault::kStatus:
      res.status = fault.Status;
      gNote.Reason = "fault: status";
      return true;
    case TSimFault::kBody:
      res.status = 200;
      res.set_content(fault.Body, "text/xml");
      gNote.Reason = "fault: body";
      return true;
    case TSimFault::kClose:
      // Headers promise a body that never comes: the connection drops mid-response.
      res.status = 200;
      res.set_content_provider(64, "text/xml", [](size_t, size_t, httplib::DataSink&) { return false; });
      gNote.Reason = "fault: connection closed";
      return true;
    // Nothing happens yet: HandleGateway calls CutAnswer for this kind once the request has been
    // handled.
    case TSimFault::kCut:
      return false;
  }
  return false;
}

// The request has been handled; its status line and headers go out as they are, but the body
// breaks off halfway and the connection drops. An answer without a body promises a few bytes and
// sends none, so that the client always sees the transport fail.
void TSimServer::CutAnswer(httplib::Response& res) {
  // set_content_provider adds a Content-Type of its own, so the old value is saved and its header
  // erased, or the answer would carry two.
  const std::string type = res.has_header("Content-Type") ? res.get_header_value("Content-Type") : "text/xml";
  res.headers.erase("Content-Type");
  // A body of 100 bytes promises 100 and sends 50. A body of one byte promises 1 and sends none,
  // since half of it rounds down to nothing.
  const size_t promised = res.body.empty() ? 16 : res.body.size();
  std::string half = res.body.substr(0, res.body.size() / 2);
  res.body.clear();
  // The half is moved into the lambda because httplib calls it after this function has returned.
  // Returning false makes httplib give up the response and drop the connection.
  res.set_content_provider(promised, type, [half = std::move(half)](size_t, size_t, httplib::DataSink& sink) {
    if (!half.empty()) sink.write(half.data(), half.size());
    return false;
  });
  // Keeps an earlier reason in brackets, so a refusal that was cut still shows why it was refused.
  gNote.Reason = "fault: cut after handling" + (gNote.Reason.empty() ? "" : " (" + gNote.Reason + ")");
}

// Bodies go through the content reader: the library's own body buffer refuses anything above
// 8 KiB in the packaged build, and a chunked body has no length to check up front.
bool TSimServer::ReadBody(const httplib::ContentReader& reader, size_t limit, std::string& body,
                          httplib::Response& res) {
  // Returning false stops the reader, so memory use goes past the limit by no more than the last
  // piece received. A body of exactly the limit passes.
  const bool complete = reader([&](const char* data, size_t length) {
    body.append(data, length);
    return body.size() <= limit;
  });
  if (complete) return true;
  // The reader has set 413 itself when the declared length was too large.
  const bool tooLarge = res.status == 413 || body.size() > limit;
  res.status = tooLarge ? 413 : 400;
  gNote.Reason = tooLarge ? "body above " + std::to_string(limit) + " bytes" : "body cut short";
  return false;
}

void TSimServer::HandleGateway(const httplib::Request& req, httplib::Response& res, const std::string& body) {
  const std::string mapping = MappingOf(req.path);
  // Checked before a fault is taken, so requests to unknown paths do not use up or advance the
  // faults of a mapping.
  if (mapping.empty()) {
    res.status = 404;
    gNote.Reason = "no such mapping";
    return;
  }
  // Taken before the method, session and credentials are looked at, so a request that ends up
  // refused uses up a fault as well.
  const auto fault = FState.TakeFault(mapping);
  if (fault && ApplyFault(*fault, res)) return;
  try {
    Handle(req, res, mapping, body);
  } catch (const ESimRefused& refused) {
    res.status = refused.Status;
    gNote.Reason = refused.what();
  }
  // By now the state has changed although the client sees a failure: a polled document is in
  // flight and comes again after the redelivery time, and a posted one has been recorded. Refusals
  // are cut too.
  if (fault && fault->Kind == TSimFault::kCut) CutAnswer(res);
}

void TSimServer::Handle(const httplib::Request& req, httplib::Response& res, const std::string& mapping,
                        const std::string& body) {
  bool challengeOnly = false;
  // Null means that the request carried no CRAM headers. Whether that is acceptable depends on the
  // client, which Receive and Poll find out later.
  const TSimClient* cramClient = CheckCram(req, res, challengeOnly);
  // A GET that asks for a challenge is answered here on any of the three mappings, before the
  // method check, so a client can fetch one from the receiver path and then post to it.
  if (challengeOnly) return;
  if (mapping == "receiver") {
    if (req.method != "POST") throw ESimRefused(405, "the receiver takes POST");
    Receive(body, res, cramClient);
  } else {
    // HEAD reaches the GET handler too, and must not put a document in flight unseen.
    if (req.method != "GET") throw ESimRefused(405, "the " + mapping + " takes GET");
    Poll(req, res, mapping, cramClient);
  }
}

// Identifies the client by its CRAM identifier when the request carries CRAM headers; hands out
// a challenge to a GET without an answer; refuses wrong or stale answers with a fresh challenge.
const TSimClient* TSimServer::CheckCram(const httplib::Request& req, httplib::Response& res,
                                        bool& challengeOnly) {
  if (!req.has_header("X-Auth-Alg") && !req.has_header("X-Auth-Id") && !req.has_header("X-Auth-Challenge"))
    return nullptr;
  const std::string alg = req.get_header_value("X-Auth-Alg");
  const std::string id = req.get_header_value("X-Auth-Id");
  if (alg != "CRAM-SHA1") throw ESimRefused(400, "unsupported CRAM algorithm \"" + alg.substr(0, 40) + "\"");
  const TSimClient* client = FConfig.FindCramClient(id);
  if (!client) throw ESimRefused(401, "unknown CRAM id \"" + id.substr(0, 40) + "\"");
  // The headers survive the exceptions thrown after it, because HandleGateway changes nothing but
  // the status. A refused client can thus compute its next answer without another GET.
  auto challenge = [&](int status) {
    res.status = status;
    res.set_header("X-Auth-Alg", alg);
    res.set_header("X-Auth-Challenge", FCram.NewChallenge(id));
  };
  if (!req.has_header("X-Auth-Challenge")) {
    if (req.method == "GET") {
      challenge(200);
      gNote.Kind = "challenge for " + id;
      challengeOnly = true;
      return client;
    }
    challenge(401);
    throw ESimRefused(401, "no CRAM answer");
  }
  // The setting is in seconds: 30 becomes 30000 milliseconds.
  const auto idle = std::chrono::milliseconds(static_cast<long>(client->CramExpiration * 1000));
  if (!FCram.Verify(id, client->CramKey, req.get_header_value("X-Auth-Challenge"), idle)) {
    challenge(401);
    throw ESimRefused(401, "wrong or stale CRAM answer");
  }
  return client;
}

// Wraps the inner markup in an envelope from the gateway and queues it for the client. The id goes
// into both the document and the queue entry. It is drawn and queued under separate locks, so with
// several threads the ids may stand in the queue out of number order.
std::string TSimServer::Queue(const TSimClient& to, const std::string& kind, const std::string& prefix,
                              bool action, const std::string& inner, const std::string& toRef) {
  TSimEnvelope envelope;
  envelope.FromClient = FConfig.Id;
  envelope.FromId = FState.NewFromId();
  envelope.ToClient = to.Id;
  envelope.ToRef = toRef;
  envelope.Timestamp = std::time(nullptr);
  FState.Enqueue(to.Id, envelope.FromId, kind, WriteDocument(FConfig, to, envelope, prefix, action, inner));
  return envelope.FromId;
}

// Checks who sent the document before recording anything. The client is the one named in the
// document; CRAM headers can only confirm it.
void TSimServer::Receive(const std::string& body, httplib::Response& res, const TSimClient* cramClient) {
  TSimIncoming in = ReadIncoming(body, FConfig);
  gNote.Kind = in.Kind;
  const TSimClient* client = FConfig.FindClient(in.FromClient);
  if (!client) throw ESimRefused(401, "unknown client \"" + in.FromClient.substr(0, 40) + "\"");
  if (client->Cram && !cramClient) throw ESimRefused(401, "CRAM required for " + client->Id);
  // Compares addresses, so it relies on both lookups returning pointers into the one FConfig.
  // CheckAuth follows in any case: a CRAM answer does not replace the auth block.
  if (cramClient && cramClient != client) throw ESimRefused(401, "CRAM id of another client");
  CheckAuth(in, *client);
  const bool forGateway = in.ToClient.empty() || in.ToClient == FConfig.Id;
  // Only pings are routed by addressee; an "sms:out" is handled here whatever its addressee.
  // PassPingOn dereferences the result of the same lookup unchecked and depends on this test.
  if (in.Kind != "sms:out" && !forGateway && !FConfig.FindClient(in.ToClient))
    throw ESimRefused(400, "ping for unknown client \"" + in.ToClient.substr(0, 40) + "\"");

  FState.AddRequest({{"from_id", in.FromId},
                     {"from_client", in.FromClient},
                     {"to_client", in.ToClient},
                     {"to_ref", in.ToRef},
                     {"timestamp", in.Timestamp},
                     {"kind", in.Kind},
                     {"payload", in.PayloadXml()}});
  if (in.Kind == "sms:out")
    Submit(in, *client);
  else if (!forGateway)
    PassPingOn(in);
  else if (in.Kind == "ping:action")
    AnswerPing(in, *client);
  else if (!FState.AnswerPing(in.ToRef, in.FromClient, [&] {
             nlohmann::json hops = nlohmann::json::array();
             for (const auto& hop : in.Hops())
               hops.push_back({{"name", hop.Name}, {"timestamp", hop.Timestamp}, {"echo", hop.Echo}});
             return hops;
           }()))
    gNote.Reason = "answers no ping of the gateway";
  // An accepted post gets an empty 200, also when it is a ping result that matches no ping, which
  // only the log line tells.
  res.status = 200;
  res.set_content("", "text/xml");
}

// Records the submission for the admin side, then queues what a network would send back for it.
// Recipients are taken in order, and one listed twice gets its reports twice.
void TSimServer::Submit(const TSimIncoming& in, const TSimClient& client) {
  const TSimSubmit submit = in.Submit();
  nlohmann::json entry = {{"from_client", in.FromClient},
                          {"from_id", in.FromId},
                          {"to_client", in.ToClient},
                          {"to_ref", in.ToRef},
                          {"timestamp", in.Timestamp},
                          {"recipients", submit.Recipients},
                          {"sources", submit.Sources},
                          {"dcs", submit.Dcs},
                          {"pid", submit.Pid},
                          {"reports", submit.Reports},
                          {"validity_period", submit.ValidityPeriod},
                          {"same_reply_path", submit.SameReplyPath},
                          {"suffix", submit.Suffix},
                          {"category", submit.Category}};
  if (submit.Binary) {
    entry["hex"] = HexUpper(submit.Body);
    entry["udh"] = HexUpper(submit.Udh);
    // What a handset would show: the decoded text of UCS-2, the place of a part in its message.
    if (IsUcs2Dcs(submit.Dcs)) entry["text"] = Ucs2ToUtf8(submit.Body);
    TSimConcat concat;
    if (FindConcat(submit.Udh, concat))
      entry["concat"] = {{"reference", concat.Reference}, {"count", concat.Count}, {"number", concat.Number}};
  } else {
    entry["text"] = submit.Text;
  }
  FState.AddSubmit(entry);

  for (const auto& recipient : submit.Recipients) {
    // An empty setting turns this off, so that an empty recipient is not taken for the
    // undeliverable number.
    const bool fails = !FConfig.Undeliverable.empty() && recipient == FConfig.Undeliverable;
    const char* final = fails ? "undeliverable" : "delivered";
    // With "all" an undeliverable recipient yields "accepted" and then "undeliverable". With
    // "failures" it yields just the second, and a delivered one yields nothing. Other values, such
    // as "none", leave the list empty.
    std::vector<std::string> statuses;
    if (submit.Reports == "failures" && fails) statuses = {final};
    if (submit.Reports == "init") statuses = {"accepted"};
    if (submit.Reports == "boundary" || submit.Reports == "all") statuses = {"accepted", final};
    // The submission's own id goes into each report as its reference, so the client can tell which
    // message it belongs to.
    for (const auto& status : statuses)
      Queue(client, "sms:report", "sms", true, ReportInner(recipient, status, ""), in.FromId);
    // A message to the loopback number comes back to its sender as an incoming one, queued after
    // that recipient's reports. Its destination is the client's number with the suffix appended:
    // 1234 and 56 give 123456.
    if (recipient == FConfig.Loopback && !fails) {
      TSimMO mo;
      mo.Msisdn = FConfig.Loopback;
      mo.Dest = client.Number + submit.Suffix;
      mo.Binary = submit.Binary;
      mo.Text = submit.Text;
      mo.Udh = submit.Udh;
      mo.Body = submit.Body;
      mo.Dcs = submit.Binary ? submit.Dcs : 0;
      mo.Pid = submit.Pid;
      Queue(client, "sms:in", "sms", true, MOInner(mo), "");
    }
  }
}

// A ping for the gateway comes back as a result with an echo record.
void TSimServer::AnswerPing(const TSimIncoming& in, const TSimClient& client) {
  // The records already in the ping are kept and the gateway's is appended, so the result shows
  // the whole way in order.
  auto hops = in.Hops();
  hops.push_back({true, FConfig.Id, FormatTimestamp(std::time(nullptr))});
  Queue(client, "ping:result", "ping", false, PingInner(hops), in.FromId);
}

// A ping for another known client travels on to it with its envelope unchanged: an action with
// one more hop record, a result (the answer to that client's ping) as it came.
void TSimServer::PassPingOn(const TSimIncoming& in) {
  // Receive has checked that this client exists.
  const TSimClient& to = *FConfig.FindClient(in.ToClient);
  auto hops = in.Hops();
  if (in.Action) hops.push_back({false, FConfig.Id, FormatTimestamp(std::time(nullptr))});
  TSimEnvelope envelope;
  envelope.FromClient = in.FromClient;
  // The original sender's id is kept, not a new one, so the result that comes back refers to an id
  // the sender knows.
  envelope.FromId = in.FromId;
  envelope.ToClient = in.ToClient;
  envelope.ToRef = in.ToRef;
  // The time of passing on, not the time the sender wrote.
  envelope.Timestamp = std::time(nullptr);
  FState.Enqueue(to.Id, in.FromId, in.Kind,
                 WriteDocument(FConfig, to, envelope, "ping", in.Action, PingInner(hops)));
}

void TSimServer::Poll(const httplib::Request& req, httplib::Response& res, const std::string& mapping,
                      const TSimClient* cramClient) {
  const int session = SessionOf(req);
  // Without CRAM a poll does not say who is asking, so it is served as the default client. If that
  // client must use CRAM, the poll is refused.
  const TSimClient* client = cramClient ? cramClient : FConfig.Default();
  if (client->Cram && !cramClient) throw ESimRefused(401, "CRAM required for " + client->Id);
  res.status = 200;
  if (mapping == "sender") {
    std::string document, kind;
    // Deliver remembers the document under this session, and the confirmer must be called with the
    // same number to settle it. An empty queue is a normal 200 without a body.
    if (FState.Deliver(client->Id, session, document, kind)) {
      res.set_content(document, "text/xml; charset=utf-8");
      gNote.Kind = kind;
    } else {
      res.set_content("", "text/xml");
      gNote.Kind = "empty";
    }
  } else {
    std::string fromId;
    // Both outcomes answer 200 with an empty body; the difference shows in the log alone.
    gNote.Kind = FState.Confirm(client->Id, session, fromId) ? "confirmed " + fromId : "nothing to confirm";
    res.set_content("", "text/xml");
  }
}

}  // namespace m2msim
