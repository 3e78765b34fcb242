#include "platform/crypto/Crypto.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/HexBytes.h"

namespace halvora {
namespace {

using test::fromHex;

struct DigestCase {
  std::string input;
  std::string expectedHex;
};

TEST(CryptoTest, Sha256MatchesPublishedVectors) {
  const DigestCase cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    std::string digest = Crypto::sha256(c.input);
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(Crypto::hexEncode(digest), c.expectedHex) << "input size " << c.input.size();
  }
}

TEST(CryptoTest, HmacSha256MatchesRfc4231) {
  struct Case {
    const char* name;
    std::string key;
    std::string data;
    std::string expectedHex;
  };
  const Case cases[] = {
      {"1", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"4", fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"),
       std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"6 (key longer than a block)", std::string(131, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"7 (key and data longer than a block)", std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {"empty key and data", "", "",
       "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crypto::hexEncode(Crypto::hmacSha256(c.key, c.data)), c.expectedHex)
        << "case " << c.name;
  }
}

TEST(CryptoTest, HkdfSha256MatchesRfc5869) {
  struct Case {
    const char* name;
    std::string ikm;
    std::string salt;
    std::string info;
    std::size_t length;
    std::string expectedHex;
  };
  const Case cases[] = {
      {"1", std::string(22, '\x0b'), fromHex("000102030405060708090a0b0c"),
       fromHex("f0f1f2f3f4f5f6f7f8f9"), 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"3 (empty salt and info)", std::string(22, '\x0b'), "", "", 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crypto::hexEncode(Crypto::hkdfSha256(c.ikm, c.salt, c.info, c.length)),
              c.expectedHex)
        << "case " << c.name;
  }
}

TEST(CryptoTest, HkdfLengthRunsFromOneTo255Blocks) {
  EXPECT_THROW(Crypto::hkdfSha256("ikm", "salt", "info", 0), CryptoError);
  EXPECT_EQ(Crypto::hkdfSha256("ikm", "salt", "info", 1).size(), 1u);
  EXPECT_EQ(Crypto::hkdfSha256("ikm", "salt", "info", 255 * 32).size(), 255u * 32);
  EXPECT_THROW(Crypto::hkdfSha256("ikm", "salt", "info", 255 * 32 + 1), CryptoError);
}

TEST(CryptoTest, RandomBytesHaveTheAskedSizeAndDiffer) {
  EXPECT_EQ(Crypto::randomBytes(0), "");
  std::string first = Crypto::randomBytes(32);
  std::string second = Crypto::randomBytes(32);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, second);
}

TEST(CryptoTest, HexIsLowerCaseTwoDigitsPerByte) {
  EXPECT_EQ(Crypto::hexEncode(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(Crypto::hexEncode(""), "");
}

TEST(CryptoTest, Base64EncodesAndDecodesEveryPaddingLength) {
  struct Case {
    std::string bytes;
    std::string standard;
    std::string url;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      // The two alphabets differ only in the last two characters.
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {"\xfb\xff", "+/8=", "-_8"},
      {"\xff", "/w==", "_w"},
      {std::string("\x00\x00\x00\x00", 4), "AAAAAA==", "AAAAAA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard);
    EXPECT_EQ(Crypto::base64Encode(c.bytes), c.standard);
    EXPECT_EQ(Crypto::base64Decode(c.standard), c.bytes);
    EXPECT_EQ(Crypto::base64UrlEncode(c.bytes), c.url);
    EXPECT_EQ(Crypto::base64UrlDecode(c.url), c.bytes);
  }
}

TEST(CryptoTest, Base64UrlDecodeAlsoAcceptsPadding) {
  EXPECT_EQ(Crypto::base64UrlDecode("Zg=="), "f");
  EXPECT_EQ(Crypto::base64UrlDecode("-_8="), "\xfb\xff");
}

TEST(CryptoTest, Base64DecodeRejectsMalformedText) {
  const char* standard[] = {
      "Zg",        // padding missing
      "Zg=",       // padding short
      "Z===",      // too much padding
      "Zg==Zg==",  // padding inside
      "Zm9v Zm9v", // whitespace
      "Zm9v\n",    // line break
      "-_8=",      // URL-safe alphabet
      "Zm9*",      // outside both alphabets
  };
  for (const char* text : standard) {
    EXPECT_THROW(Crypto::base64Decode(text), CryptoError) << text;
  }
  const char* url[] = {
      "Z",       // a lone character carries no whole byte
      "Zm9vY",   // same after a full group
      "Zg=",     // padding present but short
      "=",       // padding only
      "Zg==Zg",  // padding inside
      "+/8",     // standard alphabet
  };
  for (const char* text : url) {
    EXPECT_THROW(Crypto::base64UrlDecode(text), CryptoError) << text;
  }
}

TEST(CryptoTest, ConstantTimeEqualsComparesWholeContents) {
  EXPECT_TRUE(Crypto::constantTimeEquals("", ""));
  EXPECT_TRUE(Crypto::constantTimeEquals(std::string("a\0b", 3), std::string("a\0b", 3)));
  EXPECT_FALSE(Crypto::constantTimeEquals(std::string("a\0b", 3), std::string("a\0c", 3)));
  EXPECT_FALSE(Crypto::constantTimeEquals("abc", "xbc"));
  EXPECT_FALSE(Crypto::constantTimeEquals("abc", "abcd"));
  EXPECT_FALSE(Crypto::constantTimeEquals("", "a"));
}

}  // namespace
}  // namespace halvora
