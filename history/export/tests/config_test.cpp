// The export configuration file: byte layout, reconciliation of the two record types and
// refusal of damaged records. Each case writes its own file in its own directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qys/config.h"
#include "test_support.h"

namespace {

using qys_test::GetLe32;
using qys_test::PutLe32;

// An independent encoder of the file layout, from its description.
std::vector<uint8_t> Header(uint32_t count) {
  std::vector<uint8_t> h(156, 0);
  PutLe32(h.data() + 4, 101);
  PutLe32(h.data() + 8, static_cast<int32_t>(count));
  return h;
}

std::vector<uint8_t> Record(uint32_t type, const std::string& key, const std::string& time, uint32_t number = 0) {
  std::vector<uint8_t> r(112, 0);
  PutLe32(r.data(), 112);
  PutLe32(r.data() + 12, static_cast<int32_t>(type));
  std::memcpy(r.data() + 16, key.data(), key.size());
  if (type == 1) {
    PutLe32(r.data() + 84, 17);
    std::memcpy(r.data() + 88, time.data(), 16);
  } else {
    PutLe32(r.data() + 84, 24);
    PutLe32(r.data() + 88, static_cast<int32_t>(number));
    std::memcpy(r.data() + 92, time.data(), 16);
  }
  return r;
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qys_test::CaseDirectory();
    setenv("VEXO_HIST_DIR", dir_.c_str(), 1);
  }
  std::filesystem::path File() const { return dir_ / "qysexp.cfg"; }
  void Write(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> bytes;
    for (const auto& p : parts) bytes.insert(bytes.end(), p.begin(), p.end());
    qys_test::WriteBytes(File(), bytes);
  }
  static std::string Time(const uint8_t* data, uint32_t type) {
    return std::string(reinterpret_cast<const char*>(type == 2 ? data + 4 : data), 16);
  }
  std::filesystem::path dir_;
};

TEST_F(ConfigTest, MissingFileIsCreatedWithAnEmptyHeader) {
  JQExporterConfiguration config;
  EXPECT_EQ(0u, config.initStatus());
  EXPECT_EQ(Header(0), qys_test::ReadBytes(File()));
}

TEST_F(ConfigTest, SavedRecordsRoundTripByteForByte) {
  {
    JQExporterConfiguration config;
    uint8_t two[24] = {};
    PutLe32(two, 7);
    std::memcpy(two + 4, "1261217101500003", 16);
    ASSERT_EQ(0u, config.replaceConfigRecord(2, "Logical_Disk", two, 24, true, false));
    ASSERT_EQ(0u, config.replaceConfigRecord(1, "Logical_Disk", "1261217101500003", 17, true, true));
    // Replacing without adding needs an existing record.
    EXPECT_EQ(QYS_CONFIG_NOT_FOUND, config.replaceConfigRecord(1, "Other", "1261217101500003", 17, false, true));
  }
  EXPECT_EQ(([] {
              std::vector<uint8_t> bytes = Header(2);
              for (const auto& r : {Record(2, "Logical_Disk", "1261217101500003", 7),
                                    Record(1, "Logical_Disk", "1261217101500003")})
                bytes.insert(bytes.end(), r.begin(), r.end());
              return bytes;
            })(),
            qys_test::ReadBytes(File()));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "qysexp.cfg.tmp"));

  JQExporterConfiguration reloaded;
  uint8_t data[24];
  JQXCode status = 1;
  ASSERT_TRUE(reloaded.locateConfigRecord(2, "Logical_Disk", data, &status));
  EXPECT_EQ(0u, status);
  EXPECT_EQ(7, GetLe32(data));
  EXPECT_EQ("1261217101500003", Time(data, 2));
}

TEST_F(ConfigTest, DuplicateSaveKeepsTheFirstRecord) {
  JQExporterConfiguration config;
  ASSERT_EQ(0u, config.saveConfigRecord(1, "Disk", "1261217101500001", 17));
  ASSERT_EQ(0u, config.saveConfigRecord(1, "Disk", "1261217101500009", 17));
  uint8_t data[24];
  JQXCode status = 0;
  ASSERT_TRUE(config.locateConfigRecord(1, "Disk", data, &status));
  EXPECT_EQ("1261217101500001", Time(data, 1));
  // Records the format cannot hold are ignored.
  EXPECT_EQ(0u, config.saveConfigRecord(1, std::string(70, 'K').c_str(), "1261217101500001", 17));
  EXPECT_EQ(0u, config.saveConfigRecord(1, "Big", std::string(30, 'x').c_str(), 30));
  EXPECT_EQ(1u, config.recordCount());
}

