// Key files: writing with CRY_SetKey, reading for "keyfile" tags, refusing
// files of the wrong length, and the service's own round-trip report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "crypto_test_support.h"
#include "qbscore/cry.h"
#include "qtest/test_directory.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Text {
  int32_t rc = -1;
  std::string text;
};

// Copies the service's buffer into a std::string and frees it, so the tests own nothing; on
// failure only rc is set and the text stays empty.
Text encrypt(const std::string& plain, const char* type, const char* source) {
  char* text = nullptr;
  uint32_t length = 0;
  Text result;
  result.rc = CRY_Encrypt(reinterpret_cast<const unsigned char*>(plain.data()), static_cast<uint32_t>(plain.size()),
                          &text, &length, type, source);
  if (result.rc == 0) {
    result.text.assign(text, length);
    CRY_Free(text);
  }
  return result;
}

// With a key the call goes to CRY_Decrypt2, without one to CRY_Decrypt, which finds the key
// through the tag.
Text decrypt(const std::string& text, const std::vector<unsigned char>* key = nullptr) {
  unsigned char* plain = nullptr;
  uint32_t length = 0;
  Text result;
  result.rc = key ? CRY_Decrypt2(text.data(), static_cast<uint32_t>(text.size()), &plain, &length, key->data(),
                                 static_cast<int32_t>(key->size()))
                  : CRY_Decrypt(text.data(), static_cast<uint32_t>(text.size()), &plain, &length);
  if (result.rc == 0) {
    result.text.assign(reinterpret_cast<char*>(plain), length);
    CRY_Free(plain);
  }
  return result;
}

class CryKeyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::FreshDirectory("keyfiles");
    setenv("KEYFILE_DIR", dir_.c_str(), 1);
  }
  std::string dir_;
};

// Stands outside the fixture, whose SetUp would set the very variable that has to be missing.
// Storing a key and using one must both report it.
TEST(CryKeyFileSetting, MissingDirectoryGives23) {
  unsetenv("KEYFILE_DIR");
  std::vector<unsigned char> key(32, 1);
  EXPECT_EQ(CRY_SetKey("AES256", key.data(), 32), CRY_NO_KEYFILE_DIR);
  EXPECT_EQ(encrypt("abc", "default", "default").rc, CRY_NO_KEYFILE_DIR);
}

TEST_F(CryKeyFile, SetKeyWritesSealedFilesThatEncryptUses) {
  struct Case {
    const char* type;
    std::size_t key_length;
    std::size_t file_length;
  } cases[] = {{"DES", 8, 16}, {"AES128", 16, 32}, {"AES256", 32, 48}};
  for (const Case& c : cases) {
    std::vector<unsigned char> key(c.key_length);
    // Distinct byte values make the search for the clear key in the file meaningful.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 11 + 5);
    ASSERT_EQ(CRY_SetKey(c.type, key.data(), static_cast<int32_t>(key.size())), 0) << c.type;
    const std::string file = slurp(dir_ + "/K" + std::string(c.type) + ".ser");
    // The key file has 16-byte blocks and full padding whatever the key's own type: 8 bytes grow
    // to 16, 16 to 32 and 32 to 48.
    EXPECT_EQ(file.size(), c.file_length) << c.type;
    EXPECT_EQ(file.find(std::string(key.begin(), key.end())), std::string::npos) << "key stored in clear";

    Text sealed = encrypt("password-of-" + std::string(c.type), c.type, "keyfile");
    ASSERT_EQ(sealed.rc, 0) << c.type;
    EXPECT_EQ(sealed.text.rfind("{" + std::string(c.type) + ":keyfile:a}", 0), 0u) << sealed.text;
    // The key given to CRY_SetKey is the one in use.
    EXPECT_EQ(decrypt("{" + std::string(c.type) + ":none}" + sealed.text.substr(sealed.text.find('}') + 1), &key).text,
              "password-of-" + std::string(c.type));
    EXPECT_EQ(decrypt(sealed.text).text, "password-of-" + std::string(c.type));
  }
}

