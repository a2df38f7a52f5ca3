// Cipher tags with a caller's key and the fixed key: known answers, round
// trips, the tag reader and the result codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "crypto_test_support.h"
#include "qbscore/cry.h"
#include "qtest/trace_capture.h"

namespace {

using qtest::TraceCapture;

std::vector<unsigned char> from_hex(const std::string& hex) {
  std::vector<unsigned char> out;
  // Two digits make one byte; the bound on i + 1 drops an odd last digit instead of reading past
  // the end.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Decodes standard Base64 (test-side reference, written apart from the service).
std::vector<unsigned char> unbase64(const std::string& text) {
  std::vector<unsigned char> out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(alphabet, c);
    // An unknown character empties the result, so the size checks of the tests fail instead of
    // comparing half-decoded bytes.
    if (!at) return {};
    buffer = buffer << 6 | static_cast<uint32_t>(at - alphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // The cast keeps the low 8 bits; bits already given out remain above them until they are
      // shifted away. Four characters collect 24 bits and give 3 bytes.
      out.push_back(static_cast<unsigned char>(buffer >> bits));
    }
  }
  return out;
}

struct Encrypted {
  int32_t rc = -1;
  std::string text;
};

// Enciphers with the caller's key. Each successful use also checks that the text is followed by a
// zero byte, which lets callers treat it as a C string; the result is copied before the buffer is
// freed.
Encrypted encrypt2(const std::string& plain, const char* type, const std::vector<unsigned char>& key) {
  char* text = nullptr;
  uint32_t length = 0;
  Encrypted result;
  result.rc = CRY_Encrypt2(reinterpret_cast<const unsigned char*>(plain.data()), static_cast<uint32_t>(plain.size()),
                           &text, &length, type, key.data(), static_cast<int32_t>(key.size()));
  if (result.rc == 0) {
    result.text.assign(text, length);
    EXPECT_EQ(text[length], '\0');
    CRY_Free(text);
  }
  return result;
}

struct Decrypted {
  int32_t rc = -1;
  std::string plain;
};

Decrypted decrypt2(const std::string& text, const std::vector<unsigned char>& key) {
  unsigned char* plain = nullptr;
  uint32_t length = 0;
  Decrypted result;
  result.rc = CRY_Decrypt2(text.data(), static_cast<uint32_t>(text.size()), &plain, &length, key.data(),
                           static_cast<int32_t>(key.size()));
  if (result.rc == 0) {
    result.plain.assign(reinterpret_cast<char*>(plain), length);
    // This byte may be read because the service allocates one more than the length it reports.
    EXPECT_EQ(plain[length], 0) << "returned plain text is not zero-filled beyond its content";
    CRY_Free(plain);
  }
  return result;
}

// Has no key to give: the tag must name a source that the service can resolve itself, such as
// "fixed".
Decrypted decrypt(const std::string& text) {
  unsigned char* plain = nullptr;
  uint32_t length = 0;
  Decrypted result;
  result.rc = CRY_Decrypt(text.data(), static_cast<uint32_t>(text.size()), &plain, &length);
  if (result.rc == 0) {
    result.plain.assign(reinterpret_cast<char*>(plain), length);
    CRY_Free(plain);
  }
  return result;
}

// Lets a test keep the Base64 and put another tag in front. Text without "}" comes back whole,
// since npos + 1 is 0.
std::string after_tag(const std::string& text) { return text.substr(text.find('}') + 1); }

// Published single-block vectors: the first cipher block must match, the
// second is the full padding block.
TEST(CryCipher, FirstBlockMatchesPublishedVectors) {
  struct Case {
    const char* type;
    const char* key;
    const char* plain;
    const char* first_block;
  } cases[] = {
      {"DES", "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      {"AES128", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"AES256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> plain_bytes = from_hex(c.plain);
    std::string plain(plain_bytes.begin(), plain_bytes.end());
    Encrypted e = encrypt2(plain, c.type, from_hex(c.key));
    ASSERT_EQ(e.rc, 0) << c.type;
    EXPECT_EQ(e.text.rfind(std::string("{") + c.type + ":none:a}", 0), 0u) << e.text;
    // The size doubles: 8 bytes become 16 for DES, and 16 become 32 for the AES types.
    std::vector<unsigned char> sealed = unbase64(after_tag(e.text));
    ASSERT_EQ(sealed.size(), 2 * plain.size()) << c.type << ": a whole block of padding follows a full block";
    EXPECT_EQ(cry_test::to_hex(std::string(sealed.begin(), sealed.begin() + plain.size())), c.first_block) << c.type;
  }
}

TEST(CryCipher, RoundTripsEveryLengthAroundTheBlockSize) {
  struct Type {
    const char* name;
    std::size_t key;
    std::size_t block;
  } types[] = {{"DES", 8, 8}, {"AES128", 16, 16}, {"AES256", 32, 16}, {"default", 32, 16}};
  for (const Type& type : types) {
    std::vector<unsigned char> key(type.key);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(0xA0 + i);
    // One below, at and one above the block size are where the padding changes; 1 and 100 stand
    // for a short text and one of many blocks.
    for (std::size_t n : {std::size_t{1}, type.block - 1, type.block, type.block + 1, std::size_t{100}}) {
      std::string plain;
      for (std::size_t i = 0; i < n; ++i) plain += static_cast<char>(i * 37 + 1);  // binary bytes, no zero
      Encrypted e = encrypt2(plain, type.name, key);
      ASSERT_EQ(e.rc, 0) << type.name << " " << n;
      // Padding adds at least 1 byte and at most a whole block: DES turns 7 bytes into 8, 8 into
      // 16 and 100 into 104, while AES turns 100 into 112.
      EXPECT_EQ(unbase64(after_tag(e.text)).size(), (n / type.block + 1) * type.block) << type.name << " " << n;
      Decrypted d = decrypt2(e.text, key);
      EXPECT_EQ(d.rc, 0) << type.name << " " << n;
      EXPECT_EQ(d.plain, plain) << type.name << " " << n;
      // Text of the caller's key names the key source "none": CRY_Decrypt has no key for it.
      EXPECT_EQ(decrypt(e.text).rc, CRY_INVALID_KEY_SOURCE) << type.name;
    }
  }
}

TEST(CryCipher, OneByteUnderAes256GivesTwentyFourCharacters) {
  std::vector<unsigned char> key(32, 7);
  Encrypted e = encrypt2("x", "AES256", key);
  ASSERT_EQ(e.rc, 0);
  std::string base64 = after_tag(e.text);
  EXPECT_EQ(base64.size(), 24u);
  // The 16 sealed bytes are five groups of three and one byte over; that last group has two
  // characters and two "=".
  EXPECT_EQ(base64.substr(22), "==");
}

TEST(CryCipher, ArgumentErrorsGiveTheirCodes) {
  std::vector<unsigned char> key16(16, 1), key32(32, 1);
  const unsigned char plain[] = "abc";
  char* text = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(CRY_Encrypt(plain, 3, &text, &length, "RC4", "keyfile"), CRY_INVALID_CRYPTO_TYPE);
  EXPECT_EQ(CRY_Encrypt(plain, 3, &text, &length, "default", "fixed"), CRY_INVALID_KEY_SOURCE);
  EXPECT_EQ(CRY_Encrypt(plain, 3, &text, &length, "AES256", "none"), CRY_INVALID_KEY_SOURCE);
  EXPECT_EQ(CRY_Encrypt2(plain, 0, &text, &length, "AES128", key16.data(), 16), CRY_EMPTY_PLAIN_TEXT);
  // Type names are compared with their case, so the lower-case spelling is unknown.
  EXPECT_EQ(CRY_Encrypt2(plain, 3, &text, &length, "aes128", key16.data(), 16), CRY_INVALID_CRYPTO_TYPE);
  // The same pointer went through all the failing calls above, so one check covers them.
  EXPECT_EQ(text, nullptr) << "nothing handed out on failure";
  {
    TraceCapture trace;
    EXPECT_EQ(CRY_Encrypt2(plain, 3, &text, &length, "AES128", key32.data(), 32), CRY_INVALID_KEY_LENGTH);
    EXPECT_TRUE(trace.Has("Key length 32 is invalid, must be 16"));
  }
  Encrypted e = encrypt2("abc", "AES128", key16);
  ASSERT_EQ(e.rc, 0);
  // The required length comes from the tag, which says AES128, so 32 bytes do not fit.
  EXPECT_EQ(decrypt2(e.text, key32).rc, CRY_INVALID_KEY_LENGTH);
}

TEST(CryTag, ReaderRefusesMalformedTagsAndText) {
  std::vector<unsigned char> key(32, 3);
  Encrypted good = encrypt2("sample", "AES256", key);
  ASSERT_EQ(good.rc, 0);
  // Cases that append this body differ in the tag or in a single character. "sample" fills one
  // block, 24 characters ending in "==", which puts position 20 among the data characters.
  const std::string body = after_tag(good.text);
  struct Case {
    std::string text;
    int32_t rc;
  } cases[] = {
      {"AES256:none}" + body, CRY_BAD_TAG},        // no "{"
      {" {AES256:none}" + body, CRY_BAD_TAG},      // tag not at the first character
      {"{AES256:none" + body, CRY_BAD_TAG},        // no "}"
      {"{}" + body, CRY_BAD_TAG},                  // empty tag
      {"{::}" + body, CRY_BAD_TAG},                // no cipher type
      {"{AES256}" + body, CRY_BAD_TAG},            // no key source
      {"{AES256:none}", CRY_BAD_TAG},              // nothing after "}"
      {"{RC4:none}" + body, CRY_INVALID_CRYPTO_TYPE},
      {"{AES256:none}A", CRY_BASE64_FAILED},       // a group of one character
      {"{AES256:none}" + body.substr(0, 20) + "*" + body.substr(21), CRY_BASE64_FAILED},
      {"{AES256:none}" + body.substr(0, 20) + "\xC3" + body.substr(21), CRY_BASE64_FAILED},
      {"{AES256:none}AAAA", CRY_DECRYPT_FAILED},   // 3 bytes: not a whole block
      {"{AES256::none:}" + body, 0},                // empty fields are skipped
      {"{AES256:none:b}" + body, 0},
      {"{AES256:none:zz}" + body, 0},               // unknown data types change nothing
  };
  for (const Case& c : cases) {
    Decrypted d = decrypt2(c.text, key);
    EXPECT_EQ(d.rc, c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(d.plain, "sample") << c.text;
    }
  }
}

TEST(CryTag, MissingTagIsNotAnError) {
  TraceCapture trace;
  EXPECT_EQ(decrypt("plain text without tag").rc, CRY_BAD_TAG);
  EXPECT_TRUE(trace.Has("First \"{\" is missing from tag"));
  // The exported call reports this code through the flow trace, so the general failure line must
  // not appear.
  for (const std::string& line : trace.Lines()) EXPECT_EQ(line.find("Function failed"), std::string::npos) << line;
}

TEST(CryTag, EbcdicDataTypeIsTranslatedAfterDeciphering) {
  std::vector<unsigned char> key(16, 9);
  const std::string ebcdic = "\xC8\x85\x93\x93\x96\x40\xE6\xF1";  // "Hello W1"
  Encrypted e = encrypt2(ebcdic, "AES128", key);
  ASSERT_EQ(e.rc, 0);
  // The tag is not part of what is sealed, so the same Base64 can be read under either data type;
  // without one the bytes come back untouched.
  Decrypted as_is = decrypt2("{AES128:none}" + after_tag(e.text), key);
  EXPECT_EQ(as_is.plain, ebcdic);
  Decrypted translated = decrypt2("{AES128:none:e}" + after_tag(e.text), key);
  EXPECT_EQ(translated.plain, "Hello W1");
}

// The fixed key is a setting whose default is the built-in value; "fixed"
// tags decipher under whichever value is in force.
TEST(CryFixedKey, DefaultValueDeciphersFixedTags) {
  const std::string builtin = "Quendal-fixed key material--0001";
  for (const char* type : {"DES", "AES128", "AES256"}) {
    // Shorter ciphers use the front of the 32-byte value: its first 8 bytes for DES, 16 for AES128
    // and all of it for AES256.
    std::size_t length = std::string(type) == "DES" ? 8 : std::string(type) == "AES128" ? 16 : 32;
    std::vector<unsigned char> key(builtin.begin(), builtin.begin() + static_cast<long>(length));
    Encrypted e = encrypt2("fixed-key text", type, key);
    ASSERT_EQ(e.rc, 0);
    // Sealed under a caller's key, then tagged anew: the clear text comes back only if "fixed"
    // leads the service to the same bytes.
    Decrypted d = decrypt("{" + std::string(type) + ":fixed}" + after_tag(e.text));
    EXPECT_EQ(d.rc, 0) << type;
    EXPECT_EQ(d.plain, "fixed-key text") << type;
  }
}

TEST(CryFixedKey, SettingReplacesTheBuiltInValue) {
  // The setting holds the key as hex, 64 digits for 32 bytes. It stays in the environment after
  // the test, so code run later in the same process sees the last value unless it is set again.
  setenv("QBS_CRY_FIXED_KEY", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 1);
  std::vector<unsigned char> key = from_hex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  Encrypted e = encrypt2("configured", "AES256", key);
  ASSERT_EQ(e.rc, 0);
  EXPECT_EQ(decrypt("{AES256:fixed}" + after_tag(e.text)).plain, "configured");
  setenv("QBS_CRY_FIXED_KEY", "not-hex", 1);
  // For both checks to hold, the setting has to be read at each use and not once per process; a
  // value that is not hex is answered as a wrong key length.
  EXPECT_EQ(decrypt("{AES256:fixed}" + after_tag(e.text)).rc, CRY_INVALID_KEY_LENGTH);
}

TEST(CryLibrary, MissingRuntimeDirectoryGives39) {
  // Removed for the whole process and not put back, so whatever runs later in it starts without
  // the directory unless it is set again.
  unsetenv("PXURTE_DIR");
  std::vector<unsigned char> key(16, 1);
  EXPECT_EQ(encrypt2("abc", "AES128", key).rc, CRY_NO_PXU_DIR);
}

TEST(CrySecrets, ClearTextAndKeysNeverReachTheTrace) {
  const std::string plain = "Plain-Secret-4711";
  std::vector<unsigned char> key(32, 'K');
  TraceCapture trace;
  Encrypted e = encrypt2(plain, "AES256", key);
  ASSERT_EQ(e.rc, 0);
  EXPECT_EQ(decrypt2(e.text, key).plain, plain);
  EXPECT_EQ(decrypt2("{AES256:none}AAAA", key).rc, CRY_DECRYPT_FAILED);
  // Without any line the loop below would pass without having checked a thing.
  ASSERT_FALSE(trace.Lines().empty());
  for (const std::string& line : trace.Lines()) {
    EXPECT_EQ(line.find(plain), std::string::npos) << line;
    EXPECT_EQ(line.find(std::string(32, 'K')), std::string::npos) << line;
  }
}

// Eight threads encipher and decipher at once, half with DES and half with AES128, so state
// leaking between calls on the shared context shows as a wrong result.
TEST(CryLibrary, ThreadsShareOneContext) {
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it. Each thread writes only its own
    // element of failures, so no lock is needed, and the vector is read after the joins.
    threads.emplace_back([t, &failures] {
      std::vector<unsigned char> key(t % 2 ? 16 : 8, static_cast<unsigned char>(t));
      const char* type = t % 2 ? "AES128" : "DES";
      for (int i = 0; i < 50; ++i) {
        std::string plain = "thread " + std::to_string(t) + " round " + std::to_string(i);
        Encrypted e = encrypt2(plain, type, key);
        if (e.rc != 0 || decrypt2(e.text, key).plain != plain) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
