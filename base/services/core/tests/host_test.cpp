#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host_info.h"
#include "qbscore/host.h"

namespace {

TEST(QbsHostInfo, ComposesTypeAndVersionWithinSixteenCharacters) {
  const struct { std::string type, version, expected; } cases[] = {
      {"ABCDEFGH", "1234567", "ABCDEFGH~1234567"},
      {"ABCDEFGH", "12345678", "ABCDEFGH~"},
      {"Linux", "6.1", "Linux~6.1"},
      {"ABCDEFGHIJKLMNOP", "1", ""},
      {"ABCDEFGHIJKLMNO", "1", "ABCDEFGHIJKLMNO~"},
      {"", "1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(qbs::compose_host_info(c.type, c.version), c.expected) << c.type;
}

TEST(QbsHostInfo, GettersDescribeThisHost) {
  std::string info = HOST1_GetInfo();
  EXPECT_LE(info.size(), 16u);
  EXPECT_NE(info.find('~'), std::string::npos);
  EXPECT_STREQ(HOST1_GetLocation(), "");
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host), 0);
  std::string address = HOST1_GetAddress();
  std::string suffix = std::string("<NM>") + host + "</NM>";
  ASSERT_GE(address.size(), suffix.size());
  EXPECT_EQ(address.substr(address.size() - suffix.size()), suffix);
  EXPECT_EQ(HOST1_GetAddress(), HOST1_GetAddress());  // built once, same buffer
}

TEST(QbsHostCommand, ExitStatusesAndArguments) {
  const struct { const char* command; uint32_t length; uint32_t expected; } cases[] = {
      {"exit 0", QBSHC1_OWN_LENGTH, 0},
      {"exit 1", QBSHC1_OWN_LENGTH, 4},
      {"exit 0; exit 3", 6, 0},  // the length cuts the command
      {"kill -9 $$", QBSHC1_OWN_LENGTH, 4},
      {"no_such_program_anywhere", QBSHC1_OWN_LENGTH, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(QBSHC1_Command(c.command, c.length, nullptr, 0), c.expected) << c.command;
  EXPECT_EQ(QBSHC1_Command(nullptr, 0, nullptr, 0), 3u);
}

TEST(QbsHostCommand, BadAttributeStopsBeforeRunning) {
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp") / "host_command";
  std::filesystem::create_directories(dir);
  std::filesystem::path marker = dir / "ran";
  std::filesystem::remove(marker);
  std::string command = "touch " + marker.string();
  const char data[] = "x";
  QBSHC1_attribute_t good{data, 1, 1};
  QBSHC1_attribute_t attributes[] = {good, {data, 1, 2}};
  EXPECT_EQ(QBSHC1_Command(command.c_str(), QBSHC1_OWN_LENGTH, attributes, 2), 1u);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(QBSHC1_Command(command.c_str(), QBSHC1_OWN_LENGTH, attributes, 1), 0u);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(QbsHostCommand, RunsWithAFixedEnvironment) {
  setenv("QBS_PROBE_SECRET", "visible", 1);
  EXPECT_EQ(QBSHC1_Command("test -z \"$QBS_PROBE_SECRET\"", QBSHC1_OWN_LENGTH, nullptr, 0), 0u);
  EXPECT_EQ(QBSHC1_Command("test \"$PATH\" = /usr/local/bin:/usr/bin:/bin", QBSHC1_OWN_LENGTH, nullptr, 0), 0u);
}

}  // namespace
