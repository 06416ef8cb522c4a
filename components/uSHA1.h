#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// SHA-1 with an incremental context, HMAC-SHA1, and the Base64 text form used on the wire
// (the hexadecimal forms are those of components/Convert). Every string is a byte string: nothing is
// re-encoded or trimmed.

// Result codes of the context operations.
enum : int { shaSuccess = 0, shaNull = 1, shaInputTooLong = 2, shaStateError = 3 };

constexpr int SHA1HashSize = 20;

// One digest computation, usually on the stack.
struct TSHA1Context {
  uint32_t Hash[5];
  uint32_t BitCountLow;
  uint32_t BitCountHigh;
  int BlockFill;
  uint8_t Block[64];
  bool Finished;
  int Error;
};

int SHA1Reset(TSHA1Context& context);
// Appends bytes. Length 0 does nothing; no bytes with a length above 0 gives shaNull; input
// after the result sets shaStateError; a message past 2^64 bits sets shaNull and stops.
int SHA1Input(TSHA1Context& context, const uint8_t* bytes, size_t length);
// Pads and finishes on the first call; writes the 20-byte digest, H0 first, big-endian. No
// output buffer gives shaNull.
int SHA1Result(TSHA1Context& context, uint8_t digest[SHA1HashSize]);

using TSHA1Digest = std::array<uint8_t, SHA1HashSize>;

TSHA1Digest SHA1(std::string_view message);
// The digest of the parts one after the other, as of their concatenation, without joining them.
TSHA1Digest SHA1(std::initializer_list<std::string_view> parts);
// HMAC (RFC 2104) with SHA-1 and a 64-byte block; a key longer than 64 bytes is hashed first.
TSHA1Digest HMACSHA1(std::string_view message, std::string_view key);
// 40 lower-case hex digits.
std::string HMACSHA1Hex(std::string_view message, std::string_view key);

// RFC 2045 alphabet with "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Base64 of the 20 raw bytes of HMACSHA1: 28 characters ending in "=".
std::string KeyedDigestBase64(std::string_view message, std::string_view key);

// Equality whose time depends only on the lengths, not on where the texts differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);
