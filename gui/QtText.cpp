/*
 * Converts both ways through UTF-16, the form QString itself holds, so only the casts differ.
 */
#include "gui/QtText.h"

#include "components/CodePage.h"

QString CodePageToQString(std::string_view text) {
  const std::u16string wide = CodePageToWide(text);
  // QString copies the characters, so the result outlives the local buffer.
  return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

std::string QStringToCodePage(const QString& text) {
  return WideToCodePage(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}
