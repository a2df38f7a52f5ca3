/*
 * Drives the module loader through its C interface with small test libraries and with components
 * registered by the test itself. The tests check return and reason codes, use counts, the sharing
 * of user areas and the order of look-ups. Loader state belongs to the process and outlives
 * CNT1_Terminate, as do registered components, so what a test finds depends on what ran earlier in
 * the same process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cnt1_system.h"
#include "qbscore/cnt1.h"
#include "qfn/csv1.h"
#include "qfn/ras1.h"
#include "qtest/trace_capture.h"

namespace {

std::string library(const char* file) { return std::string(QBS_TEST_LIB_DIR) + "/" + file; }

// Relative module names are looked for in the product's library directory.
const bool g_lib_dir_set = setenv("QUENDAL_LIB_DIR", QBS_TEST_LIB_DIR, 1) == 0;

using Routine = int (*)();

// The routines in the test libraries return fixed numbers, 11 for alpha, 22 for beta and 33 for
// gamma, so a call proves that the address belongs to the entry asked for.
int call(void* address) { return reinterpret_cast<Routine>(address)(); }

class QbsModuleLoader : public ::testing::Test {
 protected:
  // The expected 0 is given by the first initialisation in a process; a later one answers 4
  // because CNT1_Terminate keeps the list object. The fixture's tests therefore need a process
  // each.
  void SetUp() override { ASSERT_EQ(CNT1_Initialize(), 0u); }
  void TearDown() override { CNT1_Terminate(); }
  const std::string plain = library("libqbs_testmod.so");
};

// Does without the fixture because it starts before any initialisation, where loading and
// terminating both answer 5.
TEST(QbsModuleLoaderLifecycle, NeedsInitializeOnceAndTerminateEmpties) {
  void* address = nullptr;
  int32_t reason = 0;
  EXPECT_EQ(CNT1_Load("x", "y", &address, &reason), 5u);
  EXPECT_EQ(reason, 28);
  EXPECT_EQ(CNT1_Terminate(), 5u);
  EXPECT_EQ(CNT1_Initialize(), 0u);
  EXPECT_EQ(CNT1_Initialize(), 4u);
  ASSERT_EQ(CNT1_Load(library("libqbs_testmod.so").c_str(), "qbs_test_alpha", &address, &reason), 0u);
  EXPECT_EQ(CNT1_Terminate(), 0u);
  CNT1_module_list_t* list = nullptr;
  // The list object still exists here but is empty, which gives the same codes as a loader that
  // was not initialised.
  EXPECT_EQ(CNT1_ListModules("", &list, &reason), 5u);
  EXPECT_EQ(reason, 28);
}

// Three loads raise one entry's count to 3. Two deletes leave it listed with a count of 1, and the
// third removes the entry and then its empty path.
TEST_F(QbsModuleLoader, UseCountsReleaseEntryAndPathWithTheLastDelete) {
  void* address = nullptr;
  int32_t reason = -1;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(CNT1_Load(plain.c_str(), "qbs_test_alpha", &address, &reason), 0u);
    EXPECT_EQ(call(address), 11);
  }
  CNT1_module_list_t* list = nullptr;
  ASSERT_EQ(CNT1_ListModules(plain.c_str(), &list, &reason), 0u);
  EXPECT_EQ(list->count, 1);  // one entry block for three loads
  CNT1_FreeList(list, &reason);

  EXPECT_EQ(CNT1_Delete(plain.c_str(), "qbs_test_alpha", &reason), 0u);
  EXPECT_EQ(CNT1_Delete(plain.c_str(), "qbs_test_alpha", &reason), 0u);
  ASSERT_EQ(CNT1_ListModules(plain.c_str(), &list, &reason), 0u);
  CNT1_FreeList(list, &reason);
  EXPECT_EQ(CNT1_Delete(plain.c_str(), "qbs_test_alpha", &reason), 0u);
  // Reason 26 is written when something is released; the two deletes before merely lowered the
  // count.
  EXPECT_EQ(reason, 26);
  EXPECT_EQ(CNT1_ListModules(plain.c_str(), &list, &reason), 5u);
  EXPECT_EQ(CNT1_Delete(plain.c_str(), "qbs_test_alpha", &reason), 5u);  // path gone
  EXPECT_EQ(reason, 28);
}

TEST_F(QbsModuleLoader, NamesAreCutAtTheFirstBlankAndListsCoverAllPaths) {
  void* beta = nullptr;
  void* alpha = nullptr;
  int32_t reason = 0;
  ASSERT_EQ(CNT1_Load(plain.c_str(), "qbs_test_beta and more words", &beta, &reason), 0u);
  EXPECT_EQ(call(beta), 22);
  // The blank ends the path name too, so this finds the path block already open and adds a second
  // entry to it.
  ASSERT_EQ(CNT1_Load((plain + " trailing").c_str(), "qbs_test_alpha", &alpha, &reason), 0u);

  CNT1_module_list_t* list = nullptr;
  ASSERT_EQ(CNT1_ListModules("", &list, &reason), 0u);
  ASSERT_EQ(list->count, 2);
  EXPECT_STREQ(list->module[0].entry, "qbs_test_alpha");  // newest first
  EXPECT_STREQ(list->module[1].entry, "qbs_test_beta");
  EXPECT_EQ(list->module[1].address, beta);
  EXPECT_EQ(CNT1_FreeList(list, &reason), 0u);
  EXPECT_EQ(CNT1_ListModules("/not/loaded.so", &list, &reason), 5u);
  EXPECT_EQ(reason, 28);
}

// The first load makes a 224-byte area of type PRB1; the second asks for 16 bytes and type XXXX
// and must get the first area unchanged.
TEST_F(QbsModuleLoader, UserAreaIsMadeOnceAndShared) {
  // Static, so that the lambda can use it without a capture and still convert to the plain
  // function pointer the loader takes.
  static int initialised = 0;
  initialised = 0;
  auto init = [](void* area) {
    const auto* bytes = static_cast<const unsigned char*>(area);
    // The initialiser must receive zeroed storage; any other byte makes it fail with 99, which the
    // load would return.
    for (int i = 0; i < 224; ++i)
      if (bytes[i] != 0) return 99;
    ++initialised;
    static_cast<unsigned char*>(area)[0] = 7;
    return 0;
  };
  void* address = nullptr;
  void* area = nullptr;
  char first_type[] = "PRB1";
  char* type = first_type;
  int32_t reason = 0;
  ASSERT_EQ(CNT1_LoadMod(plain.c_str(), "qbs_test_alpha", &address, &type, 224, &area, init, &reason), 0u);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(initialised, 1);
  EXPECT_EQ(static_cast<unsigned char*>(area)[0], 7);

  void* again = nullptr;
  char other_type[] = "XXXX";
  char* type2 = other_type;
  ASSERT_EQ(CNT1_LoadMod(plain.c_str(), "qbs_test_alpha", &address, &type2, 16, &again, init, &reason), 0u);
  EXPECT_EQ(again, area);
  // The second call redirected type2 to the entry's own field. The length is given because those
  // four characters have no terminator.
  EXPECT_EQ(std::string(type2, 4), "PRB1");
  EXPECT_EQ(initialised, 1);

  CNT1_module_list_t* list = nullptr;
  ASSERT_EQ(CNT1_ListModules(plain.c_str(), &list, &reason), 0u);
  EXPECT_EQ(list->module[0].size, 224u);
  EXPECT_EQ(list->module[0].area, area);
  CNT1_FreeList(list, &reason);
}

// Eight threads load the same entry at once. The loader holds its lock from the path search to the
// end of the initialiser, so one thread makes the area and the other seven share it.
TEST_F(QbsModuleLoader, ConcurrentLoadsShareOneEntryAndOneUserArea) {
  static std::atomic<int> initialised{0};
  // Sized before the threads start: each one writes its own element, so the vector needs no lock.
  std::vector<void*> areas(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      void* address = nullptr;
      int32_t reason = 0;
      EXPECT_EQ(CNT1_LoadMod(plain.c_str(), "qbs_test_alpha", &address, nullptr, 64, &areas[i],
                             [](void*) {
                               ++initialised;
                               return 0;
                             },
                             &reason),
                0u);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(initialised.load(), 1);
  for (void* area : areas) EXPECT_EQ(area, areas[0]);
  CNT1_module_list_t* list = nullptr;
  int32_t reason = 0;
  ASSERT_EQ(CNT1_ListModules("", &list, &reason), 0u);
  EXPECT_EQ(list->count, 1);
  CNT1_FreeList(list, &reason);
  // Eight loads gave a count of 8, so seven deletes leave 1 and the entry is still listed.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(CNT1_Delete(plain.c_str(), "qbs_test_alpha", &reason), 0u);
  ASSERT_EQ(CNT1_ListModules("", &list, &reason), 0u);  // one use left
  CNT1_FreeList(list, &reason);
}

// The initialiser's 12 comes back as the load's result. The entry had just this one use, so it is
// dropped, and the caller's area pointer is left untouched.
TEST_F(QbsModuleLoader, FailedInitialiserReleasesTheEntry) {
  void* address = nullptr;
  void* area = nullptr;
  int32_t reason = 0;
  uint32_t rc = CNT1_LoadMod(plain.c_str(), "qbs_test_beta", &address, nullptr, 32, &area,
                             [](void*) { return 12; }, &reason);
  EXPECT_EQ(rc, 12u);
  EXPECT_EQ(area, nullptr);
  CNT1_module_list_t* list = nullptr;
  EXPECT_EQ(CNT1_ListModules(plain.c_str(), &list, &reason), 5u);  // the path stays, without entries
}

// Both failures give 5 with reason 42, but they leave different states: the absent library's path
// is taken off the list, while the path of the missing entry stays.
TEST_F(QbsModuleLoader, MissingModulesAndEntriesFail) {
  void* address = nullptr;
  int32_t reason = 0;
  EXPECT_EQ(CNT1_Load(library("libqbs_absent.so").c_str(), "x", &address, &reason), 5u);
  EXPECT_EQ(reason, 42);
  EXPECT_EQ(CNT1_Load(plain.c_str(), "qbs_test_missing", &address, &reason), 5u);
  EXPECT_EQ(reason, 42);
  // The path was opened and kept without entries; deleting any entry of it
  // releases it.
  EXPECT_EQ(CNT1_Delete(plain.c_str(), "never_loaded", &reason), 0u);
  // The first delete released the empty path, so now the path itself is unknown.
  EXPECT_EQ(CNT1_Delete(plain.c_str(), "never_loaded", &reason), 5u);
}

TEST_F(QbsModuleLoader, RegisteredComponentsNeedNoLibrary) {
  static int inits = 0;
  static CNT1_entry_t entries[2];
  std::strcpy(entries[0].name, "mycmd");
  entries[0].address = reinterpret_cast<void*>(+[]() { return 1; });
  std::strcpy(entries[1].name, "mycmd");
  // Both entries have one name and differ in what they return, 1 or 2, which shows which of them
  // the look-up found.
  entries[1].address = reinterpret_cast<void*>(+[]() { return 2; });
  CNT1_component_t component{};
  std::strcpy(component.name, "mycmd");
  component.entries = entries;
  component.count = 2;
  ASSERT_EQ(qbscnmnt(&component, [] { ++inits; }), 0u);

  void* address = nullptr;
  int32_t reason = 0;
  ASSERT_EQ(CNT1_Load("mycmd", "mycmd", &address, &reason), 0u);
  EXPECT_EQ(call(address), 2);  // the later registration of a name wins
  // One load made one registry look-up, and that ran the component's init once.
  EXPECT_EQ(inits, 1);

  // Registering again reuses the block and adds the entries in front.
  CNT1_component_t empty{};
  std::strcpy(empty.name, "quiet");
  EXPECT_EQ(qbscnmnt(&empty, nullptr), 0u);
  // Starts as a non-null value to show that OpenPath clears the handle for a registered component.
  void* handle = reinterpret_cast<void*>(1);
  EXPECT_EQ(OpenPath("quiet", &handle), 0u);
  EXPECT_EQ(handle, nullptr);
  // The codes tell the cases apart: 5 for a known component without that entry, 10 for a path that
  // no component has.
  EXPECT_EQ(LocateEntry("quiet", "anything", &address), 5u);
  EXPECT_EQ(LocateEntry("unregistered", "mycmd", &address), 10u);
  EXPECT_EQ(LoadEntry(nullptr, "unregistered", "mycmd", &address), 10u);
  EXPECT_EQ(unloadEntry(nullptr, "mycmd"), 0u);
  EXPECT_EQ(ClosePath(nullptr), 0u);
}

// Loads a library that registers its own component, first under the name it registers and then
// under its full path.
TEST_F(QbsModuleLoader, SelfRegisteringModuleIsOpenedThroughItsEntryPoint) {
  void* address = nullptr;
  int32_t reason = 0;
  ASSERT_EQ(CNT1_Load("libqbs_selfreg.so", "gamma", &address, &reason), 0u);
  EXPECT_EQ(call(address), 33);
  // The path is open now: a second entry lookup does not open it again.
  ASSERT_EQ(CNT1_Load("libqbs_selfreg.so", "gamma", &address, &reason), 0u);
  // Its registration entry ran once; the module's own counter says so.
  CSV1_Handle module = nullptr;
  ASSERT_EQ(CSV1_Load(&module, library("libqbs_selfreg.so").c_str()), 0);
  void* opened = nullptr;
  ASSERT_EQ(CSV1_Entry(module, "qbs_selfreg_opened", &opened), 0);
  // The test's own handle reaches the same loaded library, so the counter read here is the one
  // raised by the loader's open.
  EXPECT_EQ(call(opened), 1);
  // Opened under another path name, it registers again, and its entries are
  // only looked for in a component of that name.
  EXPECT_EQ(CNT1_Load(library("libqbs_selfreg.so").c_str(), "gamma", &address, &reason), 10u);
  // The full path matched no component, so the library was opened again and its registration entry
  // ran a second time.
  EXPECT_EQ(call(opened), 2);
  CSV1_Unload(module);
}

TEST_F(QbsModuleLoader, DisplayWritesOneLinePerEntry) {
  qtest::TraceCapture trace(nullptr);
  // The filter lets just errors through, yet the display lines must appear, since they are written
  // with all trace bits set.
  ASSERT_EQ(RAS1_Configure("NONE (COMP:QBS ERROR)"), 0);
  CNT1_DisplayModules();
  void* address = nullptr;
  int32_t reason = 0;
  CNT1_Load(plain.c_str(), "qbs_test_alpha", &address, &reason);
  CNT1_Load(plain.c_str(), "qbs_test_alpha", &address, &reason);
  CNT1_DisplayModules();
  const std::string lines = trace.Text();
  EXPECT_NE(lines.find("No Modules are loaded"), std::string::npos);
  EXPECT_NE(lines.find("DSP001 - MODULE      DDNAME      ENTRY PT    USE COUNT"), std::string::npos);
  // The entry name is printed with %8.8s, which cuts qbs_test_alpha to its first eight characters.
  EXPECT_NE(lines.find("DSP002 - qbs_test"), std::string::npos);
  // Two loads give a use count of 2, which %8.1d pads to eight columns: seven blanks and the digit
  // at the end of the line.
  EXPECT_NE(lines.find("       2\n"), std::string::npos);
}

}  // namespace
