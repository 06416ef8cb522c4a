#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace m2msim {

// The SMS standard's encodings as a gateway handles them, written apart from the client's.

// Data codings of the UCS-2 alphabet: the general groups with alphabet bits 10, and group 1110.
bool IsUcs2Dcs(int dcs);
// UTF-8 as big-endian UTF-16 octets; false for text that is not valid UTF-8.
bool Utf8ToUcs2(const std::string& utf8, std::string& octets);
// Big-endian UTF-16 octets as UTF-8; an odd last octet and lone surrogates become U+FFFD.
std::string Ucs2ToUtf8(std::string_view octets);

// The concatenation element of a user data header: information element 00 (8-bit reference) or
// 08 (16-bit reference).
struct TSimConcat {
  int Reference = 0;
  int Count = 0;
  int Number = 0;
};
// Finds the concatenation element in a header (its length octet first); false when there is none.
bool FindConcat(std::string_view udh, TSimConcat& concat);
// A header with one concatenation element: 05 00 03 ref count number, or 06 08 04 ref ref count
// number for a reference above 255.
std::string ConcatHeader(int reference, int count, int number);

// UCS-2 octets cut into parts of at most 67 characters (134 octets, 140 with the header), never
// between the halves of a surrogate pair.
std::vector<std::string> SplitUcs2(const std::string& octets);

}  // namespace m2msim
