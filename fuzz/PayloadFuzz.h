#pragma once

#include <exception>

#include "FuzzCommon.h"

// Reads the input into a fresh payload object; when it reads, what the object writes must read
// again into an object that writes the same text.
template <typename TPayload, typename TStable>
int FuzzPayload(const uint8_t* data, size_t size, TStable stable) {
  const std::u16string text = FuzzText(data, size);
  TPayload first;
  try {
    first.SetXML(text);
  } catch (const std::exception&) {
    return 0;
  }
  std::u16string written;
  try {
    written = first.GetXML();
  } catch (const std::exception&) {
    return 0;  // a value the writer refuses (an index without a name)
  }
  if (!stable(first)) return 0;
  TPayload second;
  second.SetXML(written);
  FUZZ_CHECK(second.GetXML() == written);
  return 0;
}
