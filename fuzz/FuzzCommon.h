#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "components/CodePage.h"

// The fuzz input as the readers see received text: UTF-8 when it is valid, else the 8-bit
// code page, as the envelope reader decodes a body.
inline std::u16string FuzzText(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string text;
  if (!TryUtf8ToWide(bytes, text) || text.empty()) text = CodePageToWide(bytes);
  return text;
}

// A broken property is a finding: report it and stop, so that the fuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)
