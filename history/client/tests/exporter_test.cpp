// The database export client's target strings and posted server information, and the
// validation of history files before rows are appended.
#include <gtest/gtest.h>

#include <filesystem>

#include "db_export_client.h"
#include "peer_harness.h"
#include "qys/base.h"

namespace {

using qyslink::JQDBExporterClient;

TEST(DatabaseExportClient, FirstNonEmptyTargetsWinAndEightStringsAreBuilt) {
  JQExporterParameters parameters;
  parameters.setOptions(0x10000000);
  JQDBExporterClient client(&parameters);
  client.specifyTarget("", "qnduser", nullptr, nullptr, "QRM", "DSKTAB");
  client.specifyTarget("WAREHOUSE", "other", "third", "OBJ", "X", "Y");
  std::vector<std::string> strings;
  ASSERT_EQ(0u, client.buildRouteParameters(&strings));
  EXPECT_EQ((std::vector<std::string>{"WAREHOUSE", "qnduser", "third", "DSKTAB", "OBJ", "268435456",
                                      "", ""}),
            strings);
}

TEST(DatabaseExportClient, ServerInformationIsTakenOnce) {
  JQExporterParameters parameters;
  struct Case {
    uint32_t kind;
    const char* text;
    std::string kept;
  };
  const Case cases[] = {
      {0x80000001u, "WAREHOUSE PROXY 6.1 LEVEL", "WAREHOUSE PROXY "},  // at most 16 characters
      {1, "IGNORED", ""},                                               // a positive kind keeps no text
  };
  for (const Case& c : cases) {
    JQDBExporterClient client(&parameters);
    EXPECT_EQ(0u, client.postServerInfo(c.kind, 0, 0, 0, 0, 0, 0, c.text));
    EXPECT_EQ(c.kept, client.serverInformation());
    EXPECT_EQ(0u, client.postServerInfo(0x80000000u, 0, 0, 0, 0, 0, 0, "SECOND"));
    EXPECT_EQ(c.kept, client.serverInformation());
  }
}

// ---- Validation before rows are appended ------------------------------------------

class Validate : public qyslink_test::HistoryPeerTest {};

std::vector<uint8_t> RecentRows(int count) {
  char now[16];
  JQExporterBase::genTimestamp(0, 0, 0, 0, now);
  std::vector<uint8_t> file;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> row = qyslink_test::DiskRow(i, i, std::string(now, 13));
    file.insert(file.end(), row.begin(), row.end());
  }
  return file;
}

TEST_F(Validate, ADamagedFileIsRepairedAndASoundOneLeftAlone) {
  struct Case {
    const char* what;
    uint32_t flags;
    size_t extra;  // bytes of a cut row at the end
    size_t size;   // the file's size afterwards
  };
  const Case cases[] = {
      {"sound, size checked", QYS_OPT_CHECK_SIZE, 0, 3 * 72 + 0},
      {"cut row, size checked", QYS_OPT_CHECK_SIZE, 5, 3 * 72},
      {"no check: always repaired", 0, 5, 3 * 72},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = RecentRows(3);
    file.insert(file.end(), c.extra, 'x');
    qyslink_test::WriteFile(dir_ + "/DSKTAB", file);
    EXPECT_EQ(0u, QYS_ValidateHistoryFile(c.flags, (dir_ + "/DSKTAB").c_str(), 72, "DSKTAB")) << c.what;
    EXPECT_EQ(c.size, std::filesystem::file_size(dir_ + "/DSKTAB")) << c.what;
  }
  // A file that cannot be examined is not trimmed.
  EXPECT_EQ(0u, QYS_ValidateHistoryFile(QYS_OPT_CHECK_SIZE, (dir_ + "/MISSING").c_str(), 72, "DSKTAB"));
  std::vector<uint8_t> cut = RecentRows(2);
  cut.push_back('x');
  qyslink_test::WriteFile(dir_ + "/DSKTAB", cut);
  EXPECT_EQ(0u, QYS_ValidateHistoryFile(QYS_OPT_CHECK_SIZE, (dir_ + "/MISSING").c_str(), 72, "DSKTAB"));
  EXPECT_EQ(cut.size(), std::filesystem::file_size(dir_ + "/DSKTAB"));
}

// The history writer validates while it holds its file's lock: the repair must not
// wait for that lock.
TEST_F(Validate, TheWriterHoldingTheLockGetsItsFileRepaired) {
  std::vector<uint8_t> file = RecentRows(2);
  file.push_back('x');
  qyslink_test::WriteFile(dir_ + "/DSKTAB", file);
  ASSERT_EQ(0u, QYS_LockHistoryFile(0, "DSKTAB", nullptr));
  EXPECT_EQ(0u, QYS_ValidateHistoryFile(QYS_OPT_CHECK_SIZE | QYS_OPT_CHECK_WRITING,
                                        (dir_ + "/DSKTAB").c_str(), 72, "DSKTAB"));
  EXPECT_EQ(2u * 72, std::filesystem::file_size(dir_ + "/DSKTAB"));
  EXPECT_EQ(0u, QYS_UnlockHistoryFile(0, "DSKTAB", nullptr));
}

}  // namespace
