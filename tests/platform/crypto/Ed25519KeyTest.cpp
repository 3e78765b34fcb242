#include "platform/crypto/Ed25519Key.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <string>

#include "platform/crypto/Crypto.h"
#include "platform/crypto/HexBytes.h"

namespace halvora {
namespace {

using test::fromHex;

struct Rfc8032Case {
  const char* name;
  std::string seed;
  std::string publicKey;
  std::string message;
  std::string signature;
};

// RFC 8032, section 7.1.
const Rfc8032Case kRfc8032Cases[] = {
    {"TEST 1", fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"),
     fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), "",
     fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
             "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b")},
    {"TEST 2", fromHex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"),
     fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"), fromHex("72"),
     fromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
             "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00")},
    {"TEST 3", fromHex("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7"),
     fromHex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"),
     fromHex("af82"),
     fromHex("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
             "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a")},
};

TEST(Ed25519KeyTest, MatchesRfc8032Vectors) {
  for (const auto& c : kRfc8032Cases) {
    SCOPED_TRACE(c.name);
    Ed25519Key key = Ed25519Key::fromRawPrivate(c.seed);
    EXPECT_EQ(key.rawPrivate(), c.seed);
    EXPECT_EQ(Crypto::hexEncode(key.rawPublic()), Crypto::hexEncode(c.publicKey));
    EXPECT_EQ(Crypto::hexEncode(key.sign(c.message)), Crypto::hexEncode(c.signature));
    EXPECT_TRUE(Ed25519Key::verify(c.publicKey, c.message, c.signature));
  }
}

TEST(Ed25519KeyTest, VerifyRejectsAnyFlippedBit) {
  for (const auto& c : kRfc8032Cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t byte : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63}}) {
      std::string signature = c.signature;
      signature[byte] ^= 0x01;
      EXPECT_FALSE(Ed25519Key::verify(c.publicKey, c.message, signature)) << "signature " << byte;
    }
    std::string publicKey = c.publicKey;
    publicKey[0] ^= 0x01;
    EXPECT_FALSE(Ed25519Key::verify(publicKey, c.message, c.signature));
    std::string message = c.message.empty() ? std::string(1, '\0') : c.message;
    if (!c.message.empty()) message[0] ^= 0x01;
    EXPECT_FALSE(Ed25519Key::verify(c.publicKey, message, c.signature));
  }
}

TEST(Ed25519KeyTest, VerifyAnswersFalseForWrongSizesAndLeavesNoOpenSslError) {
  const auto& c = kRfc8032Cases[0];
  EXPECT_FALSE(Ed25519Key::verify(c.publicKey.substr(1), c.message, c.signature));
  EXPECT_FALSE(Ed25519Key::verify(c.publicKey + '\0', c.message, c.signature));
  EXPECT_FALSE(Ed25519Key::verify(c.publicKey, c.message, c.signature.substr(1)));
  EXPECT_FALSE(Ed25519Key::verify(c.publicKey, c.message, ""));

  std::string signature = c.signature;
  signature[10] ^= 0x40;
  ERR_clear_error();
  EXPECT_FALSE(Ed25519Key::verify(c.publicKey, c.message, signature));
  EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(Ed25519KeyTest, GeneratedKeySignsAndSurvivesRawRoundTrip) {
  Ed25519Key key = Ed25519Key::generate();
  EXPECT_NE(key.rawPrivate(), Ed25519Key::generate().rawPrivate());
  std::string signature = key.sign("payload");
  EXPECT_EQ(signature.size(), Ed25519Key::kSignatureSize);
  EXPECT_TRUE(Ed25519Key::verify(key.rawPublic(), "payload", signature));

  std::string seed = key.rawPrivate();
  ASSERT_EQ(seed.size(), Ed25519Key::kPrivateKeySize);
  Ed25519Key restored = Ed25519Key::fromRawPrivate(seed);
  EXPECT_EQ(restored.rawPublic(), key.rawPublic());
  EXPECT_EQ(restored.sign("payload"), signature);
}

TEST(Ed25519KeyTest, PublicKeySpkiDerIsTheFixedHeaderAndRawKey) {
  const auto& c = kRfc8032Cases[0];
  std::string der = Ed25519Key::fromRawPrivate(c.seed).publicKeySpkiDer();
  ASSERT_EQ(der.size(), 44u);
  // SEQUENCE { SEQUENCE { OID 1.3.101.112 }, BIT STRING (no unused bits) }
  EXPECT_EQ(Crypto::hexEncode(der), "302a300506032b6570032100" + Crypto::hexEncode(c.publicKey));
}

TEST(Ed25519KeyTest, FromRawPrivateRefusesWrongSizes) {
  for (std::size_t size : {0, 31, 33, 64}) {
    EXPECT_THROW(Ed25519Key::fromRawPrivate(std::string(size, '\x01')), CryptoError) << size;
  }
}

}  // namespace
}  // namespace halvora
