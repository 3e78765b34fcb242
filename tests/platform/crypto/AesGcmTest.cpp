#include "platform/crypto/AesGcm.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "platform/crypto/Crypto.h"
#include "platform/crypto/HexBytes.h"

namespace halvora {
namespace {

using test::fromHex;

const std::string kKey = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// Decrypts a box with plain EVP calls, reading it as nonce || ciphertext ||
// tag, so the layout is checked by code that shares nothing with AesGcm.
std::string openIndependently(const std::string& key, const std::string& box,
                              const std::string& aad) {
  const std::size_t ctSize = box.size() - 12 - 16;
  auto u = [](const std::string& s, std::size_t offset = 0) {
    return reinterpret_cast<const unsigned char*>(s.data()) + offset;
  };
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                       &EVP_CIPHER_CTX_free);
  std::string plaintext(ctSize, '\0');
  std::string tag = box.substr(12 + ctSize);
  int len = 0;
  EXPECT_EQ(EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr), 1);
  EXPECT_EQ(EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u(key), u(box)), 1);
  EXPECT_EQ(EVP_DecryptUpdate(ctx.get(), nullptr, &len, u(aad), static_cast<int>(aad.size())), 1);
  EXPECT_EQ(EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plaintext.data()), &len,
                              u(box, 12), static_cast<int>(ctSize)),
            1);
  EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()), 1);
  int finalLen = 0;
  EXPECT_EQ(EVP_DecryptFinal_ex(ctx.get(), nullptr, &finalLen), 1) << "tag did not verify";
  return plaintext;
}

TEST(AesGcmTest, SealedBoxRoundTripsWithAndWithoutAssociatedData) {
  for (std::string plaintext : {std::string(), std::string("x"), std::string(1000, '\x07')}) {
    std::string box = AesGcm::seal(kKey, plaintext);
    EXPECT_EQ(box.size(), plaintext.size() + 28);
    EXPECT_EQ(AesGcm::open(kKey, box), plaintext);

    std::string withAad = AesGcm::seal(kKey, plaintext, "header");
    EXPECT_EQ(AesGcm::open(kKey, withAad, "header"), plaintext);
  }
}

TEST(AesGcmTest, EachSealDrawsAFreshNonce) {
  std::string first = AesGcm::seal(kKey, "same text");
  std::string second = AesGcm::seal(kKey, "same text");
  EXPECT_NE(first.substr(0, 12), second.substr(0, 12));
}

TEST(AesGcmTest, BoxIsNonceThenCiphertextThenTag) {
  std::string plaintext = "a sealed secret\0with a NUL";
  std::string box = AesGcm::seal(kKey, plaintext, "context");
  EXPECT_EQ(openIndependently(kKey, box, "context"), plaintext);
  // The ciphertext sits in place of the plaintext, not as a copy of it.
  EXPECT_EQ(box.find("sealed"), std::string::npos);
}

TEST(AesGcmTest, OpensAPublishedGcmVector) {
  // GCM test case 16 (McGrew and Viega): 256-bit key, 96-bit IV, with AAD.
  std::string key =
      fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  std::string box = fromHex(
      "cafebabefacedbaddecaf888"
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
      "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
      "76fc6ece0f4e1768cddf8853bb2d551b");
  std::string aad = fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  EXPECT_EQ(Crypto::hexEncode(AesGcm::open(key, box, aad)),
            "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
            "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
}

TEST(AesGcmTest, OpenRefusesAnyTampering) {
  const std::string box = AesGcm::seal(kKey, "attack at dawn", "aad");
  for (std::size_t byte : {std::size_t{0}, std::size_t{11}, std::size_t{12}, std::size_t{25},
                           std::size_t{26}, box.size() - 1}) {
    std::string tampered = box;
    tampered[byte] ^= 0x01;
    EXPECT_THROW(AesGcm::open(kKey, tampered, "aad"), CryptoError) << "byte " << byte;
  }
  EXPECT_THROW(AesGcm::open(kKey, box, "aae"), CryptoError);
  EXPECT_THROW(AesGcm::open(kKey, box, ""), CryptoError);
  EXPECT_THROW(AesGcm::open(kKey, box.substr(0, box.size() - 1), "aad"), CryptoError);
  std::string otherKey = kKey;
  otherKey[31] ^= 0x01;
  EXPECT_THROW(AesGcm::open(otherKey, box, "aad"), CryptoError);

  std::string unbound = AesGcm::seal(kKey, "no aad");
  EXPECT_THROW(AesGcm::open(kKey, unbound, "aad"), CryptoError);
}

TEST(AesGcmTest, RefusesShortBoxesAndWrongKeySizes) {
  EXPECT_THROW(AesGcm::open(kKey, ""), CryptoError);
  EXPECT_THROW(AesGcm::open(kKey, std::string(27, '\0')), CryptoError);
  EXPECT_THROW(AesGcm::open(kKey, std::string(28, '\0')), CryptoError);
  for (std::size_t size : {0, 16, 31, 33}) {
    std::string key(size, '\x01');
    EXPECT_THROW(AesGcm::seal(key, "text"), CryptoError) << size;
    EXPECT_THROW(AesGcm::open(key, AesGcm::seal(kKey, "text")), CryptoError) << size;
  }
}

}  // namespace
}  // namespace halvora
