/*
 * Talks HTTP to one listener of the simulator on the loopback address and builds the XML that
 * tests post to it. Answers and transport failures alike pass through ToReply, so callers work
 * with a plain TReply. The builders nest: TextSubmit wraps its content with SmsAction, and
 * ClientDocument places a payload behind the auth block. They join text without escaping, so
 * arguments must already be valid XML content.
 */
#include "SimTestSupport.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

TSimHttp::TSimHttp(int port) : FClient(std::make_unique<httplib::Client>("127.0.0.1", port)) {
  FClient->set_keep_alive(true);
  FClient->set_tcp_nodelay(true);
  // Bounds the wait for an answer to five seconds, so a silent simulator fails a test instead of
  // hanging it.
  FClient->set_read_timeout(5, 0);
}

static TReply ToReply(const httplib::Result& result) {
  TReply reply;
  // An empty result must not be dereferenced; the default reply carries the failure as its status.
  if (!result) return reply;
  reply.Status = result->status;
  reply.Body = result->body;
  reply.Headers = result->headers;
  return reply;
}

TReply TSimHttp::Get(const std::string& path, const httplib::Headers& headers) {
  return ToReply(FClient->Get(path.c_str(), headers));
}

TReply TSimHttp::Post(const std::string& path, const std::string& body, const httplib::Headers& headers) {
  return ToReply(FClient->Post(path.c_str(), headers, body, "text/xml"));
}

nlohmann::json TSimHttp::Json(const std::string& path) {
  const TReply reply = Get(path);
  // A failed connection has status 0 and also ends here, before an empty body reaches the parser.
  if (reply.Status != 200)
    throw std::runtime_error("admin GET " + path + " gave " + std::to_string(reply.Status));
  return nlohmann::json::parse(reply.Body);
}

TReply TSimHttp::PostJson(const std::string& path, const nlohmann::json& body) {
  return ToReply(FClient->Post(path.c_str(), body.dump(), "application/json"));
}

std::string ClientDocument(const std::string& fromClient, const std::string& fromId,
                           const std::string& authType, const std::string& authContent,
                           const std::string& payload, const std::string& toClient,
                           const std::string& toRef) {
  std::string root = "<m2m:request from-client=\"" + fromClient + "\" from-id=\"" + fromId +
                     "\" timestamp=\"2024-12-14T09:05:07\"";
  if (!toClient.empty()) root += " to-client=\"" + toClient + "\"";
  if (!toRef.empty()) root += " to-ref=\"" + toRef + "\"";
  root += " xmlns:m2m=\"" + kM2MNs + "\">";
  const std::string auth = authContent.empty()
                               ? "<m2m:auth type=\"" + authType + "\"/>"
                               : "<m2m:auth type=\"" + authType + "\">" + authContent + "</m2m:auth>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + root + "\r\n" + auth + "\r\n" + payload +
         "\r\n</m2m:request>\r\n";
}

std::string SmsAction(const std::string& inner) {
  return "<sms:action xmlns:sms=\"" + kSmsNs + "\">" + inner + "</sms:action>";
}

std::string TextSubmit(const std::string& text, const std::string& recipients, const std::string& reports) {
  std::string rcpts;
  size_t start = 0;
  // For "111;222" the passes cut 0 to 3 and 4 to 7, then start is 8 and the loop ends. Because of
  // <=, an empty list still writes one recipient with an empty number.
  while (start <= recipients.size()) {
    const size_t end = std::min(recipients.find(';', start), recipients.size());
    rcpts += "<sms:rcpt msisdn=\"" + recipients.substr(start, end - start) + "\"/>\r\n";
    start = end + 1;
  }
  return SmsAction("<sms:out reports=\"" + reports + "\"><sms:text>" + text + "</sms:text>\r\n" + rcpts +
                   "</sms:out>\r\n");
}

std::string HmacBase64(const std::string& message, const std::string& key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  // SHA-1 gives 20 bytes, hence 28 characters and the NUL that EVP_EncodeBlock appends but does
  // not count.
  unsigned char base64[64];
  const int written = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return std::string(reinterpret_cast<const char*>(base64), written);
}

bool ReadDelivered(const std::string& body, TDelivered& delivered) {
  // load_buffer parses its own copy, so the document may outlive body.
  return static_cast<bool>(delivered.Doc.load_buffer(
      body.data(), body.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8));
}
