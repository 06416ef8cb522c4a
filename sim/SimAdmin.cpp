// The admin API of the simulator: JSON over HTTP on its own listener.
#include <httplib.h>

#include <algorithm>
#include <ctime>

#include "SimDocument.h"
#include "SimServer.h"
#include "SimSms.h"
#include "SimText.h"

namespace m2msim {

namespace {

using json = nlohmann::json;

// The false argument makes the parser return a discarded value instead of throwing, so broken
// syntax and a non-object both end in the same 400 refusal.
json ParseBody(const std::string& text) {
  json body = json::parse(text, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw ESimRefused(400, "body is not a JSON object");
  return body;
}

// The fallback serves only an absent key. A key that is present with null or a number is refused,
// not replaced.
std::string Text(const json& body, const char* key, bool required, const std::string& fallback = "") {
  if (!body.contains(key)) {
    if (required) throw ESimRefused(400, std::string("missing \"") + key + "\"");
    return fallback;
  }
  if (!body[key].is_string()) throw ESimRefused(400, std::string("\"") + key + "\" is not a string");
  return body[key].get<std::string>();
}

// The range is checked as long long before narrowing to int, so a large value cannot wrap into the
// range. A value such as 3.0 is refused because the parser holds it as a float. The fallback
// itself is not checked.
int Number(const json& body, const char* key, int fallback, int low, int high) {
  if (!body.contains(key)) return fallback;
  if (!body[key].is_number_integer() || body[key].get<long long>() < low || body[key].get<long long>() > high)
    throw ESimRefused(400, std::string("\"") + key + "\" is not an integer in " + std::to_string(low) + ".." +
                               std::to_string(high));
  return body[key].get<int>();
}

// An absent optional key reaches DecodeHex as an empty string.
std::string Hex(const json& body, const char* key, bool required) {
  std::string bytes;
  if (!DecodeHex(Text(body, key, required), bytes))
    throw ESimRefused(400, std::string("\"") + key + "\" is not hexadecimal");
  return bytes;
}

void Answer(httplib::Response& res, const json& value) {
  res.status = 200;
  res.set_content(value.dump(), "application/json");
}

}  // namespace

// Registers the routes on FAdmin, which must exist by then. POST routes that take a body go
// through route, and the GET routes that show state go through listing.
void TSimServer::SetUpAdmin() {
  auto& server = *FAdmin;
  server.set_payload_max_length(kMaxAdminBody);
  server.set_tcp_nodelay(true);
  // Wraps a member handler so that it can simply throw ESimRefused: the exception becomes a JSON
  // error with the status it carries, and is noted in the log. The member pointer is captured by
  // value because the returned handler outlives this call.
  auto route = [this](void (TSimServer::*member)(const std::string&, httplib::Response&)) {
    return [this, member](const httplib::Request&, httplib::Response& res,
                          const httplib::ContentReader& reader) {
      try {
        std::string body;
        // When ReadBody returns false the handler does not run, and the response stays as ReadBody
        // left it.
        if (ReadBody(reader, kMaxAdminBody, body, res)) (this->*member)(body, res);
      } catch (const ESimRefused& refused) {
        res.status = refused.Status;
        res.set_content(json{{"error", refused.what()}}.dump(), "application/json");
        LogNote(refused.what());
      }
    };
  };
  // The member is called on each request, so the answer shows the state at that moment and not at
  // registration.
  auto listing = [this](json (TSimState::*member)()) {
    return
        [this, member](const httplib::Request&, httplib::Response& res) { Answer(res, (FState.*member)()); };
  };
  server.Post("/mo", route(&TSimServer::AdminMO));
  server.Post("/report", route(&TSimServer::AdminReport));
  server.Post("/ping", route(&TSimServer::AdminPing));
  server.Post("/raw", route(&TSimServer::AdminRaw));
  server.Post("/faults", route(&TSimServer::AdminFaults));
  // Needs no body, so it bypasses route. Both the state and FCram are cleared before the answer
  // goes out.
  server.Post("/reset", [this](const httplib::Request&, httplib::Response& res) {
    FState.Reset();
    FCram.Clear();
    Answer(res, json::object());
  });
  server.Get("/submits", listing(&TSimState::Submits));
  server.Get("/requests", listing(&TSimState::Requests));
  server.Get("/deliveries", listing(&TSimState::Deliveries));
  server.Get("/pings", listing(&TSimState::Pings));
  server.Get("/stats", listing(&TSimState::Stats));
  // The library runs this handler before the response is written and the logger below afterwards;
  // both pass the request to LogLine, with MarkLogged called in between.
  server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    LogLine("admin", req, res);
    MarkLogged();
  });
  server.set_logger(
      [this](const httplib::Request& req, const httplib::Response& res) { LogLine("admin", req, res); });
}

