// The client's own requests reach the gateway with exactly what the application set.
#include "IntegrationSupport.h"
#include "components/CodePage.h"
#include "fixtures/ErrorText.h"
#include "message/SMSSubmit.h"

using namespace integration;

namespace {

class Send : public TClientFixture {};

}  // namespace

// Each case fills a submit, sends it and compares the gateway's record with the listed fields
// only; a field missing from expected is not checked.
TEST_F(Send, ASubmitWithEveryOptionArrivesWithExactlyItsFields) {
  StartSimulator();
  OpenClient({"CLIENT_NUMBER=1234"});
  struct Case {
    const char* name;
    std::function<void(TQuandorM2MSMSSubmit&)> fill;
    json expected;  // fields of GET /submits
  };
  const Case cases[] = {
      {"text with options",
       [](TQuandorM2MSMSSubmit& s) {
         s.Recipients = "111; 222";
         s.Sources = "a;b";
         s.Data = "Grüße & <Tschüss>";
         s.DCS = 240;
         s.PID = 65;
         s.Suffix = "77";
         // The period is a fraction of a day: 1.0 / 24 is one hour, which the gateway must report
         // as "1hour".
         s.ValidityPeriod = 1.0 / 24;
         s.SameReplyPath = true;
         s.Category = "x;y";
         s.Reports = 4;
       },
       {{"recipients", {"111", "222"}},
        {"sources", {"a", "b"}},
        {"text", "Grüße & <Tschüss>"},
        {"dcs", 240},
        {"pid", 65},
        {"suffix", "77"},
        {"validity_period", "1hour"},
        {"same_reply_path", true},
        {"category", "x;y"},
        {"reports", "all"}}},
      {"binary with header",
       [](TQuandorM2MSMSSubmit& s) {
         s.Recipients = "333";
         // The length 8 is needed because the data holds zero bytes, at which a plain C string
         // would end. With UDHI set, the first byte says that 5 header bytes follow, so the
         // gateway must split off 050003A70201 as udh and leave FF00 as hex.
         s.Data = std::string("\x05\x00\x03\xA7\x02\x01\xFF\x00", 8);
         s.DCS = 245;
         s.UDHI = true;
       },
       {{"recipients", {"333"}},
        {"hex", "FF00"},
        {"udh", "050003A70201"},
        {"dcs", 245},
        {"validity_period", "default"},
        {"same_reply_path", false},
        {"reports", "none"}}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // A new submit for each case keeps the options of the first from leaking into the second,
    // which expects defaults such as "none" for reports.
    TQuandorM2MSMSSubmit submit;
    c.fill(submit);
    // The application's text is in the 8-bit code page.
    submit.Data = submit.IsBinary() ? submit.Data : WideToCodePage(Utf8ToWide(submit.Data));
    Client().SubmitSMS(submit);
    // The gateway's list grows over the cases, so case i must leave i + 1 entries and its own is
    // the last, at index i.
    const json submits = AdminJson("/submits");
    ASSERT_EQ(submits.size(), i + 1) << c.name;
    const json& got = submits[i];
    EXPECT_EQ(got["from_client"], "APP1") << c.name;
    // No fill sets an identifier, so it is read back from the submit after the call.
    EXPECT_EQ(got["from_id"], WideToUtf8(submit.Attribs.FromId)) << c.name;
    for (const auto& [field, value] : c.expected.items())
      EXPECT_EQ(got[field], value) << c.name << " " << field;
  }
  // The post and its answer are logged on the receiver's channels.
  EXPECT_TRUE(Logged(LogChannel::Receiver | 9, "POST 127.0.0.1:"));
  EXPECT_TRUE(Logged(LogChannel::Receiver | 1, "<sms:out reports=\"all\""));
  EXPECT_TRUE(Logged(LogChannel::Receiver | 10, "HTTP/1.1 200 OK  [HTTP_POST_1 @ "));
}

TEST_F(Send, OnAClosedClientNothingIsSent) {
  StartSimulator();
  OpenClient();
  // Closing keeps the client object, so Client() can still be called below and has to refuse by
  // itself.
  CloseClient();
  TQuandorM2MSMSSubmit submit;
  submit.Recipients = "111";
  submit.Data = "x";
  EXPECT_EQ(ErrorOf([&] { Client().SubmitSMS(submit); }), "Connection is inactive");
  EXPECT_EQ(ErrorOf([&] { Client().SendPing(""); }), "Connection is inactive");
  // Both ends are checked: the gateway recorded no request, and the client logged no post.
  EXPECT_TRUE(AdminJson("/requests").empty());
  EXPECT_TRUE(LogTexts(LogChannel::Receiver | 9).empty());
}
