// The codec on arbitrary text: the pull reader down every nesting level, the attribute parser,
// the entity decoder, the timestamp parser, and escaping followed by unescaping.
#include <exception>

#include "FuzzCommon.h"
#include "message/M2MXML.h"

namespace {

void ReadAll(std::u16string_view text, int depth) {
  TXMLAttributeList attributes;
  std::u16string name, content;
  bool isEmpty = false;
  int count = 0;
  try {
    while (ReadElement(text, (depth & 1) != 0, &attributes, name, isEmpty, content)) {
      FUZZ_CHECK(!isEmpty || content.empty());
      attributes.GetText();
      if (depth < 8 && ++count < 64) ReadAll(content, depth + 1);
    }
  } catch (const std::exception&) {
    // Format errors are the expected answer to bad input.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = FuzzText(data, size);
  ReadAll(text, 0);

  TXMLAttributeList attributes;
  try {
    attributes.SetText(text);
    // What the list writes it reads again into the same pairs.
    TXMLAttributeList again;
    again.SetText(attributes.GetText());
    FUZZ_CHECK(again.Count() == attributes.Count());
    for (int i = 0; i < again.Count(); ++i)
      FUZZ_CHECK(again.GetValue(i) == WideThroughCodePage(attributes.GetValue(i)));
  } catch (const std::exception&) {
  }

  // Escaping then unescaping gives back what the code page keeps of the text.
  FUZZ_CHECK(UnescapeXML(EscapeXML(text)) == WideThroughCodePage(text));
  UnescapeXML(text);
  try {
    const TDateTime t = ParseM2MTimestamp(text);
    FUZZ_CHECK(ParseM2MTimestamp(FormatM2MTimestamp(t)) == t);
  } catch (const std::exception&) {
  }
  return 0;
}
