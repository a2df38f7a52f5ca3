// The two list helpers of copies of one file: the newest of a time list, and the merge of
// two name lists with their trace in the service log.
#include "svcfiles/file_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "svcbase/log.h"

namespace {

using svcfiles::CFileInfo;
using svcfiles::FileTime;

std::vector<FileTime> Times(const std::vector<uint64_t>& values) {
  std::vector<FileTime> times;
  for (uint64_t value : values) times.push_back(FileTime::FromValue(value));
  return times;
}

TEST(GetNewestIndexTest, LatestTimeFirstOnTies) {
  const struct {
    std::vector<uint64_t> times;
    int newest;
  } cases[] = {
      {{}, -1},
      {{5}, 0},
      {{1, 3}, 1},
      {{3, 1}, 0},
      {{3, 1, 2}, 0},
      {{1, 3, 2}, 1},
      {{2, 1, 3}, 2},
      {{2, 2}, 0},
      {{1, 2, 3}, 2},
      {{2, 3, 3}, 1},
      // The high half decides before the low one.
      {{0xffffffffull, 0x100000000ull}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.times));
    EXPECT_EQ(CFileInfo::GetNewestIndex(Times(c.times)), c.newest);
  }
}

class EliminateDupsTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
  }
  std::string Log() const {
    std::ifstream in(root_ / "svcpanel.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path root_;
};

TEST_F(EliminateDupsTest, NamesMatchWithoutCaseAndTheEarlierGoes) {
  const struct {
    const char* name;
    uint64_t timeA;
    uint64_t timeB;
    std::vector<std::string> leftA;
    std::vector<std::string> leftB;
    const char* logged;
  } cases[] = {
      {"equal", 5, 5, {"A.EXE", "x.exe"}, {"y.exe"}, "Entry a.exe duplicate removed - Same"},
      {"b earlier", 6, 5, {"A.EXE", "x.exe"}, {"y.exe"}, "Entry a.exe duplicate removed - Same"},
      {"a earlier", 4, 5, {"x.exe"}, {"a.exe", "y.exe"}, "Entry A.EXE duplicate removed - Date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> namesA = {"A.EXE", "x.exe"};
    std::vector<std::string> namesB = {"a.exe", "y.exe"};
    std::vector<FileTime> timesA = Times({c.timeA, 9});
    std::vector<FileTime> timesB = Times({c.timeB, 8});
    CFileInfo::EliminateDups(namesA, namesB, timesA, timesB);
    EXPECT_EQ(namesA, c.leftA);
    EXPECT_EQ(namesB, c.leftB);
    // The times stay beside their names.
    ASSERT_EQ(timesA.size(), namesA.size());
    ASSERT_EQ(timesB.size(), namesB.size());
    EXPECT_EQ(timesA.back().Value(), 9u);
    EXPECT_EQ(timesB.back().Value(), 8u);
    EXPECT_NE(Log().find(std::string("CFileInfo::EliminateDups ") + c.logged + "\n"),
              std::string::npos)
        << Log();
  }
  std::string log = Log();
  EXPECT_NE(log.find("CFileInfo::EliminateDups method entry\n"), std::string::npos);
  EXPECT_NE(log.find("CFileInfo::EliminateDups method exit\n"), std::string::npos);
}

TEST_F(EliminateDupsTest, EveryPairAcrossTheListsGoesNoneWithinOne) {
  std::vector<std::string> namesA = {"one.cat", "ONE.CAT", "two.cat", "three.cat"};
  std::vector<std::string> namesB = {"Two.Cat", "four.cat", "one.cat", "three.CAT"};
  std::vector<FileTime> timesA = Times({1, 2, 10, 1});
  std::vector<FileTime> timesB = Times({5, 5, 3, 3});
  CFileInfo::EliminateDups(namesA, namesB, timesA, timesB);
  // one.cat (1 < 3) leaves A, then ONE.CAT (2 < 3) too; two.cat's B copy is earlier;
  // three.cat (1 < 3) leaves A.
  EXPECT_EQ(namesA, (std::vector<std::string>{"two.cat"}));
  EXPECT_EQ(namesB, (std::vector<std::string>{"four.cat", "one.cat", "three.CAT"}));
  EXPECT_EQ(timesA.size(), 1u);
  EXPECT_EQ(timesB.size(), 3u);

  // Duplicates inside one list stay.
  std::vector<std::string> same = {"a.sql", "A.SQL"};
  std::vector<std::string> none;
  std::vector<FileTime> sameTimes = Times({1, 2});
  std::vector<FileTime> noTimes;
  CFileInfo::EliminateDups(same, none, sameTimes, noTimes);
  EXPECT_EQ(same.size(), 2u);
}

TEST_F(EliminateDupsTest, ATimeListShorterThanItsNamesCountsAsZero) {
  std::vector<std::string> namesA = {"a.exe"};
  std::vector<std::string> namesB = {"A.exe"};
  std::vector<FileTime> timesA;
  std::vector<FileTime> timesB = Times({1});
  CFileInfo::EliminateDups(namesA, namesB, timesA, timesB);
  EXPECT_TRUE(namesA.empty());
  EXPECT_EQ(namesB.size(), 1u);
  EXPECT_EQ(timesB.size(), 1u);
}

}  // namespace
