/*
 * Checks that ping objects turn their list of hops into XML records and build the list again from
 * such text. The writing test compares the whole output, the reading tests look at Hops or at the
 * error raised, and the last test passes one object's output to a second object.
 */
#include "message/Ping.h"

#include <gtest/gtest.h>

#include "components/Convert.h"
#include "fixtures/ErrorText.h"
#include "message/M2MXML.h"

namespace {
const TDateTime kT1 = EncodeDateTime({2004, 12, 14, 9, 5, 7, 0});
const TDateTime kT2 = EncodeDateTime({2004, 12, 14, 9, 5, 8, 0});
}  // namespace

TEST(Ping, WritesOneLinePerRecord) {
  TQuandorM2MPing ping;
  EXPECT_EQ(ping.GetXML(), u"");
  ping.AddHop(false, u"APP1", kT1);
  ping.AddHop(true, u"A&B", kT2);
  EXPECT_EQ(ping.GetXML(),
            u"<m2m:hop name=\"APP1\" timestamp=\"2004-12-14T09:05:07\"/>\r\n"
            u"<m2m:echo name=\"A&amp;B\" timestamp=\"2004-12-14T09:05:08\"/>\r\n");
}

TEST(Ping, ReadsHopAndEchoRecordsSkippingOthers) {
  TQuandorM2MPing ping;
  // This record must be gone after SetXML: the text holds two records and the size check expects
  // two, so reading replaces the list.
  ping.AddHop(false, u"stale", kT1);
  ping.SetXML(
      u"<m2m:hop name=\"A\" timestamp=\"2004-12-14T09:05:07\"/>\r\n<x/>"
      u"<m2m:echo timestamp=\"2004-12-14T09:05:08\">ignored</m2m:echo>\r\n");
  ASSERT_EQ(ping.Hops.size(), 2u);
  EXPECT_FALSE(ping.Hops[0]->Echo);
  EXPECT_EQ(ping.Hops[0]->Name, u"A");
  EXPECT_EQ(ping.Hops[0]->Timestamp, kT1);
  EXPECT_TRUE(ping.Hops[1]->Echo);
  // A missing name reads as empty and the record stays, whereas a missing timestamp fails the
  // read.
  EXPECT_EQ(ping.Hops[1]->Name, u"");
  EXPECT_EQ(ping.Hops[1]->Timestamp, kT2);
}

TEST(Ping, RecordWithoutTimestampFailsTheRead) {
  TQuandorM2MPing ping;
  try {
    ping.SetXML(u"<m2m:hop name=\"A\"/>");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'' is not a valid integer value");
  }
  EXPECT_EQ(ErrorOf([&] { ping.SetXML(u"<m2m:hop name=\"A\" timestamp=\"x\"/><"); }),
            "'x' is not a valid integer value");
}

TEST(Ping, RoundTrip) {
  TQuandorM2MPing ping;
  // Quote, angle brackets and ampersand need escaping inside an attribute, so the reader has to
  // undo what the writer did.
  ping.AddHop(false, u"\u00E9\"<>&", kT1);
  ping.AddHop(true, u"B", kT2);
  TQuandorM2MPing back;
  back.SetXML(ping.GetXML());
  ASSERT_EQ(back.Hops.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back.Hops[i]->Echo, ping.Hops[i]->Echo);
    EXPECT_EQ(back.Hops[i]->Name, ping.Hops[i]->Name);
    EXPECT_EQ(back.Hops[i]->Timestamp, ping.Hops[i]->Timestamp);
  }
}
