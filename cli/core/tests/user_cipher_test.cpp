// Texts enciphered under the user's name, checked against openssl on the same key, and
// deciphered by another user (nobody, through setpriv).
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue_tree.h"
#include "qbscore/cry.h"
#include "qclcore/text_utilities.h"
#include "qtest/test_directory.h"

namespace {

using qcltest::Have;
using qcltest::Output;

// The key as the core makes it with its default fill: the user's name, filled with '*'.
std::string KeyHex() {
  // The effective user counts, not the one who logged in. If the lookup finds nobody, the key is
  // made of fill characters alone.
  const passwd* user = getpwuid(geteuid());
  std::string key = user != nullptr ? user->pw_name : "";
  // AES-256 takes a key of 32 bytes. A name of four letters gets 28 fill characters, and one
  // longer than 32 is cut.
  key.resize(32, '*');
  std::string hex;
  char digits[3];
  // Read as unsigned, since a negative char would be printed with more than two hexadecimal
  // digits.
  for (unsigned char c : key) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  return hex;
}

TEST(UserCipher, OpensslOpensWhatWeWriteAndWeOpenWhatItWrites) {
  if (!Have("openssl") || !Have("base64")) FAIL() << "openssl and base64 are needed";
  // A fill character left in the environment would make a key other than the one KeyHex builds.
  unsetenv("QCL_KEY_FILL");
  const std::string root = qtest::FreshDirectory("cipher");
  const std::string plain = "Sit_Export \"list\" <1>";

  char* cipher = nullptr;
  ASSERT_EQ(writeToEncriptfile(plain.c_str(), &cipher), 0);
  const std::string tag = cipher;
  CRY_Free(cipher);
  ASSERT_EQ(tag.rfind("{AES256:", 0), 0u) << tag;
  const std::string body = tag.substr(tag.find('}') + 1);
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // openssl reads it.
  std::ofstream(root + "/body.b64") << body << "\n";
  EXPECT_EQ(
      Output("base64 -d '" + root + "/body.b64' | openssl enc -d -aes-256-ecb -K " + KeyHex()),
      plain);

  // openssl's output under such a tag opens here, trimmed first.
  std::ofstream(root + "/plain.txt", std::ios::binary) << "from openssl";
  const std::string theirs = Output("openssl enc -aes-256-ecb -K " + KeyHex() + " -in '" + root +
                                    "/plain.txt' | base64 -w0");
  ASSERT_FALSE(theirs.empty());
  // The tag of our own cipher is put before openssl's text, with blanks in front and a line end
  // behind for the trimming to remove.
  std::string wrapped = "  " + tag.substr(0, tag.find('}') + 1) + theirs + "\n";
  char* text = nullptr;
  ASSERT_EQ(decriptFile(wrapped.data(), &text), 0);
  EXPECT_STREQ(text, "from openssl");
  CRY_Free(text);

  // Another fill character makes another key.
  setenv("QCL_KEY_FILL", "#", 1);
  std::string again = tag;
  text = nullptr;
  const int other = decriptFile(again.data(), &text);
  // Under a wrong key the padding at the end is normally invalid, which gives 8. By chance the
  // last bytes can look like valid padding, so a 0 is accepted too, provided that the text
  // differs.
  if (other == 0) {
    EXPECT_STRNE(text, plain.c_str());
    CRY_Free(text);
  } else {
    EXPECT_EQ(other, 8);
  }
  unsetenv("QCL_KEY_FILL");

  std::string empty;
  // A pointer value that no allocation returns: it shows that a refused empty text leaves the
  // caller's pointer as it was.
  char* none = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(writeToEncriptfile("", &none), 8);
  EXPECT_EQ(none, reinterpret_cast<char*>(0x1));
}

TEST(UserCipher, AnotherUserCannotReadIt) {
  // Only root may switch to another user, so the test fails outright where it could not prove
  // anything.
  if (geteuid() != 0 || !Have("setpriv")) FAIL() << "running as nobody needs root and setpriv";
  if (getpwnam("nobody") == nullptr) FAIL() << "no user nobody";
  char* cipher = nullptr;
  ASSERT_EQ(writeToEncriptfile("only for my user", &cipher), 0);
  const std::string tag = cipher;
  CRY_Free(cipher);
  const std::string nobody =
      Output(std::string("setpriv --reuid=nobody --regid=nogroup --clear-groups ") + QCL_TOOL +
             " decipher '" + tag + "' 2>&1");
  EXPECT_NE(nobody, "only for my user\n");
  EXPECT_FALSE(nobody.empty()) << "the tool did not run as nobody";
  // The same user reads it back.
  EXPECT_EQ(Output(std::string(QCL_TOOL) + " decipher '" + tag + "'"), "only for my user\n");
}

}  // namespace