// Without "to_client" the configured default client is used. The id is cut to 40 characters in the
// refusal, so that a long value does not fill the answer and the log note.
const TSimClient& TSimServer::AdminClient(const json& body) const {
  const std::string id = Text(body, "to_client", false, FConfig.DefaultClient);
  const TSimClient* client = FConfig.FindClient(id);
  if (!client) throw ESimRefused(400, "unknown client \"" + id.substr(0, 40) + "\"");
  return *client;
}

// Builds one message from the JSON fields and queues it whole or, with "split", in parts. The data
// coding has to be settled before the body is read, because it decides whether a text is stored as
// text or as UCS-2 octets.
void TSimServer::AdminMO(const std::string& text, httplib::Response& res) {
  const json body = ParseBody(text);
  const TSimClient& client = AdminClient(body);
  TSimMO mo;
  mo.Msisdn = Text(body, "msisdn", true);
  mo.Dest = Text(body, "dest", false, client.Number);
  // Equal answers mean that both keys are there or neither is, and both cases are refused.
  if (body.contains("text") == body.contains("hex"))
    throw ESimRefused(400, "give either \"text\" or \"hex\"");
  const bool split = body.contains("split");
  mo.Binary = body.contains("hex");
  // Without "dcs", hex data gets 4 (8-bit data), a text to be split gets 8 (UCS-2, which
  // QueueParts demands), and another text gets 0.
  mo.Dcs = Number(body, "dcs", mo.Binary ? 4 : split ? 8 : 0, 0, 255);
  if (mo.Binary) {
    mo.Body = Hex(body, "hex", true);
    mo.Udh = Hex(body, "udh", false);
  } else if (IsUcs2Dcs(mo.Dcs)) {
    // A text with a UCS-2 data coding goes as its octets, in the 8-bit data form.
    mo.Binary = true;
    if (!Utf8ToUcs2(Text(body, "text", true), mo.Body)) throw ESimRefused(400, "\"text\" is not UTF-8");
    mo.Udh = Hex(body, "udh", false);
  } else {
    mo.Text = Text(body, "text", true);
    // The presence of the key is what counts here, so even an empty "udh" is refused with a plain
    // text.
    if (body.contains("udh")) throw ESimRefused(400, "\"udh\" goes with \"hex\" or a UCS-2 \"dcs\"");
  }
  mo.Pid = Number(body, "pid", 0, 0, 255);
  mo.Imsi = Text(body, "imsi", false);
  mo.MscAddr = Text(body, "msc_addr", false);
  // A whole message answers with a single "from_id", a split one with the list "from_ids" in the
  // order of queuing.
  if (!split) {
    Answer(res, {{"from_id", Queue(client, "sms:in", "sms", true, MOInner(mo), "")}});
    return;
  }
  Answer(res, {{"from_ids", QueueParts(client, mo, body["split"])}});
}

// A long UCS-2 text as concatenated parts, as a handset sends it; "split" says how they arrive:
// {"reference": 0..65535 (above 255 the 16-bit element 08), "order": "in" | "reverse",
//  "drop": n (part n never arrives), "twice": n (part n arrives twice)}.
nlohmann::json TSimServer::QueueParts(const TSimClient& client, const TSimMO& whole,
                                      const nlohmann::json& how) {
  // The header must be empty because each part gets its own concatenation header below.
  if (!whole.Binary || !IsUcs2Dcs(whole.Dcs) || !whole.Udh.empty())
    throw ESimRefused(400, "\"split\" takes a \"text\" with a UCS-2 \"dcs\" and no \"udh\"");
  if (!how.is_object()) throw ESimRefused(400, "\"split\" is an object");
  const std::vector<std::string> bodies = SplitUcs2(whole.Body);
  const int count = static_cast<int>(bodies.size());
  // The count and the part number each take one octet in the concatenation header, hence the limit
  // of 255. All checks come before the first Queue call, so a refused request leaves no parts
  // behind.
  if (count < 1 || count > 255) throw ESimRefused(400, "\"text\" makes 1 to 255 parts");
  const int reference = Number(how, "reference", 1, 0, 65535);
  const std::string order = Text(how, "order", false, "in");
  if (order != "in" && order != "reverse") throw ESimRefused(400, "\"order\" is in or reverse");
  // Part numbers start at 1, so the default 0 matches no part and switches the option off.
  const int drop = Number(how, "drop", 0, 0, count);
  const int twice = Number(how, "twice", 0, 0, count);
  std::vector<int> numbers;
  // The drop test comes first, so a part named by both options does not arrive at all. Three parts
  // with drop 1 and twice 3 give 2, 3, 3.
  for (int n = 1; n <= count; ++n) {
    if (n == drop) continue;
    numbers.push_back(n);
    if (n == twice) numbers.push_back(n);
  }
  // Reversing after the doubling keeps the copies next to each other: three parts with twice 2 go
  // out as 3, 2, 2, 1.
  if (order == "reverse") std::reverse(numbers.begin(), numbers.end());
  nlohmann::json ids = nlohmann::json::array();
  // Each part starts as a copy of the whole, so addresses, data coding and protocol id agree. The
  // header carries the full count even when a part was dropped, so the receiver can tell that one
  // is missing.
  for (const int n : numbers) {
    TSimMO part = whole;
    part.Udh = ConcatHeader(reference, count, n);
    part.Body = bodies[static_cast<size_t>(n - 1)];
    ids.push_back(Queue(client, "sms:in", "sms", true, MOInner(part), ""));
  }
  return ids;
}

