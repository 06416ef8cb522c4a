/*
 * Checks how a submit message is written as an sms:out element and how its fields are read back.
 * The writing tests set fields and compare text, the reading tests parse crafted XML and look at
 * the fields or the error, and the round trip joins the two. Writer and reader are not mirror
 * images in some places, and the tests pin those differences too.
 */
#include "message/SMSSubmit.h"

#include <gtest/gtest.h>

#include "components/Errors.h"
#include "fixtures/ErrorText.h"
#include "message/Plugin.h"

TEST(SMSSubmit, TextWorkedExample) {
  TQuandorM2MSMSSubmit s;
  s.Data = "Hi";
  s.Recipients = "111";
  EXPECT_EQ(
      s.GetXML(),
      u"<sms:out reports=\"none\"><sms:text>Hi</sms:text>\r\n<sms:rcpt msisdn=\"111\"/>\r\n</sms:out>\r\n");
}

TEST(SMSSubmit, AllOptions) {
  TQuandorM2MSMSSubmit s;
  s.Data = "x";
  s.DCS = 240;
  // The list is split at semicolons: the blank before 222 is dropped and the empty entries at the
  // end make no element, so two sms:rcpt come out.
  s.Recipients = "111; 222;;";
  s.Sources = "a;b";
  s.Suffix = "9";
  s.ValidityPeriod = 1.0 / 24;
  s.SameReplyPath = true;
  s.PID = 65;
  s.Category = "x;y";
  s.Reports = 4;
  EXPECT_EQ(
      s.GetXML(),
      u"<sms:cfg category=\"x;y\"/>\r\n"
      u"<sms:out reports=\"all\" suffix=\"9\" validity-period=\"1hour\" same-reply-path=\"true\" pid=\"65\">"
      u"<sms:text intruder=\"true\">x</sms:text>\r\n"
      u"<sms:rcpt msisdn=\"111\"/>\r\n<sms:rcpt msisdn=\"222\"/>\r\n"
      u"<sms:rcpt-src source=\"a\"/>\r\n<sms:rcpt-src source=\"b\"/>\r\n"
      u"</sms:out>\r\n");
  // Data coding 240 wrote the intruder attribute above; 242 must leave it out.
  s.DCS = 242;
  EXPECT_EQ(s.GetXML().find(u"intruder"), std::u16string::npos);
}

TEST(SMSSubmit, ValidityPeriodNames) {
  struct Case {
    double days;
    const char* name;
  };
  // A length between two names takes the longer one: 0.004 days is 5.76 minutes and becomes
  // "15min", and 8 days lies past "7days" and becomes "max". Values beyond either end of the table
  // get the first or last name.
  const Case cases[] = {{1.0 / 86400, "immediate"}, {0.004, "15min"}, {0.25, "6hours"}, {8, "max"},
                        {-1, "immediate"},          {7, "7days"},     {1e12, "max"}};
  for (const auto& c : cases) EXPECT_STREQ(ValidityPeriodName(c.days), c.name) << c.days;
  TQuandorM2MSMSSubmit s;
  s.Data = "x";
  EXPECT_EQ(s.GetXML().find(u"validity-period"), std::u16string::npos);  // 0: none
  EXPECT_EQ(ValidityPeriods[5].Value, 1.0 / 24);
  EXPECT_EQ(ValidityPeriods[12].Value, 2147483647.0);
}

TEST(SMSSubmit, ReadingAttributes) {
  struct Case {
    std::u16string attributes;
    double validity;
    uint8_t reports;
  };
  // Names are matched with case, so "1HOUR" and "ALL" count as unknown. An unknown or missing
  // value reads as 0 and raises no error.
  const Case cases[] = {{u"validity-period=\"1hour\" reports=\"init\"", 1.0 / 24, 2},
                        {u"validity-period=\"1HOUR\" reports=\"ALL\"", 0, 0},
                        {u"validity-period=\"3min\"", 0, 0},
                        {u"validity-period=\"default\" reports=\"boundary\"", 0, 3},
                        {u"validity-period=\"max\"", 2147483647.0, 0}};
  for (const auto& c : cases) {
    TQuandorM2MSMSSubmit s;
    // Starting from 1 shows that a missing or unknown reports attribute sets the field to 0
    // instead of leaving it.
    s.Reports = 1;
    s.SetXML(u"<sms:out " + c.attributes + u"><sms:text>t</sms:text></sms:out>");
    EXPECT_EQ(s.ValidityPeriod, c.validity);
    EXPECT_EQ(s.Reports, c.reports);
  }
}