// A key file is owner-only, and a program enciphering while another process sets the key
// again reads the old key or the new one, never a file cut short by the rewrite.
TEST_F(CryKeyFile, RewrittenKeyIsOwnerOnlyAndNeverSeenHalfWritten) {
  std::vector<unsigned char> first(32, 0x11), second(32, 0x22);
  ASSERT_EQ(CRY_SetKey("AES256", first.data(), 32), 0);
  struct stat status {};
  ASSERT_EQ(stat((dir_ + "/KAES256.ser").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Alternates two valid keys, so whichever complete file the reader catches enciphers without
    // error; a partial or missing one does not.
    for (int round = 0; round < 300; ++round)
      if (CRY_SetKey("AES256", (round % 2 ? first : second).data(), 32) != 0) _exit(1);
    // _exit ends the child without running the exit handlers it inherited from the test program.
    _exit(0);
  }
  int failures = 0, reads = 0;
  // Goes on until the writer has ended and at least 50 reads are done, so a fast writer cannot
  // leave the test with hardly any reads.
  for (int exited = 0; !exited || reads < 50; ++reads) {
    if (encrypt("abc", "AES256", "keyfile").rc != 0) ++failures;
    int wait_status = 0;
    // WNOHANG polls without holding up the reads, and exited keeps waitpid from being called again
    // for a child already reaped.
    if (!exited && waitpid(writer, &wait_status, WNOHANG) == writer) {
      exited = 1;
      EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << "the writer failed";
    }
  }
  EXPECT_EQ(failures, 0) << "of " << reads << " reads";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir_, error))
    EXPECT_EQ(entry.path().filename(), "KAES256.ser") << "no temporary file is left";
}

TEST_F(CryKeyFile, DefaultNamesGiveAes256AndKeyfile) {
  std::vector<unsigned char> key(32, 0x42);
  ASSERT_EQ(CRY_SetKey(nullptr, key.data(), 32), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/KAES256.ser"));
  // Both names are resolved before the tag is written, so it shows AES256 and keyfile. One byte is
  // padded to a 16-byte block, which is 24 Base64 characters.
  Text sealed = encrypt("z", "default", "default");
  ASSERT_EQ(sealed.rc, 0);
  EXPECT_EQ(sealed.text.rfind("{AES256:keyfile:a}", 0), 0u);
  EXPECT_EQ(sealed.text.size(), std::string("{AES256:keyfile:a}").size() + 24);
}

TEST_F(CryKeyFile, FilesOfTheWrongSizeOrContentAreRefused) {
  std::vector<unsigned char> key(32, 0x10);
  ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0);
  const std::string path = dir_ + "/KAES256.ser";
  const std::string good = slurp(path);
  // Sealed while the file is still good, so that the later results depend on the key file alone.
  Text sealed = encrypt("abc", "AES256", "keyfile");
  ASSERT_EQ(sealed.rc, 0);

  struct Case {
    const char* what;
    std::string content;
    int32_t rc;
  } cases[] = {
      {"one byte more", good + "\n", CRY_INVALID_KEYFILE},
      {"one byte less", good.substr(0, 47), CRY_INVALID_KEYFILE},
      {"empty", "", CRY_INVALID_KEYFILE},
      {"intact", good, 0},
  };
  // The intact file comes last and must work again, which shows that the refusals came from the
  // content and that the key is read anew for each call.
  for (const Case& c : cases) {
    // The temporary stream closes at the end of the statement, so the content is written out
    // before decrypt reads the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(decrypt(sealed.text).rc, c.rc) << c.what;
  }
  std::filesystem::remove(path);
  EXPECT_EQ(decrypt(sealed.text).rc, CRY_CANNOT_READ_KEYFILE);
}

