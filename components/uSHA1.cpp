#include "components/uSHA1.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "components/Convert.h"
#include "components/Format.h"

namespace {

// The bytes of a digest or a block as a byte string.
template <size_t N>
std::string_view Bytes(const std::array<uint8_t, N>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// bits must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined.
constexpr uint32_t Rotl(uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

void ProcessBlock(TSHA1Context& c) {
  static const uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
  uint32_t w[80];
  // Words are read high byte first whatever the machine's byte order: 61 62 63 80 becomes
  // 0x61626380.
  for (int t = 0; t < 16; ++t)
    w[t] = (uint32_t{c.Block[t * 4]} << 24) | (uint32_t{c.Block[t * 4 + 1]} << 16) |
           (uint32_t{c.Block[t * 4 + 2]} << 8) | uint32_t{c.Block[t * 4 + 3]};
  for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = c.Hash[0], b = c.Hash[1], cc = c.Hash[2], d = c.Hash[3], e = c.Hash[4];
  // One loop per round function, so that no step chooses its function.
  const auto step = [&](uint32_t f, uint32_t k, uint32_t word) {
    // Computed before the moves below because it needs the old a and e; f was already formed from
    // the old b, cc and d.
    const uint32_t temp = Rotl(a, 5) + f + e + word + k;
    e = d;
    d = cc;
    cc = Rotl(b, 30);
    b = a;
    a = temp;
  };
  for (int t = 0; t < 20; ++t) step((b & cc) | (~b & d), K[0], w[t]);
  for (int t = 20; t < 40; ++t) step(b ^ cc ^ d, K[1], w[t]);
  for (int t = 40; t < 60; ++t) step((b & cc) | (b & d) | (cc & d), K[2], w[t]);
  for (int t = 60; t < 80; ++t) step(b ^ cc ^ d, K[3], w[t]);
  c.Hash[0] += a;
  c.Hash[1] += b;
  c.Hash[2] += cc;
  c.Hash[3] += d;
  c.Hash[4] += e;
  c.BlockFill = 0;
}

void PadMessage(TSHA1Context& c) {
  // The marker byte and the 8-byte length need 9 bytes. With 55 bytes filled they just fit; with
  // 56 the marker would land in the length field, so this block is zero-filled and hashed, and the
  // length goes into another one.
  const bool full = c.BlockFill >= 56;
  c.Block[c.BlockFill++] = 0x80;
  if (full) {
    std::memset(c.Block + c.BlockFill, 0, static_cast<size_t>(64 - c.BlockFill));
    ProcessBlock(c);
    std::memset(c.Block, 0, 56);
  } else {
    std::memset(c.Block + c.BlockFill, 0, static_cast<size_t>(56 - c.BlockFill));
  }
  // The bit count is stored high byte first: a 3-byte message has 24 bits, so byte 63 is 0x18 and
  // bytes 56 to 62 are 0.
  for (int i = 0; i < 4; ++i) {
    c.Block[56 + i] = static_cast<uint8_t>(c.BitCountHigh >> (24 - 8 * i));
    c.Block[60 + i] = static_cast<uint8_t>(c.BitCountLow >> (24 - 8 * i));
  }
  ProcessBlock(c);
}

}  // namespace

int SHA1Reset(TSHA1Context& c) {
  c.Hash[0] = 0x67452301;
  c.Hash[1] = 0xEFCDAB89;
  c.Hash[2] = 0x98BADCFE;
  c.Hash[3] = 0x10325476;
  c.Hash[4] = 0xC3D2E1F0;
  c.BitCountLow = 0;
  c.BitCountHigh = 0;
  c.BlockFill = 0;
  std::memset(c.Block, 0, sizeof c.Block);
  c.Finished = false;
  c.Error = shaSuccess;
  return shaSuccess;
}

int SHA1Input(TSHA1Context& c, const uint8_t* bytes, size_t length) {
  // Tested before the pointer, so an empty view with null data is accepted.
  if (length == 0) return shaSuccess;
  if (bytes == nullptr) return shaNull;
  if (c.Finished) {
    c.Error = shaStateError;
    return shaStateError;
  }
  if (c.Error != shaSuccess) return c.Error;
  // Whole pieces up to the end of the block at a time.
  while (length > 0 && c.Error == shaSuccess) {
    size_t piece = std::min(length, static_cast<size_t>(64 - c.BlockFill));
    const uint64_t before = uint64_t{c.BitCountHigh} << 32 | c.BitCountLow;
    // Bytes until the bit count wraps past 2^64 (none counted when it starts at 0): the message
    // is too long, and input stops after the byte that wraps it.
    const uint64_t room = (~before + 1) / 8;
    // With the count at 2^64 - 16, room is 2. The error set here ends the loop and makes
    // SHA1Result refuse a digest.
    if (before != 0 && piece >= room) {
      piece = static_cast<size_t>(room);
      c.Error = shaNull;
    }
    const uint64_t bits = before + uint64_t{piece} * 8;
    std::memcpy(c.Block + c.BlockFill, bytes, piece);
    c.BlockFill += static_cast<int>(piece);
    c.BitCountLow = static_cast<uint32_t>(bits);
    c.BitCountHigh = static_cast<uint32_t>(bits >> 32);
    bytes += piece;
    length -= piece;
    if (c.BlockFill == 64) ProcessBlock(c);
  }
  return shaSuccess;
}

int SHA1Result(TSHA1Context& c, uint8_t digest[SHA1HashSize]) {
  if (digest == nullptr) return shaNull;
  if (c.Error != shaSuccess) return c.Error;
  // Padding must run only once; a repeated call writes the same digest again from Hash.
  if (!c.Finished) {
    PadMessage(c);
    std::memset(c.Block, 0, sizeof c.Block);
    c.BitCountLow = 0;
    c.BitCountHigh = 0;
    c.Finished = true;
  }
  for (int i = 0; i < SHA1HashSize; ++i)
    digest[i] = static_cast<uint8_t>(c.Hash[i / 4] >> (24 - 8 * (i % 4)));
  return shaSuccess;
}

TSHA1Digest SHA1(std::initializer_list<std::string_view> parts) {
  // The library's implementation uses the processor's SHA instructions where it has them, several
  // times faster than the context above; the context gives the same digest should the library
  // fail to provide one.
  static EVP_MD* const libraryDigest = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  TSHA1Digest digest;
  if (libraryDigest != nullptr) {
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool done = context != nullptr && EVP_DigestInit_ex2(context.get(), libraryDigest, nullptr) == 1;
    for (const std::string_view part : parts)
      done = done && EVP_DigestUpdate(context.get(), part.data(), part.size()) == 1;
    unsigned int size = 0;
    if (done && EVP_DigestFinal_ex(context.get(), digest.data(), &size) == 1 && size == digest.size())
      return digest;
  }
  TSHA1Context c;
  SHA1Reset(c);
  for (const std::string_view part : parts)
    SHA1Input(c, reinterpret_cast<const uint8_t*>(part.data()), part.size());
  SHA1Result(c, digest.data());
  return digest;
}

TSHA1Digest SHA1(std::string_view message) {
  return SHA1({message});
}

TSHA1Digest HMACSHA1(std::string_view message, std::string_view key) {
  uint8_t block[64] = {};
  if (key.size() > 64) {
    const TSHA1Digest hashed = SHA1(key);
    std::memcpy(block, hashed.data(), hashed.size());
  } else if (!key.empty()) {
    std::memcpy(block, key.data(), key.size());
  }
  std::array<uint8_t, 64> pad;
  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
  const TSHA1Digest inner = SHA1({Bytes(pad), message});
  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5C;
  return SHA1({Bytes(pad), Bytes(inner)});
}

std::string HMACSHA1Hex(std::string_view message, std::string_view key) {
  const TSHA1Digest digest = HMACSHA1(message, key);
  return HexEncode(Bytes(digest), true);
}

std::string Base64Encode(std::string_view bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts stop bytes from 0x80 up being sign-extended, which would push v >> 18 past the
    // alphabet.
    const uint32_t v = (uint32_t{static_cast<uint8_t>(bytes[i])} << 16) |
                       (uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    text += kAlphabet[v >> 18];
    text += kAlphabet[(v >> 12) & 63];
    text += kAlphabet[(v >> 6) & 63];
    text += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One byte left gives two characters and "==", two give three and "=": "A" (0x41) yields the
    // indexes 16 and 16, so "QQ==".
    uint32_t v = uint32_t{static_cast<uint8_t>(bytes[i])} << 16;
    if (rest == 2) v |= uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8;
    text += kAlphabet[v >> 18];
    text += kAlphabet[(v >> 12) & 63];
    text += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::string KeyedDigestBase64(std::string_view message, std::string_view key) {
  const TSHA1Digest digest = HMACSHA1(message, key);
  return Base64Encode(Bytes(digest));
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  // Missing bytes count as 0 below, so "a" and "a" plus a zero byte would match if the length
  // difference were not recorded here.
  unsigned difference = a.size() == b.size() ? 0u : 1u;
  for (size_t i = 0; i < n; ++i) {
    const unsigned x = i < a.size() ? static_cast<uint8_t>(a[i]) : 0u;
    const unsigned y = i < b.size() ? static_cast<uint8_t>(b[i]) : 0u;
    difference |= x ^ y;
  }
  return difference == 0;
}
