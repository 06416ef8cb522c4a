#include "components/CodePage.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace {

// The two directions of one single-byte code page.
struct TCodePageTable {
  std::string Name;
  std::array<char16_t, 256> ToWide{};
  // Byte of every BMP character, or -1 where the code page has none.
  std::array<int16_t, 65536> FromWide{};
  // Bytes and characters below 128 are the same (true of every code page built on ASCII).
  bool AsciiCompatible = false;
};

// Asks iconv for the wide character of each byte. Returns null when the code page is unknown.
std::unique_ptr<TCodePageTable> BuildTable(const std::string& name) {
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  auto table = std::make_unique<TCodePageTable>();
  table->Name = name;
  table->FromWide.fill(-1);
  bool singleByte = true;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[8] = {};
    char* inPtr = &in;
    size_t inLeft = 1;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    const size_t produced = sizeof out - outLeft;
    char16_t wide;
    if (rc == static_cast<size_t>(-1) || inLeft != 0) {
      if (errno == EINVAL) singleByte = false;  // a lead byte of a multi-byte set
      wide = static_cast<char16_t>(b);          // undefined byte keeps its code
    } else if (produced == 2) {
      wide = static_cast<char16_t>(out[0] | (out[1] << 8));
    } else {
      singleByte = false;
      wide = static_cast<char16_t>(b);
    }
    table->ToWide[b] = wide;
  }
  iconv_close(cd);
  if (!singleByte) return nullptr;
  // Lowest byte first, so a character reachable from two bytes narrows to the first.
  for (int b = 255; b >= 0; --b) table->FromWide[table->ToWide[b]] = static_cast<int16_t>(b);
  table->AsciiCompatible = true;
  for (int b = 0; b < 128; ++b)
    if (table->ToWide[b] != b || table->FromWide[b] != b) table->AsciiCompatible = false;
  return table;
}

std::mutex gTablesLock;
// Every table ever built stays alive, so a reader that loaded a pointer never sees it freed.
std::vector<std::unique_ptr<TCodePageTable>> gTables;
std::atomic<const TCodePageTable*> gCurrent{nullptr};

const TCodePageTable& Current() {
  const TCodePageTable* table = gCurrent.load(std::memory_order_acquire);
  if (table != nullptr) return *table;
  std::lock_guard<std::mutex> guard(gTablesLock);
  table = gCurrent.load(std::memory_order_acquire);
  if (table == nullptr) {
    auto built = BuildTable("WINDOWS-1252");
    if (!built) {
      // Without iconv's tables, Latin-1 is the closest the program can do on its own.
      built = std::make_unique<TCodePageTable>();
      built->Name = "ISO-8859-1";
      built->FromWide.fill(-1);
      for (int b = 0; b < 256; ++b) {
        built->ToWide[b] = static_cast<char16_t>(b);
        built->FromWide[b] = static_cast<int16_t>(b);
      }
      built->AsciiCompatible = true;
    }
    table = built.get();
    gTables.push_back(std::move(built));
    gCurrent.store(table, std::memory_order_release);
  }
  return *table;
}

// Writes the character's UTF-8 bytes at p and returns the position after them.
char* PutUtf8(char* p, char32_t c) {
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (c >> 18));
    *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return p;
}

// How many units at the start of the text are ASCII, read eight bytes at a time.
template <typename TChar>
size_t AsciiPrefix(std::basic_string_view<TChar> text) {
  // Every bit above the low seven of each unit.
  constexpr uint64_t kHighBits = sizeof(TChar) == 1 ? 0x8080808080808080ull : 0xFF80FF80FF80FF80ull;
  constexpr size_t kPerWord = sizeof(uint64_t) / sizeof(TChar);
  using TUnsigned = std::make_unsigned_t<TChar>;
  size_t i = 0;
  for (; i + kPerWord <= text.size(); i += kPerWord) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (i < text.size() && static_cast<TUnsigned>(text[i]) < 0x80) ++i;
  return i;
}

// Copies ASCII units into bytes. Blocks of eight go through local buffers, which the compiler
// turns into a few vector instructions: with the text and the bytes possibly overlapping, it
// would copy unit by unit.
void NarrowAscii(const char16_t* units, size_t count, char* bytes) {
  constexpr size_t kBlock = 8;
  size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    char16_t in[kBlock];
    char out[kBlock];
    std::memcpy(in, units + i, sizeof in);
    for (size_t k = 0; k < kBlock; ++k) out[k] = static_cast<char>(in[k]);
    std::memcpy(bytes + i, out, sizeof out);
  }
  for (; i < count; ++i) bytes[i] = static_cast<char>(units[i]);
}

}  // namespace

