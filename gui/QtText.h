#pragma once

#include <QString>
#include <string>
#include <string_view>

// The desktop's texts and the client's 8-bit texts: one octet of the host's code page is one
// character of Qt's text and back; a character the code page lacks becomes "?".
QString CodePageToQString(std::string_view text);
std::string QStringToCodePage(const QString& text);
