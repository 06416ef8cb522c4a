/*
 * Checks the helpers and base class that SMS messages share, then the deliver message and the
 * status report, both written to XML and read back. A deliver message goes out as sms:text-in or,
 * for a binary data coding, as hexadecimal in sms:bin, and the tests follow both forms through
 * writing, reading and failing. Some tests reuse one object over several steps, so the order of
 * their lines matters.
 */
#include "message/SMS.h"

#include <gtest/gtest.h>

#include "components/Convert.h"
#include "components/Errors.h"
#include "fixtures/ErrorText.h"

TEST(SMS, BinaryByAlphabetBits) {
  // The two lists differ in bits 2 and 3: 245 is F5 in hexadecimal and has bit 2 set, while 240,
  // 242, 0, 1 and 16 have neither.
  for (uint8_t dcs : {240, 242, 0, 1, 16}) EXPECT_FALSE(IsBinaryDCS(dcs)) << int(dcs);
  for (uint8_t dcs : {245, 4, 8, 12}) EXPECT_TRUE(IsBinaryDCS(dcs)) << int(dcs);
}

TEST(SMS, BaseClassWritesItsEmptyElement) {
  EXPECT_EQ(TQuandorM2MSMS().GetXML(), u"<sms:/>\r\n");
  TQuandorM2MSMS sms;
  // No check follows, since the test passes as long as this malformed text raises nothing.
  sms.SetXML(u"anything <at all");  // reads nothing
}

TEST(SMS, OctetAttributes) {
  // Numbers are cut to their low eight bits, so 300 gives 44 and -1 gives 255. Text that is no
  // number gives 0, and so does 99999999999, which is too large for 32 bits.
  EXPECT_EQ(SMSOctet(u"300"), 44);
  EXPECT_EQ(SMSOctet(u"x"), 0);
  EXPECT_EQ(SMSOctet(u""), 0);
  EXPECT_EQ(SMSOctet(u"-1"), 255);
  EXPECT_EQ(SMSOctet(u"99999999999"), 0);
}

TEST(SMSDeliver, TextWorkedExample) {
  TQuandorM2MSMSDeliver d;
  d.MSISDN = "111";
  d.Dest = "222";
  d.Data = "Hi";
  EXPECT_EQ(d.GetXML(),
            u"<sms:in msisdn=\"111\" dest=\"222\"><sms:text-in>Hi</sms:text-in>\r\n</sms:in>\r\n");
  // These three attributes were absent from the first output, because they are written only when
  // set.
  d.PID = 7;
  d.IMSI = "262";
  d.MSCAddress = "49";
  d.Data = "a<b";
  EXPECT_EQ(d.GetXML(),
            u"<sms:in msisdn=\"111\" dest=\"222\" pid=\"7\" imsi=\"262\" msc-addr=\"49\">"
            u"<sms:text-in>a&lt;b</sms:text-in>\r\n</sms:in>\r\n");
}

TEST(SMSDeliver, BinaryWithHeader) {
  TQuandorM2MSMSDeliver d;
  d.MSISDN = "1";
  d.Dest = "2";
  d.DCS = 245;
  d.UDHI = true;
  // The length is passed because the second octet is a NUL, which would end a plain literal. The
  // first octet, 5, counts the header octets after it, so six go to the header attribute and 41 42
  // to the content.
  d.Data = std::string("\x05\x00\x03\xA7\x02\x01\x41\x42", 8);
  const std::u16string xml = d.GetXML();
  EXPECT_EQ(xml,
            u"<sms:in msisdn=\"1\" dest=\"2\"><sms:bin header=\"050003A70201\" dcs=\"245\">4142</sms:bin>\r\n"
            u"</sms:in>\r\n");
  TQuandorM2MSMSDeliver back;
  back.SetXML(xml);
  EXPECT_TRUE(back.UDHI);
  EXPECT_EQ(back.DCS, 245);
  EXPECT_EQ(back.Data, d.Data);
  // Without UDHI the header attribute is there but empty; a short header takes what there is.
  d.UDHI = false;
  EXPECT_NE(d.GetXML().find(u"header=\"\" dcs=\"245\">050003A7020141"), std::u16string::npos);
  d.UDHI = true;
  // The first octet claims nine more but one follows, so both go into the header and the element
  // stays empty. Reading joins header and content and gets the same two octets.
  d.Data = "\x09\x01";
  EXPECT_NE(d.GetXML().find(u"<sms:bin header=\"0901\" dcs=\"245\"/>"), std::u16string::npos);
  back.SetXML(d.GetXML());
  EXPECT_EQ(back.Data, d.Data);
}