bool SetCodePage(const std::string& name) {
  {
    // Selecting a code page again (every opening of the client may do so) takes the table
    // built before instead of keeping one more for good.
    std::lock_guard<std::mutex> guard(gTablesLock);
    for (const auto& table : gTables) {
      if (table->Name == name) {
        gCurrent.store(table.get(), std::memory_order_release);
        return true;
      }
    }
  }
  auto built = BuildTable(name);
  if (!built) return false;
  std::lock_guard<std::mutex> guard(gTablesLock);
  gCurrent.store(built.get(), std::memory_order_release);
  gTables.push_back(std::move(built));
  return true;
}

std::string CodePageName() {
  return Current().Name;
}

char16_t CodePageCharToWide(unsigned char byte) {
  return Current().ToWide[byte];
}

std::u16string CodePageToWide(std::string_view text) {
  std::u16string out;
  AppendCodePageToWide(out, text);
  return out;
}

void AppendCodePageToWide(std::u16string& out, std::string_view text) {
  const TCodePageTable& table = Current();
  const size_t start = out.size();
  out.resize(start + text.size());
  char16_t* const to = out.data() + start;
  for (size_t i = 0; i < text.size(); ++i) to[i] = table.ToWide[static_cast<unsigned char>(text[i])];
}

std::string WideToCodePage(std::u16string_view text) {
  const TCodePageTable& table = Current();
  std::string out(text.size(), '\0');
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;  // one character outside the BMP: one replacement
      out[n++] = '?';
      continue;
    }
    const int16_t b = table.FromWide[c];
    out[n++] = b < 0 ? '?' : static_cast<char>(b);
  }
  out.resize(n);
  return out;
}

bool CodePageKeepsAscii() {
  return Current().AsciiCompatible;
}

bool IsAscii(std::u16string_view text) {
  return AsciiPrefix(text) == text.size();
}

std::u16string WideThroughCodePage(std::u16string_view text) {
  // Tag names and attributes are nearly always plain ASCII, which passes through unchanged.
  if (Current().AsciiCompatible && IsAscii(text)) return std::u16string(text);
  return CodePageToWide(WideToCodePage(text));
}

std::string WideToUtf8(std::u16string_view text) {
  // The ASCII that documents mostly consist of is narrowed in one plain loop; the rest gets room
  // for every unit as if alone (one to three bytes; a surrogate pair's four bytes take less than
  // its two units' six), written in place and cut to length at the end.
  const size_t ascii = AsciiPrefix(text);
  size_t room = ascii;
  for (const char16_t unit : text.substr(ascii)) room += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
  std::string out(room, '\0');
  char* const start = out.data();
  NarrowAscii(text.data(), ascii, start);
  char* p = start + ascii;
  for (size_t i = ascii; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    p = PutUtf8(p, c);
  }
  out.resize(static_cast<size_t>(p - start));
  return out;
}

bool TryUtf8ToWide(std::string_view bytes, std::u16string& text) {
  // Never more characters than bytes: written in place, cut to length at the end. The leading
  // ASCII is widened in one plain loop.
  text.resize(bytes.size());
  const size_t ascii = AsciiPrefix(bytes);
  char16_t* const wide = text.data();
  for (size_t k = 0; k < ascii; ++k) wide[k] = static_cast<unsigned char>(bytes[k]);
  size_t out = ascii;
  size_t i = ascii;
  const size_t n = bytes.size();
  while (i < n) {
    const unsigned char b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      text[out++] = static_cast<char16_t>(b0);
      ++i;
      continue;
    }
    int extra;
    char32_t c;
    char32_t minimum;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      extra = 1, c = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      extra = 2, c = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3, c = b0 & 0x07, minimum = 0x10000;
    } else {
      return text.clear(), false;
    }
    if (n - i <= static_cast<size_t>(extra)) return text.clear(), false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char b = static_cast<unsigned char>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return text.clear(), false;
      c = (c << 6) | (b & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return text.clear(), false;
    if (c >= 0x10000) {
      c -= 0x10000;
      text[out++] = static_cast<char16_t>(0xD800 + (c >> 10));
      text[out++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      text[out++] = static_cast<char16_t>(c);
    }
    i += 1 + extra;
  }
  text.resize(out);
  return true;
}

std::u16string Utf8ToWide(std::string_view bytes) {
  std::u16string text;
  if (!TryUtf8ToWide(bytes, text)) text.clear();
  return text;
}

std::string CodePageToUtf8(std::string_view text) {
  return WideToUtf8(CodePageToWide(text));
}

std::string ValidUtf8(std::string_view bytes) {
  std::u16string wide;
  if (TryUtf8ToWide(bytes, wide)) return std::string(bytes);
  // Cut into runs at the bytes that begin no valid character.
  std::string out;
  out.reserve(bytes.size() + 8);
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char b0 = static_cast<unsigned char>(bytes[i]);
    const size_t length = b0 < 0x80             ? 1
                          : (b0 & 0xE0) == 0xC0 ? 2
                          : (b0 & 0xF0) == 0xE0 ? 3
                          : (b0 & 0xF8) == 0xF0 ? 4
                                                : 0;
    if (length > 0 && i + length <= bytes.size() && TryUtf8ToWide(bytes.substr(i, length), wide)) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}
