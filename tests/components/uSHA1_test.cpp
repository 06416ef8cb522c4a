#include "components/uSHA1.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <vector>

#include "components/Convert.h"

namespace {

std::string Hex(const TSHA1Digest& d) {
  std::string s;
  for (uint8_t b : d) {
    static const char k[] = "0123456789abcdef";
    s += k[b >> 4];
    s += k[b & 15];
  }
  return s;
}

}  // namespace

TEST(SHA1, PublishedVectors) {
  EXPECT_EQ(Hex(SHA1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Hex(SHA1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(Hex(SHA1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // A million "a", fed in uneven pieces through the context.
  TSHA1Context c;
  SHA1Reset(c);
  const std::string piece(997, 'a');
  size_t left = 1000000;
  while (left > 0) {
    const size_t n = std::min(left, piece.size());
    ASSERT_EQ(SHA1Input(c, reinterpret_cast<const uint8_t*>(piece.data()), n), shaSuccess);
    left -= n;
  }
  TSHA1Digest d;
  ASSERT_EQ(SHA1Result(c, d.data()), shaSuccess);
  EXPECT_EQ(Hex(d), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(SHA1, PaddingAtEveryBlockBoundary) {
  // Lengths around 55/56/64 bytes exercise both padding branches; the library's own
  // digest is the reference.
  for (size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u}) {
    const std::string m(n, 'x');
    // Incremental input one byte at a time must equal one call.
    TSHA1Context c;
    SHA1Reset(c);
    for (char ch : m) SHA1Input(c, reinterpret_cast<const uint8_t*>(&ch), 1);
    TSHA1Digest d;
    SHA1Result(c, d.data());
    EXPECT_EQ(d, SHA1(m)) << n;
    unsigned char reference[20];
    ::SHA1(reinterpret_cast<const unsigned char*>(m.data()), m.size(), reference);
    EXPECT_EQ(0, std::memcmp(d.data(), reference, 20)) << n;
  }
}

TEST(SHA1, PiecesOfAnySizeAcrossBlocksGiveTheDigestOfTheWhole) {
  std::string m;
  for (int i = 0; i < 300; ++i) m += static_cast<char>(i * 7 + 1);
  unsigned char reference[20];
  ::SHA1(reinterpret_cast<const unsigned char*>(m.data()), m.size(), reference);
  // Pieces that end inside a block, on its end, and span more than one block.
  for (const std::vector<size_t>& pieces :
       {std::vector<size_t>{1, 63, 64, 65, 107}, {60, 10, 200, 30}, {128, 128, 44}, {0, 299, 1}}) {
    TSHA1Context c;
    SHA1Reset(c);
    size_t at = 0;
    for (const size_t piece : pieces) {
      SHA1Input(c, reinterpret_cast<const uint8_t*>(m.data()) + at, piece);
      at += piece;
    }
    ASSERT_EQ(at, m.size());
    TSHA1Digest d;
    ASSERT_EQ(SHA1Result(c, d.data()), shaSuccess);
    EXPECT_EQ(0, std::memcmp(d.data(), reference, 20)) << pieces.front();
  }
}

TEST(SHA1, PartsGiveTheDigestOfTheirConcatenation) {
  std::string m;
  for (int i = 0; i < 300; ++i) m += static_cast<char>(i * 7 + 1);
  const std::string_view v = m;
  // The context's digest of the whole, byte by byte, is the reference for every split.
  TSHA1Context c;
  SHA1Reset(c);
  for (const char ch : m) SHA1Input(c, reinterpret_cast<const uint8_t*>(&ch), 1);
  TSHA1Digest whole;
  ASSERT_EQ(SHA1Result(c, whole.data()), shaSuccess);
  EXPECT_EQ(SHA1({v}), whole);
  EXPECT_EQ(SHA1({v.substr(0, 1), v.substr(1, 63), v.substr(64)}), whole);
  EXPECT_EQ(SHA1({v.substr(0, 64), v.substr(64, 64), v.substr(128, 0), v.substr(128)}), whole);
  EXPECT_EQ(SHA1({"", v.substr(0, 299), v.substr(299), ""}), whole);
  // Nothing at all is the digest of the empty message.
  EXPECT_EQ(Hex(SHA1({})), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Hex(SHA1({"a", "", "bc"})), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(SHA1, ContextResultCodes) {
  TSHA1Context c;
  EXPECT_EQ(SHA1Reset(c), shaSuccess);
  EXPECT_EQ(SHA1Input(c, nullptr, 0), shaSuccess);
  EXPECT_EQ(SHA1Input(c, nullptr, 3), shaNull);
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(SHA1Input(c, abc, 3), shaSuccess);
  EXPECT_EQ(SHA1Result(c, nullptr), shaNull);  // nothing to write to, and the context goes on
  TSHA1Digest first, second;
  EXPECT_EQ(SHA1Result(c, first.data()), shaSuccess);
  EXPECT_EQ(SHA1Result(c, second.data()), shaSuccess);
  EXPECT_EQ(first, second);
  EXPECT_EQ(Hex(first), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Input after the result is a state error, which every later call reports.
  EXPECT_EQ(SHA1Input(c, abc, 3), shaStateError);
  EXPECT_EQ(c.Error, shaStateError);
  EXPECT_EQ(SHA1Result(c, second.data()), shaStateError);
  // A bit count wrapping past 2^64 corrupts the context.
  SHA1Reset(c);
  c.BitCountHigh = 0xFFFFFFFF;
  c.BitCountLow = 0xFFFFFFF8;
  EXPECT_EQ(SHA1Input(c, abc, 3), shaSuccess);
  EXPECT_EQ(c.Error, shaNull);
  EXPECT_EQ(c.BlockFill, 1);  // stopped after the byte that wrapped
  EXPECT_EQ(SHA1Input(c, abc, 3), shaNull);
}

TEST(HMACSHA1, RFC2202TestCases) {
  struct Case {
    std::string key, data, digest;
  };
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
                   "\x17\x18\x19",
                   25),
       std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const auto& c : cases) EXPECT_EQ(HMACSHA1Hex(c.data, c.key), c.digest) << c.data;
}

TEST(HMACSHA1, KeyLengthsAroundTheBlock) {
  // A 64-byte key is used as it is; a 65-byte key is replaced by its digest first. The digests
  // are those of an independent HMAC implementation.
  const std::string key64(64, 'k'), key65(65, 'k');
  EXPECT_EQ(HMACSHA1Hex("m", std::string(63, 'k')), "a8cae63adc54720b13f070ffcf7026137100b9b8");
  EXPECT_EQ(HMACSHA1Hex("m", key64), "d52b5b30393c20f423870bb6d0ad622b02848ca9");
  EXPECT_EQ(HMACSHA1Hex("m", key65), "d7ab367121230c7e073a785f02c779c915e96d01");
  const TSHA1Digest hashed = SHA1(key65);
  EXPECT_EQ(HMACSHA1Hex("m", std::string(reinterpret_cast<const char*>(hashed.data()), hashed.size())),
            "d7ab367121230c7e073a785f02c779c915e96d01");
  // An empty key is an all-zero block, the same as a key of zero bytes.
  EXPECT_EQ(HMACSHA1Hex("", ""), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
  EXPECT_EQ(HMACSHA1Hex("m", ""), HMACSHA1Hex("m", std::string(64, '\0')));
}

TEST(TextForms, HexAndBase64) {
  EXPECT_EQ(HexEncode(std::string("\x05\x00\xA7\xff", 4)), "0500A7FF");
  EXPECT_EQ(HexEncode(""), "");
  EXPECT_EQ(HexDecode("0A"), "\x0A");
  EXPECT_EQ(HexDecode("0a"), "\x0A");
  EXPECT_EQ(HexDecode("ABC"), "\xAB\x0C");
  EXPECT_EQ(HexDecode(""), "");
  EXPECT_THROW(HexDecode("4G"), EConvertError);
  try {
    HexDecode("00 1");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "' 1' is not a valid integer value");
  }
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(Base64Encode(std::string("\xfb\xff", 2)), "+/8=");
}

TEST(TextForms, KeyedDigestBase64) {
  // Base64 of the raw bytes of RFC 2202 case 2.
  EXPECT_EQ(KeyedDigestBase64("what do ya want for nothing?", "Jefe"), "7/zfauXrL6LSdBbV8YTfnCWafHk=");
  for (const std::string& m : {std::string(), std::string("APP1:id"), std::string(300, 'z')}) {
    const std::string hex = HMACSHA1Hex(m, "key");
    EXPECT_EQ(hex.size(), 40u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    const std::string b64 = KeyedDigestBase64(m, "key");
    EXPECT_EQ(b64.size(), 28u);
    EXPECT_EQ(b64.back(), '=');
    EXPECT_EQ(b64, Base64Encode(HexDecode(hex)));
  }
}

TEST(TextForms, ConstantTimeEquals) {
  EXPECT_TRUE(ConstantTimeEquals("", ""));
  EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "ab"));
  EXPECT_FALSE(ConstantTimeEquals("", "a"));
  EXPECT_FALSE(ConstantTimeEquals(std::string("a\0", 2), "a"));
}
