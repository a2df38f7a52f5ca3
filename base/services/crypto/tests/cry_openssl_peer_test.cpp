// The cipher tag's Base64 against the openssl command: the same key and clear
// text give the same text, and openssl deciphers what the service wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "crypto_test_support.h"
#include "qbscore/cry.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"

namespace {

// Runs the program with the arguments, feeding input to its standard input;
// gives its standard output without trailing line ends, or "<failed>" when it
// did not exit with 0.
std::string run(const std::vector<std::string>& arguments, const std::string& input) {
  std::optional<std::string> output = qtest::RunProgram(arguments, input);
  if (!output) return "<failed>";
  while (!output->empty() && output->back() == '\n') output->pop_back();
  return *output;
}

TEST(CryOpensslPeer, TagBase64MatchesOpensslEnc) {
  const char* openssl = std::getenv("QBS_OPENSSL_PROGRAM");
  ASSERT_NE(openssl, nullptr);
  setenv("KEYFILE_DIR", qtest::FreshDirectory("peer-keys").c_str(), 1);
  struct Case {
    const char* type;
    std::vector<std::string> cipher_options;
    std::size_t key_length;
  } cases[] = {
      {"AES128", {"-aes-128-ecb"}, 16},
      {"AES256", {"-aes-256-ecb"}, 32},
      {"DES", {"-des-ecb", "-provider", "legacy", "-provider", "default"}, 8},
  };
  for (const Case& c : cases) {
    std::string key;
    for (std::size_t i = 0; i < c.key_length; ++i) key += static_cast<char>(0x31 + i * 7);
    ASSERT_EQ(CRY_SetKey(c.type, reinterpret_cast<const unsigned char*>(key.data()), static_cast<int32_t>(key.size())),
              0);
    for (const std::string plain : {"p", "password with blanks", "exactly-16-bytes", "0123456789abcdef0123456789abcdefX"}) {
      char* text = nullptr;
      uint32_t length = 0;
      ASSERT_EQ(CRY_Encrypt(reinterpret_cast<const unsigned char*>(plain.data()), static_cast<uint32_t>(plain.size()),
                            &text, &length, c.type, "keyfile"),
                0);
      const std::string tagged(text, length);
      CRY_Free(text);
      const std::string base64 = tagged.substr(tagged.find('}') + 1);

      std::vector<std::string> encrypt = {openssl, "enc"};
      encrypt.insert(encrypt.end(), c.cipher_options.begin(), c.cipher_options.end());
      encrypt.insert(encrypt.end(), {"-nosalt", "-base64", "-A", "-K", cry_test::to_hex(key)});
      EXPECT_EQ(run(encrypt, plain), base64) << c.type << " '" << plain << "'";

      std::vector<std::string> decrypt = encrypt;
      decrypt.insert(decrypt.begin() + 2, "-d");
      EXPECT_EQ(run(decrypt, base64 + "\n"), plain) << c.type << " '" << plain << "'";
    }
  }
}

}  // namespace
