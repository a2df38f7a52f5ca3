// Loading probe modules: the candidates in their order through the module loader, the
// statistics area, and names that would leave the product's library directory.
//
// The modules are built beside this test: in QUENDAL_LIB_DIR libprbsecond.so (1),
// libprbextra.so (2), libprbfirst.so (3) and libTESTPROBE.so (4), each with the entry
// TESTPROBE answering its number, and libprbother.so (6); one more (5) is planted outside
// it, in ../planted.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data_server_host.h"
#include "qbscore/cnt1.h"
#include "qfn/bss1.h"
#include "qlbcore/probe.h"
#include "qtest/trace_capture.h"

namespace {

using Names = std::vector<std::string>;
using Entry = int32_t (*)();

std::vector<std::array<char, PRB1_MODULE_NAME_SIZE>> Entries(const Names& names) {
  std::vector<std::array<char, PRB1_MODULE_NAME_SIZE>> entries(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    entries[i].fill('\0');
    std::memcpy(entries[i].data(), names[i].data(), std::min(names[i].size(), entries[i].size()));
  }
  return entries;
}

class ProbeLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* directory = std::getenv("QUENDAL_LIB_DIR");
    ASSERT_NE(directory, nullptr) << "the test needs QUENDAL_LIB_DIR (set by its ctest entry)";
    libraryDirectory_ = directory;
    CNT1_Initialize();
    ASSERT_EQ(prb11int(), 0);
  }
  void TearDown() override { prb11trm(); }

  // Loads TESTPROBE (or `probe`) with the lists and extra names; the module number of the
  // entry found, or -status.
  int32_t Load(const Names& second, const Names& extras, const Names& first,
               const char* probe = "TESTPROBE", void** area = nullptr) {
    host_.SetModuleLists(first, second);
    const auto extraEntries = Entries(extras);
    void* entry = nullptr;
    void* statistics = nullptr;
    int32_t reason = 0;
    const int32_t status = PRB1_GetFuncVector(
        reinterpret_cast<const char(*)[PRB1_MODULE_NAME_SIZE]>(extraEntries.data()),
        static_cast<int32_t>(extraEntries.size()), probe, 0, &entry, &statistics, &reason);
    if (area != nullptr) *area = statistics;
    if (status != 0) return -status;
    return entry != nullptr ? reinterpret_cast<Entry>(entry)() : 0;
  }
  PRB11_ServiceVector* Vector() {
    PRB11_ServiceVector* vector = nullptr;
    PRB1_SetupServices(&vector);
    return vector;
  }

  dataserverhost::DataServerHost host_;
  std::string libraryDirectory_;
};