TEST(SMSSubmit, ReadingContent) {
  TQuandorM2MSMSSubmit s;
  // The old category must not survive: the result is just the two sms:cfg values joined with a
  // semicolon.
  s.Category = "old";
  s.SetXML(
      u"<sms:out reports=\"none\" pid=\"300\" same-reply-path=\"true\" suffix=\"5\">"
      u"<sms:cfg category=\"x\"/><sms:cfg category=\"y\"/>"
      u"<sms:text intruder=\"true\">a&amp;b</sms:text>"
      u"<sms:rcpt msisdn=\"1\"/><sms:rcpt-src src=\"s\"/><sms:rcpt msisdn=\"2\"/></sms:out>");
  EXPECT_EQ(s.Category, "x;y");
  EXPECT_EQ(s.Data, "a&b");
  EXPECT_EQ(s.DCS, 0);  // "intruder" is not read
  // 300 does not fit in an octet and keeps its low eight bits: 300 - 256 = 44.
  EXPECT_EQ(s.PID, 44);
  EXPECT_TRUE(s.SameReplyPath);
  EXPECT_EQ(s.Suffix, "5");
  EXPECT_EQ(s.Recipients, "1;2");
  EXPECT_EQ(s.Sources, "s");
}

TEST(SMSSubmit, ReadingFailures) {
  struct Case {
    std::u16string text;
    std::string message;
  };
  // A text element is required, so an sms:out that is empty or has just a recipient fails. An
  // unknown element after the recipients fails as well, and the message quotes the text that
  // follows its tag.
  const Case cases[] = {
      {u"<sms:in>q</sms:in>", "Bad XML format near \"q\""},
      // What the writer makes of a category does not read as a submit.
      {u"<sms:cfg category=\"x\"/>\r\n<sms:out reports=\"none\"><sms:text>t</sms:text></sms:out>",
       "Bad XML format near \"\""},
      {u"<sms:out><sms:rcpt msisdn=\"1\"/></sms:out>", "Bad XML format near \"\""},
      {u"<sms:out></sms:out>", "Bad XML format near \"\""},
      {u"<sms:out><sms:text>t</sms:text><sms:rcpt msisdn=\"1\"/><sms:foo/>after</sms:out>",
       "Bad XML format near \"after\""},
  };
  for (const auto& c : cases) {
    TQuandorM2MSMSSubmit s;
    EXPECT_EQ(ErrorOf([&] { s.SetXML(c.text); }), c.message);
  }
  TQuandorM2MSMSSubmit s;
  // 4 is written as "all" and 5 has no name; the error comes from GetXML, not from setting the
  // field.
  s.Reports = 5;
  EXPECT_EQ(ErrorOf([&] { s.GetXML(); }), "Bad status report request \"5\"");
}

TEST(SMSSubmit, RoundTrip) {
  TQuandorM2MSMSSubmit s;
  // With UDHI set, the first octet counts the header octets after it: 6 follow, up to F0, which
  // leaves 01 02 as content.
  s.Data = std::string("\x06\x05\x04\x0B\x84\x23\xF0\x01\x02", 9);
  s.UDHI = true;
  s.DCS = 245;
  s.Recipients = "111;222";
  s.Suffix = "1";
  // Two days has a name of its own; a length between two names would come back as the longer one.
  s.ValidityPeriod = 2;
  s.SameReplyPath = true;
  s.PID = 1;
  s.Reports = 2;
  TQuandorM2MSMSSubmit back;
  back.SetXML(s.GetXML());
  EXPECT_EQ(back.Data, s.Data);
  EXPECT_EQ(back.UDHI, s.UDHI);
  EXPECT_EQ(back.DCS, s.DCS);
  EXPECT_EQ(back.Recipients, s.Recipients);
  EXPECT_EQ(back.Suffix, s.Suffix);
  EXPECT_EQ(back.ValidityPeriod, s.ValidityPeriod);
  EXPECT_EQ(back.SameReplyPath, s.SameReplyPath);
  EXPECT_EQ(back.PID, s.PID);
  EXPECT_EQ(back.Reports, s.Reports);
  // The writer names the source attribute "source" and the reader takes "src".
  s.Sources = "a";
  back.SetXML(s.GetXML());
  EXPECT_EQ(back.Sources, "");
}
