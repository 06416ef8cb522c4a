#include "message/SmsText.h"

#include <gtest/gtest.h>

#include "components/CodePage.h"

namespace {

TEST(SmsText, Ucs2IsBigEndianUtf16BothWays) {
  const std::u16string text = u"é€П\U0001F600";  // the emoji is a surrogate pair
  const std::string octets = Ucs2Octets(text);
  EXPECT_EQ(octets, std::string("\x00\xE9\x20\xAC\x04\x1F\xD8\x3D\xDE\x00", 10));
  EXPECT_EQ(Ucs2Text(octets), text);
  // An odd last octet is no character: marked, the rest kept.
  EXPECT_EQ(Ucs2Text(std::string("\x00\x41\x00", 3)), u"A\uFFFD");
}

TEST(SmsText, Ucs2DataCodings) {
  struct {
    uint8_t dcs;
    bool ucs2;
  } const cases[] = {{0x08, true},  {0x18, true},  {0x48, true},  {0xE0, true},
                     {0xE8, true},  {0x00, false}, {0x04, false}, {0xF5, false},
                     {0xF0, false}, {0xC8, false}, {0xF8, false}, {0x0C, false}};
  for (const auto& c : cases) EXPECT_EQ(IsUcs2DCS(c.dcs), c.ucs2) << int(c.dcs);
}

TEST(SmsText, MessageTextOfEachForm) {
  ASSERT_TRUE(SetCodePage("windows-1252"));
  TQuandorM2MSMSMessage message;
  std::u16string text;

  message.Data = "caf\xE9";  // code page text
  ASSERT_TRUE(MessageText(message, text));
  EXPECT_EQ(text, u"café");

  message.DCS = 8;
  message.Data = Ucs2Octets(u"Привет");
  ASSERT_TRUE(MessageText(message, text));
  EXPECT_EQ(text, u"Привет");

  // The header is not text.
  message.UDHI = true;
  message.Data = std::string("\x05\x00\x03\x07\x02\x01", 6) + Ucs2Octets(u"€");
  ASSERT_TRUE(MessageText(message, text));
  EXPECT_EQ(text, u"€");

  message.DCS = 245;  // 8-bit data has no text
  EXPECT_FALSE(MessageText(message, text));
}

TEST(SmsText, PlanChoosesFormAndCountsParts) {
  ASSERT_TRUE(SetCodePage("windows-1252"));
  struct {
    std::u16string text;
    bool force;
    TSmsForm form;
    size_t characters, parts;
  } const cases[] = {
      {u"café €", false, TSmsForm::Text, 6, 1},  // windows-1252 holds both
      {u"café €", true, TSmsForm::Unicode, 6, 1},
      {u"Привет", false, TSmsForm::Unicode, 6, 1},
      {std::u16string(160, u'é'), false, TSmsForm::Text, 160, 1},
      {std::u16string(161, u'a'), false, TSmsForm::Unicode, 161, 3},  // long text: parts of 67
      {std::u16string(70, u'П'), false, TSmsForm::Unicode, 70, 1},
      {std::u16string(71, u'П'), false, TSmsForm::Unicode, 71, 2},
      {u"\U0001F600", false, TSmsForm::Unicode, 2, 1},  // an emoji counts two
      {std::u16string(300, u'x'), false, TSmsForm::Unicode, 300, 5},
  };
  for (const auto& c : cases) {
    const TSmsPlan plan = PlanSmsText(c.text, c.force);
    EXPECT_EQ(plan.Form, c.form) << c.characters;
    EXPECT_EQ(plan.Characters, c.characters);
    EXPECT_EQ(plan.Parts, c.parts) << c.characters;
  }
  EXPECT_EQ(SmsPlanText(PlanSmsText(u"Привет", false)), "Unicode (UCS-2), 6 characters, 1 SMS");
}

TEST(SmsText, SplitKeepsSurrogatePairsWhole) {
  // 66 letters and an emoji: the pair would straddle the 67th unit, so it opens the next part.
  const std::u16string text = std::u16string(66, u'a') + u"\U0001F600" + u"b";
  const auto parts = SplitParts(text, 67);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], std::u16string(66, u'a'));
  EXPECT_EQ(parts[1], u"\U0001F600b");
  EXPECT_TRUE(SplitParts(u"", 67).empty());
}

}  // namespace
