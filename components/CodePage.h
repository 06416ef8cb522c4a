#pragma once

#include <string>
#include <string_view>

// The host's 8-bit code page and the conversions between its 8-bit strings, wide (UTF-16)
// text and UTF-8.
//
// The code page is a single-byte character set known to iconv, windows-1252 unless the
// application names another one. A wide character that it cannot represent becomes "?".
// The tables are built once per code page and never change afterwards, so conversions run
// on any thread without a lock.

// Selects the code page by its iconv name; false (and the code page unchanged) when iconv
// does not know it or it is not a single-byte set.
bool SetCodePage(const std::string& name);
std::string CodePageName();

// Whether the current code page maps every ASCII character to itself, so that ASCII text passes
// through it unchanged.
bool CodePageKeepsAscii();
// Whether every unit of the text is ASCII.
bool IsAscii(std::u16string_view text);
// Every byte has a wide character (bytes the code page leaves undefined keep their own code).
std::u16string CodePageToWide(std::string_view text);
// The same, appended to out.
void AppendCodePageToWide(std::u16string& out, std::string_view text);
char16_t CodePageCharToWide(unsigned char byte);
// Characters outside the code page, and lone halves of surrogate pairs, become "?".
std::string WideToCodePage(std::u16string_view text);
// Narrows and widens again: what the code page keeps of the text.
std::u16string WideThroughCodePage(std::u16string_view text);

// UTF-16 to UTF-8; a lone surrogate is written as U+FFFD.
std::string WideToUtf8(std::u16string_view text);
// Strict UTF-8 to UTF-16 (no overlong forms, no surrogates, nothing above U+10FFFF);
// false for bytes that are not valid UTF-8.
bool TryUtf8ToWide(std::string_view bytes, std::u16string& text);
// The wide text, or an empty one when the bytes are not valid UTF-8.
std::u16string Utf8ToWide(std::string_view bytes);

// Text of the code page as UTF-8.
std::string CodePageToUtf8(std::string_view text);
// The bytes as valid UTF-8: what is valid stays as it is, every byte of an invalid sequence
// becomes U+FFFD.
std::string ValidUtf8(std::string_view bytes);