void TSimServer::AdminReport(const std::string& text, httplib::Response& res) {
  const json body = ParseBody(text);
  const TSimClient& client = AdminClient(body);
  const std::string msisdn = Text(body, "msisdn", true);
  const std::string status = Text(body, "status", true);
  bool known = false;
  // The status must match a name in kStatusNames exactly; an unknown one is refused before
  // anything is queued.
  for (const char* name : kStatusNames) known = known || status == name;
  if (!known) throw ESimRefused(400, "unknown status \"" + status.substr(0, 40) + "\"");
  const std::string inner = ReportInner(msisdn, status, Text(body, "text", false));
  Answer(res, {{"from_id", Queue(client, "sms:report", "sms", true, inner, Text(body, "to_ref", false))}});
}

// The ping is recorded after queuing because Queue supplies the id that AddPing stores with the
// client.
void TSimServer::AdminPing(const std::string& text, httplib::Response& res) {
  const TSimClient& client = AdminClient(ParseBody(text));
  const std::string fromId = Queue(client, "ping:action", "ping", true,
                                   PingInner({{false, FConfig.Id, FormatTimestamp(std::time(nullptr))}}), "");
  FState.AddPing(fromId, client.Id);
  Answer(res, {{"from_id", fromId}});
}

// Goes around Queue and enqueues the given body as it stands, so it has to draw its own id. The id
// is returned to the caller but is not written into the body here.
void TSimServer::AdminRaw(const std::string& text, httplib::Response& res) {
  const json body = ParseBody(text);
  const TSimClient& client = AdminClient(body);
  const std::string fromId = FState.NewFromId();
  FState.Enqueue(client.Id, fromId, "raw", Text(body, "body", true));
  Answer(res, {{"from_id", fromId}});
}

// Reads one fault and attaches it to a mapping, either for a number of times or recurring.
void TSimServer::AdminFaults(const std::string& text, httplib::Response& res) {
  const json body = ParseBody(text);
  const std::string mapping = Text(body, "mapping", true);
  if (mapping != "receiver" && mapping != "sender" && mapping != "confirmer")
    throw ESimRefused(400, "mapping is receiver, sender or confirmer");
  TSimFault fault;
  // Counts the kinds named in the request. Each one found overwrites fault.Kind, so the count is
  // what catches a mixture: "status" together with "delay_ms" gives 2 and is refused before a
  // fault is added.
  int kinds = 0;
  if (body.contains("status")) {
    fault.Kind = TSimFault::kStatus;
    fault.Status = Number(body, "status", 500, 100, 599);
    ++kinds;
  }
  if (body.contains("delay_ms")) {
    fault.Kind = TSimFault::kDelay;
    fault.DelayMs = Number(body, "delay_ms", 0, 0, 60000);
    ++kinds;
  }
  if (body.contains("close")) {
    // False is refused instead of being read as absent, since the key alone already names the
    // kind.
    if (!body["close"].is_boolean() || !body["close"].get<bool>())
      throw ESimRefused(400, "\"close\" is true");
    fault.Kind = TSimFault::kClose;
    ++kinds;
  }
  if (body.contains("body")) {
    fault.Kind = TSimFault::kBody;
    fault.Body = Text(body, "body", true);
    ++kinds;
  }
  if (body.contains("cut")) {
    if (!body["cut"].is_boolean() || !body["cut"].get<bool>()) throw ESimRefused(400, "\"cut\" is true");
    fault.Kind = TSimFault::kCut;
    ++kinds;
  }
  if (kinds != 1)
    throw ESimRefused(400, "give one of \"status\", \"delay_ms\", \"close\", \"body\", \"cut\"");
  // "every" starts at 2 and makes a recurring fault. Otherwise "count" applies, and leaving out
  // both gives a count of 1.
  if (body.contains("every")) {
    if (body.contains("count")) throw ESimRefused(400, "give \"count\" or \"every\", not both");
    FState.AddRecurringFault(mapping, fault, Number(body, "every", 2, 2, 100000));
  } else {
    FState.AddFault(mapping, fault, Number(body, "count", 1, 1, 1000));
  }
  Answer(res, json::object());
}

}  // namespace m2msim
