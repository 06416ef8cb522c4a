#include "components/CodePage.h"

#include <gtest/gtest.h>
#include <malloc.h>

TEST(CodePage, Windows1252ByDefault) {
  EXPECT_EQ(CodePageName(), "WINDOWS-1252");
  EXPECT_EQ(CodePageToWide("A\x80\xE9\x9F"), u"A\u20AC\u00E9\u0178");
  EXPECT_EQ(WideToCodePage(u"A\u20AC\u00E9\u0178"), "A\x80\xE9\x9F");
  // Bytes the code page leaves undefined keep their code and come back unchanged.
  EXPECT_EQ(CodePageToWide("\x81"), u"\u0081");
  EXPECT_EQ(WideToCodePage(u"\u0081"), "\x81");
  // Characters outside: one "?" each, also a pair of surrogates or a lone half.
  EXPECT_EQ(WideToCodePage(u"\u0416\U0001F600|\xD800|\xDC00"), "??|?|?");
  EXPECT_EQ(WideThroughCodePage(u"x\u0416\u20AC"), u"x?\u20AC");
  // Every byte survives the way through the wide form.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(WideToCodePage(CodePageToWide(all)), all);
}

TEST(CodePage, Utf8BothWays) {
  const std::u16string text = u"a\u00E9\u20AC\U0001F600";
  const std::string bytes = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(WideToUtf8(text), bytes);
  EXPECT_EQ(Utf8ToWide(bytes), text);
  EXPECT_EQ(WideToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
  // Lone halves of a pair at either end, pairs back to back, a text of three-byte characters
  // only: the output is sized for the worst case of each unit and cut to what was written.
  const std::pair<std::u16string, std::string> edges[] = {
      {u"\xDC00", "\xEF\xBF\xBD"},
      {u"x\xD83D", "x\xEF\xBF\xBD"},
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {u"\U0001F600\U0001F600", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      {u"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF"},
      {u"", ""},
  };
  for (const auto& [wide, utf8] : edges) EXPECT_EQ(WideToUtf8(wide), utf8) << utf8;
  // Invalid forms give an empty text.
  for (const std::string bad :
       {"\xC3", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "a\x80"}) {
    std::u16string out;
    EXPECT_FALSE(TryUtf8ToWide(bad, out)) << bad;
    EXPECT_EQ(Utf8ToWide(bad), u"");
  }
}

// Leading ASCII is found (and converted) in blocks of eight bytes: whatever follows it, at every offset
// from the blocks' edges, converts as it does alone.
TEST(CodePage, Utf8AfterAsciiOfAnyLength) {
  for (size_t length = 0; length <= 19; ++length) {
    SCOPED_TRACE(length);
    std::u16string ascii;
    for (size_t i = 0; i < length; ++i) ascii += static_cast<char16_t>(u'!' + i * 5);
    const std::string narrow(ascii.begin(), ascii.end());
    EXPECT_EQ(WideToUtf8(ascii), narrow);
    EXPECT_EQ(WideToUtf8(ascii + u"\u00E9\u20AC\U0001F600z"),
              narrow + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    EXPECT_EQ(WideToUtf8(ascii + u"\xD800"), narrow + "\xEF\xBF\xBD");
    EXPECT_TRUE(IsAscii(ascii));
    EXPECT_FALSE(IsAscii(ascii + u"\u0080"));
    EXPECT_FALSE(IsAscii(ascii + u"\u0100z"));  // only the high byte set
    std::u16string wide;
    EXPECT_TRUE(TryUtf8ToWide(narrow, wide));
    EXPECT_EQ(wide, ascii);
    EXPECT_TRUE(TryUtf8ToWide(narrow + "\xC3\xA9\xF0\x9F\x98\x80z", wide));
    EXPECT_EQ(wide, ascii + u"\u00E9\U0001F600z");
    EXPECT_FALSE(TryUtf8ToWide(narrow + "\x80", wide));
    EXPECT_FALSE(TryUtf8ToWide(narrow + "\xC3", wide));
    EXPECT_TRUE(wide.empty());
  }
}

TEST(CodePage, AnotherSingleByteCodePage) {
  ASSERT_TRUE(SetCodePage("ISO-8859-5"));
  EXPECT_EQ(CodePageToWide("\xB6"), u"\u0416");
  EXPECT_EQ(WideToCodePage(u"\u0416\u20AC"), "\xB6?");
  EXPECT_FALSE(SetCodePage("UTF-8"));    // not single-byte
  EXPECT_FALSE(SetCodePage("NO-SUCH"));  // unknown
  EXPECT_EQ(CodePageName(), "ISO-8859-5");
  ASSERT_TRUE(SetCodePage("WINDOWS-1252"));
  EXPECT_EQ(CodePageToWide("\x80"), u"\u20AC");
}

// The client may select its code page at every opening: selecting one again takes the table
// built before (130 KiB each) instead of keeping one more for the life of the process.
TEST(CodePage, SelectingAgainTakesTheTableBuiltBefore) {
  ASSERT_TRUE(SetCodePage("ISO-8859-5"));
  ASSERT_TRUE(SetCodePage("WINDOWS-1252"));
  const auto heapInUse = [] {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
  };
  const long long before = heapInUse();
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(SetCodePage("ISO-8859-5"));
    EXPECT_EQ(CodePageToWide("\xB6"), u"\u0416");
    ASSERT_TRUE(SetCodePage("WINDOWS-1252"));
    EXPECT_EQ(CodePageToWide("\x80"), u"\u20AC");
  }
  EXPECT_LT(heapInUse() - before, 1LL << 20);
}

TEST(CodePage, Utf8OfTheCodePageAndValidUtf8) {
  ASSERT_TRUE(SetCodePage("windows-1252"));
  EXPECT_EQ(CodePageToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  struct {
    std::string in, out;
  } const cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\xD0\x9F \xF0\x9F\x98\x80", "\xD0\x9F \xF0\x9F\x98\x80"},  // valid stays as it is
      {"caf\xE9!", "caf\xEF\xBF\xBD!"},                            // a lone byte of a code page
      {"\xC3", "\xEF\xBF\xBD"},                                    // cut short at the end
      {"\xE2\x82x", "\xEF\xBF\xBD\xEF\xBF\xBDx"},                  // cut short inside
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},    // a surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                    // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
}
