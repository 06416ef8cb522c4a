/*
 * Checks the XML layer under the M2M messages: reading tags and elements, writing them, escaping,
 * attribute lists and timestamps. The readers take a view by reference and move it past what they
 * consumed, so repeated calls walk through siblings. Text passes through the current code page,
 * assumed to be windows-1252, and characters it lacks become "?". Reader failures are M2M errors
 * that quote up to 20 characters of the input, while timestamp failures are conversion errors.
 * pugixml serves as an independent check that escaped output is ordinary XML.
 */
#include "message/M2MXML.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "components/CodePage.h"
#include "components/Convert.h"
#include "components/Errors.h"
#include "fixtures/ErrorText.h"

namespace {

std::string Narrow(const std::u16string& text) {
  return WideToUtf8(text);
}

// Gathers the output parameters of ReadElement, plus the input left unread in Rest.
struct TReadResult {
  bool Found = false;
  std::u16string Name;
  bool IsEmpty = false;
  std::u16string Content;
  std::u16string Rest;
  TXMLAttributeList Attributes;
};

// Rest is a copy because the view points into text, which may be a temporary that ends with the
// call. If ReadElement raises, Rest keeps its earlier value. With unescape false, Content is the
// raw text between the tags.
void Read(const std::u16string& text, TReadResult& r, bool unescape = false) {
  std::u16string_view view = text;
  r.Found = ReadElement(view, unescape, &r.Attributes, r.Name, r.IsEmpty, r.Content);
  r.Rest.assign(view);
}

}  // namespace

TEST(XMLReader, ElementSkipsLeadingTextAndLeavesTheRest) {
  TReadResult r;
  Read(u"junk<a x=\"1\">v</a>rest", r);
  ASSERT_TRUE(r.Found);
  EXPECT_EQ(r.Name, u"a");
  EXPECT_FALSE(r.IsEmpty);
  EXPECT_EQ(r.Attributes.GetValueByName(u"x"), u"1");
  EXPECT_EQ(r.Content, u"v");
  EXPECT_EQ(r.Rest, u"rest");
}

// IsEmpty reports the self-closing form, not the lack of content: "<a></a>" has empty content but
// is not marked empty.
TEST(XMLReader, EmptyElementForms) {
  for (const std::u16string text : {u"<a/>", u"<a />"}) {
    TReadResult r;
    Read(text, r);
    EXPECT_TRUE(r.Found && r.IsEmpty) << Narrow(text);
    EXPECT_EQ(r.Name, u"a");
  }
  TReadResult r;
  Read(u"<a></a>", r);
  EXPECT_TRUE(r.Found);
  EXPECT_FALSE(r.IsEmpty);
  EXPECT_EQ(r.Content, u"");
}

// Nesting is not counted, so an element cannot hold another of the same name: the inner closing
// tag ends the outer element and "z</a>" is left over.
TEST(XMLReader, ContentEndsAtFirstMatchingClosingTag) {
  TReadResult r;
  Read(u"<a>x<a>y</a>z</a>", r);
  EXPECT_EQ(r.Content, u"x<a>y");
  EXPECT_EQ(r.Rest, u"z</a>");
}

// A tag name may hold "</", so the closing tag can overlap itself: the content still ends at its
// first occurrence, and a long hostile name costs linear time, not name length times content.
TEST(XMLReader, ClosingTagThatOverlapsItself) {
  TReadResult r;
  // The closing tag sought is "</a</a>". After the x there are three "</a" in a row, and the match
  // starts at the second, so one stays in the content. A search that skipped past a failed partial
  // match would miss it.
  Read(u"<a</a>x</a</a</a>rest", r);
  EXPECT_EQ(r.Name, u"a</a");
  EXPECT_EQ(r.Content, u"x</a");
  EXPECT_EQ(r.Rest, u"rest");

  // The run is 60000 characters long, and so is the name built from it. Comparing the whole
  // closing tag afresh at each position would take some 3.6 billion steps.
  std::u16string run;
  for (int i = 0; i < 20000; ++i) run += u"</a";
  Read(u"<a" + run + u">" + run + u"</a" + run + u">tail", r);
  EXPECT_EQ(r.Content, run);
  EXPECT_EQ(r.Rest, u"tail");
  EXPECT_EQ(ErrorOf([&] { Read(u"<a" + run + u">" + run + u"</a" + run, r); }),
            "Bad XML format near \"</a</a</a</a</a</a</\"");
}