struct ReconcileCase {
  const char* name;
  std::vector<std::vector<uint8_t>> records;
  const char* type1Time;
  const char* type2Time;
  int32_t type2Number;
};

const ReconcileCase kReconcile[] = {
    {"OnlyType1", {Record(1, "Disk", "1261217101500005")}, "1261217101500005", "1261217101500005", 0},
    {"OnlyType2", {Record(2, "Disk", "1261217101500005", 14)}, "1261217101500005", "1261217101500005", 14},
    {"Type1Later",
     {Record(2, "Disk", "1261217090000000", 5), Record(1, "Disk", "1261217101500005")},
     "1261217101500005", "1261217101500005", 0},
    {"Type2Later",
     {Record(1, "Disk", "1261217090000000"), Record(2, "Disk", "1261217101500005", 5)},
     "1261217101500005", "1261217101500005", 5},
};

class ReconcileTest : public ConfigTest, public ::testing::WithParamInterface<ReconcileCase> {};

TEST_P(ReconcileTest, EveryKeyEndsWithBothRecordsOfOneTime) {
  const ReconcileCase& c = GetParam();
  std::vector<uint8_t> bytes = Header(static_cast<uint32_t>(c.records.size()));
  for (const auto& r : c.records) bytes.insert(bytes.end(), r.begin(), r.end());
  qys_test::WriteBytes(File(), bytes);
  {
    JQExporterConfiguration config;
    EXPECT_EQ(0u, config.initStatus());
  }
  // The rewritten file holds both records.
  std::vector<uint8_t> written = qys_test::ReadBytes(File());
  ASSERT_EQ(156u + 2 * 112u, written.size());
  EXPECT_EQ(2, GetLe32(written.data() + 8));
  JQExporterConfiguration config;
  uint8_t data[24];
  JQXCode status = 0;
  ASSERT_TRUE(config.locateConfigRecord(1, "Disk", data, &status));
  EXPECT_EQ(c.type1Time, Time(data, 1));
  ASSERT_TRUE(config.locateConfigRecord(2, "Disk", data, &status));
  EXPECT_EQ(c.type2Time, Time(data, 2));
  EXPECT_EQ(c.type2Number, GetLe32(data));
}

INSTANTIATE_TEST_SUITE_P(Files, ReconcileTest, ::testing::ValuesIn(kReconcile),
                         [](const auto& info) { return std::string(info.param.name); });

struct DamageCase {
  const char* name;
  void (*damage)(std::vector<uint8_t>& second);  // applied to the second record
  bool cut;                                      // cut the file inside the second record
};

const DamageCase kDamage[] = {
    {"RecordCutShort", [](std::vector<uint8_t>&) {}, true},
    {"WrongRecordLength", [](std::vector<uint8_t>& r) { PutLe32(r.data(), 200); }, false},
    {"DataLongerThanItsField", [](std::vector<uint8_t>& r) { PutLe32(r.data() + 84, 25); }, false},
    {"KeyNotTerminated", [](std::vector<uint8_t>& r) { std::memset(r.data() + 16, 'K', 68); }, false},
};

class DamageTest : public ConfigTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageTest, LoadStopsAtTheDamagedRecordAndKeepsTheOthers) {
  const DamageCase& c = GetParam();
  std::vector<uint8_t> first = Record(1, "Good", "1261217101500001");
  std::vector<uint8_t> second = Record(1, "Bad", "1261217101500002");
  c.damage(second);
  if (c.cut) second.resize(60);
  Write({Header(2), first, second});
  std::vector<uint8_t> before = qys_test::ReadBytes(File());
  JQExporterConfiguration config;
  EXPECT_EQ(QYS_CONFIG_IO_ERROR, config.initStatus());
  uint8_t data[24];
  JQXCode status = 0;
  // A lookup retries the load, fails again, and reports it.
  EXPECT_FALSE(config.locateConfigRecord(1, "Good", data, &status));
  EXPECT_EQ(QYS_CONFIG_IO_ERROR, status);
  EXPECT_EQ(1u, config.recordCount());
  // Nothing was rewritten from a damaged load.
  EXPECT_EQ(before, qys_test::ReadBytes(File()));
}

INSTANTIATE_TEST_SUITE_P(Files, DamageTest, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigTest, ShortHeaderIsAnError) {
  Write({std::vector<uint8_t>(100, 0)});
  JQExporterConfiguration config;
  EXPECT_EQ(QYS_CONFIG_IO_ERROR, config.initStatus());
}

}  // namespace