// Gets past the check on the file size so that the check on the deciphered key is reached: 33 / 16
// + 1 gives 3 blocks, 48 bytes, but the key inside is one byte longer than 32.
TEST_F(CryKeyFile, SealedKeyOfTheWrongLengthCannotBeDeciphered) {
  // 33 bytes sealed under the fixed key fill 48 bytes like a real AES256 key file.
  const std::string fixed = "Quendal-fixed key material--0001";
  const std::string long_key(33, 'k');
  char* text = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(CRY_Encrypt2(reinterpret_cast<const unsigned char*>(long_key.data()), 33, &text, &length, "AES256",
                         reinterpret_cast<const unsigned char*>(fixed.data()), 32),
            0);
  std::string base64 = std::string(text, length);
  CRY_Free(text);
  // The tag is dropped, because a key file holds only the raw sealed bytes.
  base64 = base64.substr(base64.find('}') + 1);
  // The raw sealed bytes, from a test-side decoder.
  std::string raw;
  uint32_t buffer = 0;
  int bits = 0;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (char c : base64) {
    if (c == '=') break;
    // Each character adds 6 bits and each 8 collected give a byte, so 64 characters make the 48
    // bytes. High bits shifted out of the unsigned buffer are ones already given out.
    buffer = buffer << 6 | static_cast<uint32_t>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      raw += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  ASSERT_EQ(raw.size(), 48u);
  std::ofstream(dir_ + "/KAES256.ser", std::ios::binary) << raw;
  EXPECT_EQ(encrypt("abc", "AES256", "keyfile").rc, CRY_CANNOT_DECRYPT_KEYFILE);
}

TEST_F(CryKeyFile, SetKeyChecksTypeAndLength) {
  std::vector<unsigned char> key(16, 1);
  EXPECT_EQ(CRY_SetKey("AES192", key.data(), 16), CRY_INVALID_CRYPTO_TYPE);
  EXPECT_EQ(CRY_SetKey("AES256", key.data(), 16), CRY_INVALID_KEY_LENGTH);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/KAES256.ser"));
  // The key suits AES128, so the missing directory is what makes the next call fail.
  setenv("KEYFILE_DIR", (dir_ + "/missing/dir").c_str(), 1);
  EXPECT_EQ(CRY_SetKey("AES128", key.data(), 16), CRY_CANNOT_WRITE_KEYFILE);
}

TEST_F(CryKeyFile, UnitTestReportPassesEveryLength) {
  std::vector<unsigned char> key(16, 0x33);
  ASSERT_EQ(CRY_SetKey("AES128", key.data(), 16), 0);
  const std::string report = dir_ + "/report.xml";
  // Lengths 1 to 17 cover partial blocks, an exactly full one and the first byte of the next.
  ASSERT_EQ(CRY_UnitTest("AES128", "keyfile", 17, report.c_str()), 0);
  std::istringstream lines(slurp(report));
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), "<UnitTest Implementation=\"PXU\" CryptoType=\"AES128\" KeySource=\"keyfile\">");
  EXPECT_EQ(all.back(), "</UnitTest>");
  int passed = 0;
  for (const std::string& line : all) passed += line == "<Result>Passed</Result>";
  EXPECT_EQ(passed, 17);
  EXPECT_NE(std::find(all.begin(), all.end(), "<InitialPlainText>aaa</InitialPlainText>"), all.end());
  // 16 "a" fill one block: the Base64 after the tag is 44 characters.
  EXPECT_NE(slurp(report).find("<TestCase Length=\"16\">\n<InitialPlainText>aaaaaaaaaaaaaaaa</InitialPlainText>\n"
                               "<CipherText Length=\"44\">{AES128:keyfile:a}"),
            std::string::npos);

  // CRY_Encrypt refuses "fixed", so each case holds an exception, yet the call returns 0: failed
  // cases show only in the report.
  ASSERT_EQ(CRY_UnitTest("AES128", "fixed", 2, report.c_str()), 0);
  EXPECT_NE(slurp(report).find("<Exception>Error code 21</Exception>"), std::string::npos);
  EXPECT_EQ(CRY_UnitTest("AES128", "keyfile", 1, (dir_ + "/no/such/dir/r.xml").c_str()), 1);
}

}  // namespace