TEST(XMLReader, SiblingsReadOneAfterAnother) {
  std::u16string text = u"<a>1</a>\r\n<b k=\"v\"/>\r\n<c>3</c>\r\n";
  // The view points into text, so text must be a named variable that outlives the loop. Each
  // successful call shortens the view; at the last line break no tag is left, and ReadElement
  // returns false without consuming it.
  std::u16string_view view = text;
  TXMLAttributeList list;
  std::u16string name, content;
  bool isEmpty;
  std::vector<std::u16string> names;
  while (ReadElement(view, false, &list, name, isEmpty, content)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"b", u"c"}));
  EXPECT_EQ(view, u"\r\n");
}

// An element must begin with an opening or self-closing tag, so a closing tag or an instruction is
// unexpected. Attributes allow neither spaces around "=" nor single quotes. The quoted text is cut
// at 20 characters, as the case with the long name shows.
TEST(XMLReader, Failures) {
  struct Case {
    std::u16string text;
    std::string message;
  };
  const Case cases[] = {
      {u"</a>", "Unexpected tag"},
      {u"<?xml version=\"1.0\"?>", "Unexpected tag"},
      {u"<a", "Bad XML format near \"a\""},
      {u"xx<0123456789abcdefghijklmnop", "Bad XML format near \"0123456789abcdefghij\""},
      {u"<a x = \"1\"/>", "Bad XML format near \"x = \"1\"\""},
      {u"<a x='1'/>", "Bad XML format near \"x='1'\""},
      {u"<a x=\"1/>", "Bad XML format near \"1\""},  // the "/" marks an empty element
      {u"<a x=/>", "Bad XML format near \"x=\""},
      {u"<a =\"1\"/>", "Bad XML format near \"=\"1\"\""},
      // An opening tag without its closing tag quotes the text after the opening tag.
      {u"<a>never closed", "Bad XML format near \"never closed\""},
  };
  for (const auto& c : cases) {
    TReadResult r;
    const std::string error = ErrorOf([&] { Read(c.text, r); });
    EXPECT_EQ(error, c.message) << Narrow(c.text);
  }
  // Both are M2M errors.
  TReadResult r;
  // ErrorOf accepts any standard exception, so the class has to be checked separately.
  EXPECT_THROW(Read(u"<a", r), EQuandorM2MError);
  EXPECT_THROW(Read(u"</a>", r), EQuandorM2MError);
}

// False has two meanings for the position: without a tag the view stays where it was, while a tag
// with a blank name is skipped and the view moves on to "rest".
TEST(XMLReader, NothingFound) {
  TReadResult r;
  Read(u"no tag here", r);
  EXPECT_FALSE(r.Found);
  EXPECT_EQ(r.Rest, u"no tag here");  // untouched
  Read(u"<   >rest", r);
  EXPECT_FALSE(r.Found);
  EXPECT_EQ(r.Rest, u"rest");  // consumed
}

TEST(XMLReader, TagKinds) {
  struct Case {
    std::u16string text;
    std::u16string name;
    TXMLTagKind kind;
    std::u16string attribute;  // value of "v"
  };
  // Spaces after "<" or "</" and before ">" do not belong to the name. Attribute values arrive
  // decoded: "&lt;&#x41;" gives "<A".
  const Case cases[] = {
      {u"<?xml v=\"1\"?>", u"xml", tkInstruction, u"1"},
      {u"< b v=\"2\" >", u"b", tkOpen, u"2"},
      {u"</ c >", u"c", tkClose, u""},
      {u"<d v=\"&lt;&#x41;\"/>", u"d", tkEmpty, u"<A"},
      // A line break does not end the name: the whole tag text is the name.
      {u"<a\r\nx=\"1\">", u"a\r\nx=\"1\"", tkOpen, u""},
  };
  for (const auto& c : cases) {
    std::u16string_view view = c.text;
    TXMLAttributeList list;
    // An entry from earlier use shows whether ReadTag replaced the list or left it alone.
    list.Add(u"stale", u"x");
    std::u16string name;
    TXMLTagKind kind;
    ASSERT_TRUE(ReadTag(view, &list, name, kind)) << Narrow(c.text);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(list.GetValueByName(u"v"), c.attribute);
    // A closing tag leaves the list as it was; every other kind replaces it.
    EXPECT_EQ(list.IndexOfName(u"stale") >= 0, c.kind == tkClose) << Narrow(c.text);
  }
}

// Names and attribute values are both converted on reading, so two names that differ only in
// characters outside the code page become equal.
TEST(XMLReader, OutsideTheCodePageComesBackReplaced) {
  TReadResult r;
  Read(u"<n\u0416 a=\"x\u0416\u20AC\"/>", r);
  EXPECT_EQ(r.Name, u"n?");
  EXPECT_EQ(r.Attributes.GetValueByName(u"a"), u"x?\u20AC");  // the euro sign is in windows-1252
}