TEST(SMSDeliver, ReadingFields) {
  TQuandorM2MSMSDeliver d;
  d.SetXML(
      u"<sms:in msisdn=\"1\" dest=\"2\" pid=\"300\" imsi=\"3\" msc-addr=\"4\"><sms:bin dcs=\"0\" header=\"\">"
      u"ABC</sms:bin></sms:in>");
  EXPECT_EQ(d.MSISDN, "1");
  EXPECT_EQ(d.Dest, "2");
  EXPECT_EQ(d.IMSI, "3");
  EXPECT_EQ(d.MSCAddress, "4");
  EXPECT_EQ(d.PID, 44);
  EXPECT_EQ(d.DCS, 0);
  EXPECT_FALSE(d.IsBinary());  // dcs 0 counts as text though it came as hexadecimal
  // An odd count of digits is accepted: "AB" gives one octet and the lone "C" becomes 0C.
  EXPECT_EQ(d.Data, "\xAB\x0C");
  // The second read on the same object must reset what is missing, so MSISDN becomes empty. With
  // both forms present the text element, which comes first, supplies the data.
  d.SetXML(u"<sms:in pid=\"x\"><sms:text-in>a&amp;b\u0416</sms:text-in><sms:bin>00</sms:bin></sms:in>");
  EXPECT_EQ(d.PID, 0);
  EXPECT_EQ(d.Data, "a&b?");
  EXPECT_EQ(d.MSISDN, "");
}

TEST(SMSDeliver, ReadingFailures) {
  TQuandorM2MSMSDeliver d;
  struct Case {
    std::u16string text;
    std::string message;
  };
  // The reader wants sms:in with a text or binary element inside. A wrong element is reported with
  // the text after its tag, while a bad digit surfaces as the error of the hexadecimal conversion.
  const Case cases[] = {
      {u"", "Bad XML format near \"\""},
      {u"<sms:out>abc</sms:out>", "Bad XML format near \"abc\""},
      {u"<sms:in msisdn=\"1\"/>", "Bad XML format near \"\""},
      {u"<sms:in><sms:other>zz</sms:other></sms:in>", "Bad XML format near \"zz\""},
      {u"<sms:in><sms:bin>4G</sms:bin></sms:in>", "'4G' is not a valid integer value"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { d.SetXML(c.text); }), c.message);
}

TEST(SMSStatusReport, WriteAndRead) {
  TQuandorM2MSMSStatusReport r;
  r.MSISDN = "111";
  r.Status = 3;
  EXPECT_EQ(r.GetXML(), u"<sms:report msisdn=\"111\" status=\"delivered\"/>\r\n");
  r.Text = u"ok & fine\r\n";
  EXPECT_EQ(r.GetXML(),
            u"<sms:report msisdn=\"111\" status=\"delivered\">ok &amp; fine&#x0D;&#x0A;</sms:report>\r\n");
  TQuandorM2MSMSStatusReport back;
  back.SetXML(r.GetXML());
  EXPECT_EQ(back.MSISDN, "111");
  EXPECT_EQ(back.Status, 3);
  EXPECT_EQ(back.Text, r.Text);
  // Unknown names keep the status; no element keeps the text and empties the number.
  back.SetXML(u"<sms:report msisdn=\"2\" status=\"Delivered\"/>");
  EXPECT_EQ(back.Status, 3);
  EXPECT_EQ(back.Text, u"");
  back.Text = u"kept";
  back.SetXML(u"nothing");
  EXPECT_EQ(back.Text, u"kept");
  EXPECT_EQ(back.MSISDN, "");
  // The seven states 0 to 6 have names. An unknown name would leave the status of the pass before,
  // so the comparison in each pass would show it.
  for (uint8_t s = 0; s < 7; ++s) {
    r.Status = s;
    back.SetXML(r.GetXML());
    EXPECT_EQ(back.Status, s);
  }
  r.Status = 7;  // no name: refused instead of writing past the table
  EXPECT_EQ(ErrorOf([&] { r.GetXML(); }), "Bad status report state \"7\"");
}