TEST_F(ProbeLoading, CandidatesInTheirOrder) {
  struct Case {
    const char* name;
    Names second, extras, first;
    int32_t module;
    const char* loadedFrom;
  };
  const std::vector<Case> cases = {
      {"second list first", {"nosuch1", "prbsecond"}, {"prbextra"}, {"prbfirst"}, 1, "prbsecond"},
      {"then the caller's names", {"nosuch1"}, {"", "prbextra"}, {"prbfirst"}, 2, "prbextra"},
      {"then the first list", {}, {"nosuch2"}, {"nosuch3", "prbfirst"}, 3, "prbfirst"},
      {"last the probe's own name", {"nosuch1"}, {"nosuch2"}, {"nosuch3"}, 4, "TESTPROBE"},
      // an empty name ends a list
      {"empty name ends a list", {"", "prbsecond"}, {}, {"", "prbfirst"}, 4, "TESTPROBE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qtest::TraceCapture capture("ALL");
    EXPECT_EQ(Load(c.second, c.extras, c.first), c.module);
    EXPECT_TRUE(
        capture.Has(std::string("Probe,'TESTPROBE', loaded from '") + c.loadedFrom + ".dll'"))
        << capture.Text();
    // The loader was asked in the order of the candidates.
    Names tried;
    for (const std::string& line : capture.Lines()) {
      const size_t at = line.find("Loading path: ");
      if (at == std::string::npos) continue;
      const size_t from = at + std::strlen("Loading path: ");
      tried.push_back(line.substr(from, line.find(',', from) - from));
    }
    Names expected;
    for (const Names* list : {&c.second, &c.extras, &c.first})
      for (const std::string& name : *list) {
        if (name.empty() && list != &c.extras) break;
        if (!name.empty()) expected.push_back(name);
      }
    expected.push_back("TESTPROBE");
    expected.resize(std::find(expected.begin(), expected.end(), c.loadedFrom) - expected.begin() +
                    1);
    EXPECT_EQ(tried, expected);
  }
}

TEST_F(ProbeLoading, FoundNowhereGivesTheLoadersStatus) {
  qtest::TraceCapture capture("ERROR");
  void* area = reinterpret_cast<void*>(1);
  EXPECT_EQ(Load({"prbsecond"}, {"prbextra"}, {"prbfirst"}, "NOPROBE", &area), -5);
  EXPECT_EQ(area, nullptr);
  EXPECT_TRUE(capture.Has("Unable to load probe NOPROBE, status = 5")) << capture.Text();
}

TEST_F(ProbeLoading, StatisticsAreaOnlyWithStatisticsOn) {
  void* area = reinterpret_cast<void*>(1);
  Vector()->statisticsSwitch = 0;
  EXPECT_EQ(Load({"prbsecond"}, {}, {}, "TESTPROBE", &area), 1);
  EXPECT_EQ(area, nullptr);
  Vector()->statisticsSwitch = 1;
  qtest::TraceCapture capture("DETAIL");
  EXPECT_EQ(Load({"prbsecond"}, {}, {}, "TESTPROBE", &area), 1);
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(capture.Has("Returned User Data Type = PRBS")) << capture.Text();
  EXPECT_TRUE(capture.Has("Probe Stats flag = 1"));
  // The area's lock was made when the area was: it can be taken and given back.
  auto* lock = static_cast<BSS1_Lock*>(area);
  BSS1_GetLock(lock);
  BSS1_ReleaseLock(lock);
  // The same area every time the module is asked for.
  void* again = nullptr;
  EXPECT_EQ(Load({"prbsecond"}, {}, {}, "TESTPROBE", &again), 1);
  EXPECT_EQ(again, area);
}

TEST_F(ProbeLoading, AnAreaOfAnotherTypeIsNotHandedBack) {
  // Someone else loaded the entry first, with a user area of its own type.
  char type[] = "XXXX";
  char* typePlace = type;
  void* entry = nullptr;
  void* theirs = nullptr;
  int32_t reason = 0;
  ASSERT_EQ(
      CNT1_LoadMod("prbother", "TESTPROBE", &entry, &typePlace, 224, &theirs, nullptr, &reason),
      0u);
  ASSERT_NE(theirs, nullptr);
  Vector()->statisticsSwitch = 1;
  void* area = reinterpret_cast<void*>(1);
  EXPECT_EQ(Load({}, {}, {"prbother"}, "TESTPROBE", &area), 6);
  EXPECT_EQ(area, nullptr);
}

TEST_F(ProbeLoading, NamesOutsideTheLibraryDirectoryAreNeverOpened) {
  const std::string planted = libraryDirectory_ + "/../planted/libprbplanted.so";
  ASSERT_EQ(dlopen(planted.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  const Names hostile = {
      "../planted/libprbplanted.so", "../planted/prbplanted", "..", ".prbsecond", "sub/prbsecond",
      "..\\planted\\prbplanted",     std::string(33, 'p')};
  for (const std::string& name : hostile) {
    SCOPED_TRACE(name);
    qtest::TraceCapture capture("ALL");
    EXPECT_EQ(Load({name}, {name}, {name}, "NOPROBE"), -5);
    EXPECT_EQ(capture.Count("Loading path: "), 1) << capture.Text();  // only the probe's name
    EXPECT_TRUE(capture.Has("Unable to load probe NOPROBE from '"));
  }
  EXPECT_EQ(dlopen(planted.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  // The plant itself is a working module: refused for its name, not for its content.
  void* handle = dlopen(planted.c_str(), RTLD_NOW);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "TESTPROBE"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(), 5);
  dlclose(handle);
}

}  // namespace
