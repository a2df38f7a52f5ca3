// SHA-1, MD5, their HMACs and DES-CBC against the published vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gnxhost/snmp_crypto.h"
#include "gnxhost/snmp_usm.h"
#include "snmp_test_util.h"

using namespace gnxhost;
using snmp_test::Bytes;
using snmp_test::Hex;
using snmp_test::Unhex;

namespace {

std::string Sha1(const std::vector<uint8_t>& data, const std::vector<uint32_t>& pieces = {}) {
  snmp_sha1_context c;
  snmp_sha1_init(&c);
  size_t at = 0;
  for (uint32_t piece : pieces) {
    snmp_sha1_update(&c, data.data() + at, piece);
    at += piece;
  }
  snmp_sha1_update(&c, data.data() + at, static_cast<uint32_t>(data.size() - at));
  uint8_t digest[20];
  snmp_sha1_final(digest, &c);
  return Hex(digest, 20);
}

std::string Md5(const std::vector<uint8_t>& data, const std::vector<uint32_t>& pieces = {}) {
  snmp_md5_context c;
  snmp_md5_init(&c);
  size_t at = 0;
  for (uint32_t piece : pieces) {
    snmp_md5_update(&c, data.data() + at, piece);
    at += piece;
  }
  snmp_md5_update(&c, data.data() + at, static_cast<uint32_t>(data.size() - at));
  uint8_t digest[16];
  snmp_md5_final(digest, &c);
  EXPECT_EQ(c.state, nullptr);  // the context is cleared
  return Hex(digest, 16);
}

TEST(SnmpCrypto, LibraryHasEveryAlgorithm) { EXPECT_TRUE(snmp_crypto_available()); }

TEST(SnmpCrypto, Sha1Vectors) {
  EXPECT_EQ(Sha1(Bytes("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha1(Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(Sha1(std::vector<uint8_t>(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(SnmpCrypto, Md5Vectors) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Md5(Bytes(c.text)), c.digest) << c.text;
}

TEST(SnmpCrypto, PiecewiseFeedsEqualOneShot) {
  const uint32_t sizes[] = {0, 1, 55, 56, 63, 64, 65};
  for (uint32_t total : {55u, 56u, 63u, 64u, 65u, 300u}) {
    std::vector<uint8_t> data(total);
    for (uint32_t i = 0; i < total; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    std::string sha = Sha1(data), md5 = Md5(data);
    for (uint32_t piece : sizes) {
      std::vector<uint32_t> pieces;
      uint32_t used = 0;
      for (uint32_t p : {piece, 0u, piece, 1u}) {
        if (used + p <= total) {
          pieces.push_back(p);
          used += p;
        }
      }
      EXPECT_EQ(Sha1(data, pieces), sha) << total << " in pieces of " << piece;
      EXPECT_EQ(Md5(data, pieces), md5) << total << " in pieces of " << piece;
    }
  }
}

TEST(SnmpCrypto, HmacVectorsCutTo96Bits) {
  struct Case {
    uint32_t protocol;
    std::vector<uint8_t> key;
    std::vector<uint8_t> data;
    const char* digest;
  } cases[] = {
      {SNMP_AUTH_HMAC_MD5, std::vector<uint8_t>(16, 0x0b), Bytes("Hi There"), "9294727a3638bb1c13f48ef8"},
      {SNMP_AUTH_HMAC_MD5, std::vector<uint8_t>(16, 0xaa), std::vector<uint8_t>(50, 0xdd), "56be34521d144c88dbb8c733"},
      {SNMP_AUTH_HMAC_MD5, std::vector<uint8_t>(16, 0x0c), Bytes("Test With Truncation"), "56461ef2342edc00f9bab995"},
      {SNMP_AUTH_HMAC_SHA, std::vector<uint8_t>(20, 0x0b), Bytes("Hi There"), "b617318655057264e28bc0b6"},
      {SNMP_AUTH_HMAC_SHA, std::vector<uint8_t>(20, 0xaa), std::vector<uint8_t>(50, 0xdd), "125d7342b9ac11cd91a39af4"},
      {SNMP_AUTH_HMAC_SHA, std::vector<uint8_t>(20, 0x0c), Bytes("Test With Truncation"), "4c1a03424b55e07fe7f27be1"},
  };
  for (const Case& c : cases) {
    uint8_t out[20];
    ASSERT_EQ(snmp_usm_hmac(c.protocol, c.key.data(), static_cast<uint32_t>(c.key.size()), c.data.data(),
                            static_cast<uint32_t>(c.data.size()), out),
              0);
    EXPECT_EQ(Hex(out, 12), c.digest);
  }
  uint8_t out[20];
  uint8_t key[20] = {};
  EXPECT_EQ(snmp_usm_hmac(SNMP_AUTH_HMAC_MD5, key, 20, key, 1, out), SNMP_RC_INCORRECT_LENGTH);
  EXPECT_EQ(snmp_usm_hmac(SNMP_AUTH_HMAC_SHA, key, 16, key, 1, out), SNMP_RC_INCORRECT_LENGTH);
  EXPECT_EQ(snmp_usm_hmac(7, key, 16, key, 1, out), SNMP_RC_NOK);
}

TEST(SnmpCrypto, DesCbcFips81) {
  std::vector<uint8_t> key = Unhex("0123456789abcdef");
  std::vector<uint8_t> iv = Unhex("1234567890abcdef");
  const std::vector<uint8_t> iv_before = iv;
  std::vector<uint8_t> text = Bytes("Now is the time for all ");
  const std::vector<uint8_t> plain = text;
  snmp_des_schedule schedule;
  snmp_des_key_schedule(key.data(), &schedule);
  snmp_des_cbc(1, &schedule, iv.data(), static_cast<uint32_t>(text.size()), text.data());
  EXPECT_EQ(Hex(text.data(), text.size()), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
  EXPECT_EQ(iv, iv_before);

  // Parity bits do not matter.
  std::vector<uint8_t> other_parity = key;
  for (uint8_t& o : other_parity) o ^= 1;
  snmp_des_schedule second;
  snmp_des_key_schedule(other_parity.data(), &second);
  std::vector<uint8_t> again = plain;
  snmp_des_cbc(1, &second, iv.data(), static_cast<uint32_t>(again.size()), again.data());
  EXPECT_EQ(again, text);

  snmp_des_cbc(0, &schedule, iv.data(), static_cast<uint32_t>(text.size()), text.data());
  EXPECT_EQ(text, plain);
  EXPECT_EQ(iv, iv_before);

  // One block in CBC is the block XOR the vector under the plain cipher (a zero vector).
  std::vector<uint8_t> block(plain.begin(), plain.begin() + 8), xored(8);
  for (int i = 0; i < 8; ++i) xored[i] = block[i] ^ iv[i];
  uint8_t zero_iv[8] = {};
  snmp_des_cbc(1, &schedule, iv.data(), 8, block.data());
  snmp_des_cbc(1, &schedule, zero_iv, 8, xored.data());
  EXPECT_EQ(block, xored);
}

}  // namespace
