// Debug output: categories, time stamps, dumps, and hidden secrets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <string>

#include "ber/ber_internal.h"
#include "client/debug.h"
#include "qbscore/ldap.h"
#include "tests/ber_helpers.h"

namespace qbscore {
namespace {

using test::hex;

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DebugFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = getenv("QUENDAL_TEST_ROOT");
    std::string dir = root ? root : "/tmp";
    (void)system(("mkdir -p '" + dir + "'").c_str());
    path_ = dir + "/debug-" + std::to_string(getpid()) + ".log";
    remove(path_.c_str());
    ASSERT_EQ(ldap_set_debug_file(path_.c_str()), 0);
  }
  void TearDown() override {
    ldap_close_debug_file();
    ldap_set_debug_mask(0);
    remove(path_.c_str());
  }
  std::string path_;
};

TEST_F(DebugFile, CategoriesSelectLines) {
  struct Case {
    uint32_t mask;
    uint32_t level;
    bool shown;
  } cases[] = {{1, LDBG_TRACE, true},     {1, LDBG_XLATE, true},  {1, LDBG_ANY, true},     {1, LDBG_ERROR, false},
               {1, LDBG_BER, false},      {0x8000, LDBG_ERROR, true}, {0x8000, LDBG_HANDLE, true}, {0x8000, LDBG_TRACE, false},
               {0x10, LDBG_BER, true},    {0, LDBG_ANY, false}};
  int n = 0;
  for (const auto& c : cases) {
    ldap_set_debug_mask(c.mask);
    std::string marker = "marker-" + std::to_string(n++) + "\n";
    ldap_debug_printf(c.level, "%s", marker.c_str());
    EXPECT_EQ(slurp(path_).find(marker) != std::string::npos, c.shown) << c.mask << " " << std::hex << c.level;
  }
  EXPECT_EQ(ldap_set_debug_mask_text("word"), -1);
  EXPECT_EQ(ldap_set_debug_mask_text("0x10"), 0);
  EXPECT_EQ(ldap_debug_mask(), 0x10u);
}

TEST_F(DebugFile, ShortFormatsHaveNoPrefix) {
  ldap_set_debug_mask(1);
  ldap_debug_printf(LDBG_TRACE, "ab\n");
  ldap_debug_printf(LDBG_TRACE, "longer line\n");
  std::string text = slurp(path_);
  EXPECT_EQ(text.rfind("ab\n", 0), 0u);
  size_t second = text.find('\n') + 1;
  // Time stamp "DDD:HH:MM:SS" then the thread.
  EXPECT_EQ(text[second + 3], ':');
  EXPECT_NE(text.find(" T", second), std::string::npos);
}

TEST_F(DebugFile, HexDumpLayout) {
  ldap_set_debug_mask(1);
  unsigned char bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>('A' + i);
  ldap_hex_dump(bytes, 20, "title");
  std::string text = slurp(path_);
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) lines.push_back(line.substr(line.find('\t') + 1));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "+" + std::string(57, '-') + "+");
  EXPECT_EQ(lines[1].size(), 59u);
  EXPECT_NE(lines[1].find("title"), std::string::npos);
  EXPECT_EQ(lines[3].substr(1, 4), "OSet");
  EXPECT_EQ(lines[5].substr(0, 30), "|0000|41424344 45464748 494A4B");
  EXPECT_EQ(lines[5].substr(42, 16), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(lines[6].substr(0, 14), "|0010|51525354");
  EXPECT_EQ(lines[7], lines[0]);
}

TEST(PacketTrace, SecretsAreHiddenInDumps) {
  // Simple bind: {1, bind{3, "cn=x", [0] "s3cret"}}
  auto bind = hex("3016 020101 6011 020103 0404636E3D78 8006 733363726574");
  std::string shown = ldap_masked_packet(reinterpret_cast<const char*>(bind.data()), static_cast<long>(bind.size()));
  EXPECT_EQ(shown.find("s3cret"), std::string::npos);
  EXPECT_EQ(shown.substr(shown.size() - 6), "xxxxxx");
  EXPECT_NE(shown.find("cn=x"), std::string::npos);

  // SASL bind with credentials.
  auto sasl = hex("301D 020102 6018 020103 0400 A311 0408 4352414D2D4D4435 0405 7365637265");
  shown = ldap_masked_packet(reinterpret_cast<const char*>(sasl.data()), static_cast<long>(sasl.size()));
  EXPECT_EQ(shown.find("secre"), std::string::npos);

  // userPassword values in any case, in an entry.
  for (const char* name : {"userPassword", "USERPASSWORD", "userpassword"}) {
    std::string attr(name);
    std::vector<uint8_t> entry = {0x30, static_cast<uint8_t>(attr.size() + 2 + 2 + 2 + 7), 0x04, static_cast<uint8_t>(attr.size())};
    entry.insert(entry.end(), attr.begin(), attr.end());
    auto set = hex("3109 0407 6869646465 6E21");
    entry.insert(entry.end(), set.begin(), set.end());
    shown = ldap_masked_packet(reinterpret_cast<const char*>(entry.data()), static_cast<long>(entry.size()));
    EXPECT_EQ(shown.find("hidden!"), std::string::npos) << name;
    EXPECT_NE(shown.find("xxxxxxx"), std::string::npos) << name;
  }
  // The bytes themselves stay untouched.
  EXPECT_EQ(bind[bind.size() - 1], 0x74);
}

}  // namespace
}  // namespace qbscore