// Attributes need no space between them, and duplicates are kept. Lookup by name is case-sensitive
// and takes the first match; a missing name gives empty text, so only IndexOfName tells it from an
// empty value.
TEST(XMLAttributes, ListOperations) {
  TXMLAttributeList list;
  list.SetText(u"x=\"1\"y=\"2\"   x=\"3\"");
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetName(1), u"y");
  EXPECT_EQ(list.IndexOfName(u"x"), 0);
  EXPECT_EQ(list.IndexOfName(u"X"), -1);
  EXPECT_EQ(list.GetValueByName(u"x"), u"1");
  EXPECT_EQ(list.GetValueByName(u"none"), u"");
  list.SetValueByName(u"x", u"a");
  list.SetValueByName(u"z", u"b");
  list.SetValue(1, u"c");
  // Setting "x" changed the first x and left the third entry at 3, while the unknown "z" was
  // appended. Each attribute starts with a space, so the text can directly follow a tag name.
  EXPECT_EQ(list.GetText(), u" x=\"a\" y=\"c\" x=\"3\" z=\"b\"");
  list.SetText(u"");
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.GetText(), u"");
}

TEST(XMLWriter, DeclarationAndElements) {
  TXMLAttributeList list;
  list.Add(u"version", u"1.0");
  list.Add(u"encoding", u"UTF-8");
  EXPECT_EQ(WriteTag(u"xml", &list, tkInstruction), u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  EXPECT_EQ(WriteTag(u"a", nullptr, tkClose), u"</a>");
  TXMLAttributeList auth;
  auth.Add(u"type", u"none");
  // Empty content gives the self-closing form, even though "<a></a>" can be read as well.
  EXPECT_EQ(WriteElement(u"m2m:auth", &auth, true, u""), u"<m2m:auth type=\"none\"/>");
  EXPECT_EQ(WriteElement(u"t", nullptr, true, u"a<b"), u"<t>a&lt;b</t>");
  // With escaping off the content goes out as markup, which is how finished child elements are
  // nested; plain text passed this way could break the document.
  EXPECT_EQ(WriteElement(u"t", nullptr, false, u"<x/>"), u"<t><x/></t>");
}

TEST(XMLWriter, AttributeAppendedToATagInProgress) {
  const struct {
    std::u16string_view value, written;
  } cases[] = {
      {u"APP1:12/16/26 04:03:08.602:ab", u"<t n=\"APP1:12/16/26 04:03:08.602:ab\""},
      {u"", u"<t n=\"\""},
      {u"a<b&\"c\"", u"<t n=\"a&lt;b&amp;&quot;c&quot;\""},
      {u"tab\there", u"<t n=\"tab&#x09;here\""},
      {u"\u20AC5 \u00E9", u"<t n=\"&#x20AC;5 \u00E9\""},
  };
  for (const auto& c : cases) {
    std::u16string tag = u"<t";
    // The tag stays open: the call adds a space, the name and the quoted value, and leaves the
    // closing bracket to the caller.
    AppendAttribute(tag, u"n", c.value);
    EXPECT_EQ(tag, c.written) << WideToUtf8(c.value);
  }
}

TEST(XMLEscaping, WorkedExamples) {
  EXPECT_EQ(EscapeXML(u"a<b>\"c\"&\r\n"), u"a&lt;b&gt;&quot;c&quot;&amp;&#x0D;&#x0A;");
  EXPECT_EQ(EscapeXML(u"it's\t"), u"it's&#x09;");
  EXPECT_EQ(EscapeXML(u"\u20AC\u0416"), u"&#x20AC;?");
  // Decoding is not limited to the code page, as U+0100 shows. "&apos;" is not among the known
  // names and vanishes.
  EXPECT_EQ(UnescapeXML(u"a&lt;b&amp;c&#x41;&#x100;&apos;d"), u"a<b&cA\u0100d");
  // An ampersand without a semicolon drops the rest of the text, so unescaped input loses data
  // without an error.
  EXPECT_EQ(UnescapeXML(u"a&b"), u"a");
  // Decoding runs once: the "&lt;" that results is not decoded again.
  EXPECT_EQ(UnescapeXML(u"&amp;lt;"), u"&lt;");
}

// Names are case-sensitive, and only hexadecimal references with a small x are known. "#x80" is
// read as a windows-1252 byte and gives the euro sign. Surrogates, values above 10FFFF and numbers
// too large to hold give empty text, as unknown names do.
TEST(XMLEscaping, DecodeEntityTable) {
  struct Case {
    std::u16string name;
    std::u16string result;
  };
  const Case cases[] = {
      {u"gt", u">"},
      {u"lt", u"<"},
      {u"amp", u"&"},
      {u"quot", u"\""},
      {u"#x41", u"A"},
      {u"#x0d", u"\r"},
      {u"#x80", u"\u20AC"},
      {u"#xe9", u"\u00E9"},
      {u"#x20AC", u"\u20AC"},
      {u"#x1F600", u"\U0001F600"},
      {u"apos", u""},
      {u"GT", u""},
      {u"#65", u""},
      {u"#X41", u""},
      {u"#x", u""},
      {u"#x4G", u""},
      {u"#xD800", u""},
      {u"#x110000", u""},
      {u"#xFFFFFFFFFFFF", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeEntity(c.name), c.result) << Narrow(c.name);
}

// What the writer produces must read back with a standard XML reader, with equal values.
TEST(XMLEscaping, StandardReaderRestoresEscapedText) {
  std::u16string hostile = u"a&b<c>d\"e'f\r\n\tg";
  // Adds each control character from 1 to 31; zero is left out.
  for (char16_t c = 1; c < 32; ++c) hostile += c;
  hostile += u"\u00E9\u20AC\u0416\U0001F600";
  const std::u16string kept = WideThroughCodePage(hostile);  // what the code page keeps
  TXMLAttributeList list;
  list.Add(u"v", hostile);
  const std::u16string element = WriteElement(u"e", &list, true, hostile);
  const std::string utf8 = WideToUtf8(element);
  pugi::xml_document doc;
  // By default pugixml turns raw line breaks into a single line feed, but not those written as
  // references, so the carriage return comes back only because the writer escapes it.
  ASSERT_TRUE(doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default)) << utf8;
  EXPECT_EQ(doc.child("e").text().get(), WideToUtf8(kept));
  // Line breaks survive in attributes too, since they travel as references.
  EXPECT_EQ(std::string(doc.child("e").attribute("v").value()), WideToUtf8(kept));
  // And it reads back here.
  TReadResult r;
  Read(element, r, true);
  EXPECT_EQ(r.Content, kept);
  EXPECT_EQ(r.Attributes.GetValueByName(u"v"), kept);
}

// Fields are taken by position, so the separators can be any character and text after the seconds
// is ignored: "+01:00" does not shift the time. Years are written with four digits, so 99 becomes
// 0099.
TEST(XMLTimestamp, FormatAndParse) {
  const TDateTime t = EncodeDateTime({2004, 12, 14, 9, 5, 7, 0});
  EXPECT_EQ(FormatM2MTimestamp(t), u"2004-12-14T09:05:07");
  EXPECT_EQ(ParseM2MTimestamp(u"2004-12-14T09:05:07"), t);
  EXPECT_EQ(ParseM2MTimestamp(u"2004-12-14T09:05:07+01:00"), t);
  EXPECT_EQ(ParseM2MTimestamp(u"2004x12x14 09x05x07"), t);
  EXPECT_EQ(FormatM2MTimestamp(EncodeDateTime({1850, 1, 2, 23, 59, 59, 0})), u"1850-01-02T23:59:59");
  EXPECT_EQ(FormatM2MTimestamp(EncodeDateTime({99, 3, 4, 5, 6, 7, 0})), u"0099-03-04T05:06:07");
  EXPECT_EQ(FormatM2MTimestamp(EncodeDateTime({9999, 12, 31, 0, 0, 0, 0})), u"9999-12-31T00:00:00");
}

// Text that is no number fails first, with the field quoted: "2004-12-14" has no hour, hence the
// empty quotes. Numbers that form no real date or time, such as 30 February, year 0 or hour 24,
// fail when they are encoded.
TEST(XMLTimestamp, ConversionErrors) {
  struct Case {
    std::u16string text;
    std::string message;
  };
  const Case cases[] = {
      {u"", "'' is not a valid integer value"},
      {u"2004-12-14", "'' is not a valid integer value"},
      {u"2004-1x-14T09:05:07", "'1x' is not a valid integer value"},
      {u"2004-02-30T09:05:07", "Invalid argument to date encode"},
      {u"0000-01-01T09:05:07", "Invalid argument to date encode"},
      {u"2004-12-14T24:05:07", "Invalid argument to time encode"},
      {u"2004-12-14T09:60:07", "Invalid argument to time encode"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { ParseM2MTimestamp(c.text); }), c.message) << Narrow(c.text);
    EXPECT_THROW(ParseM2MTimestamp(c.text), EConvertError);
  }
}
