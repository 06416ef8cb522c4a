// Secrets never reach the client log in clear: the CRAM answer in the header blocks, the basic
// password in the bodies both ways.
#include <regex>

#include "IntegrationSupport.h"

using namespace integration;

namespace {

class Secrets : public TClientFixture {
 protected:
  // Every text of the client log, one after the other.
  std::string WholeLog() const {
    std::string all;
    for (const auto& entry : LogEntries()) all += entry.Text + "\n";
    return all;
  }
};

}  // namespace

TEST_F(Secrets, TheCramAnswerIsMaskedInEveryLoggedHeaderBlock) {
  StartSimulator(SimConfig("", "cram=1\ncram-id=APP1-ID\ncram-key=ck"));
  std::string sent;
  TConnectionIntercept intercept;
  intercept.OnData = [&](bool aSent, const char* data, size_t size) {
    if (aSent) sent.append(data, size);
  };
  FClient = std::make_unique<TQuandorM2MClient>();
  FClient->SetClientIntercepts(&intercept);
  TStringList params = {"CRAM_ALG=1", "CRAM_ID=APP1-ID", "CRAM_KEY=ck", "CRAM_CHALLENGE_EXPIRATION=60"};
  for (const auto& line : GatewayParams()) params.push_back(line);
  FClient->SetParams(params);
  FClient->Logger = &FLog;
  FClient->SetReceiverTimeout(0);
  FClient->Open();
  FClient->SendPing("");
  FClient->Close();

  // The answers that went out on the wire...
  std::vector<std::string> answers;
  const std::regex answerLine("X-Auth-Challenge: ([^\r\n]+)\r\n");
  for (std::sregex_iterator it(sent.begin(), sent.end(), answerLine), end; it != end; ++it)
    answers.push_back((*it)[1]);
  ASSERT_FALSE(answers.empty()) << sent;
  // ... are nowhere in the log, which shows the header with its value masked.
  const std::string log = WholeLog();
  for (const std::string& answer : answers) EXPECT_EQ(log.find(answer), std::string::npos) << answer;
  EXPECT_TRUE(Logged(LogChannel::Receiver | 17, "X-Auth-Challenge: ********\r\n"));
  const std::regex anyValue("X-Auth-Challenge: (?!\\*{8}\r)");
  EXPECT_FALSE(std::regex_search(log, anyValue)) << log;
}

TEST_F(Secrets, TheBasicPasswordIsMaskedInTheRequestsAndInTheAnswers) {
  const std::string password = "S3cr3t-pw";
  StartSimulator(SimConfig("", "auth=basic\npassword=" + password));
  OpenClient({"AUTH_METHOD=1", "AUTH_PASSWORD=" + password});
  // Out: a post of the client's own carries the password.
  Client().SendPing("");
  // In: a document of the gateway's, and one whose type the reader understands only by its entity.
  QueueMO({{"msisdn", "4711"}, {"text", "plain"}});
  const std::string raw =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<m2m:request from-client=\"GATEWAY\" from-id=\"GATEWAY:raw-1\" timestamp=\"2026-01-02T03:04:05\" "
      "to-client=\"APP1\" xmlns:m2m=\"http://m2m.example.com/public/m2m-framework.xs\">\r\n"
      "<m2m:auth type=\"&#x62;asic\">" +
      password +
      "</m2m:auth>\r\n"
      "<sms:action xmlns:sms=\"http://m2m.example.com/public/sms.xs\"><sms:in msisdn=\"4712\" dest=\"1234\">"
      "<sms:text-in>entity</sms:text-in></sms:in></sms:action>\r\n</m2m:request>\r\n";
  AdminPost("/raw", {{"body", raw}});
  // Ping result, MO and the raw MO: all three were read, so each carried the password as basic.
  ASSERT_TRUE(WaitProcessed(3));
  CloseClient();
  EXPECT_EQ(WholeLog().find(password), std::string::npos) << WholeLog();
  EXPECT_TRUE(Logged(LogChannel::Receiver | 1, "<m2m:auth type=\"basic\">********</m2m:auth>"));
  EXPECT_TRUE(Logged(LogChannel::Sender | 2, "<m2m:auth type=\"basic\">********</m2m:auth>"));
  EXPECT_TRUE(Logged(LogChannel::Sender | 2, "<m2m:auth type=\"&#x62;asic\">********</m2m:auth>"));
}
