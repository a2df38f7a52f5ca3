// Module loading of the test module built beside the library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qfn/csv1.h"

namespace {

using Answer = int (*)();

// The product's library directory is the build's; it is read at each load.
class QfnModules : public testing::Test {
 protected:
  // Runs before each test of the class; the last argument 1 makes it replace a value already
  // present in the environment.
  void SetUp() override { setenv("QUENDAL_LIB_DIR", QFN_T_LIB_DIR, 1); }
};

// Five spellings lead to one file: the dll suffix is dropped in either case, lib and .so are added
// where they are missing, and an absolute path is taken as it is.
TEST_F(QfnModules, NamesMapToLibrariesInTheProductDirectory) {
  std::string absolute = std::string(QFN_T_LIB_DIR) + "/libqfn_test_module.so";
  for (std::string name :
       {std::string("qfn_test_module.dll"), std::string("qfn_test_module.DLL"),
        std::string("qfn_test_module"), std::string("libqfn_test_module.so"), absolute}) {
    CSV1_Handle handle = nullptr;
    ASSERT_EQ(CSV1_Load(&handle, name.c_str()), 0) << name;
    void* routine = nullptr;
    ASSERT_EQ(CSV1_Entry(handle, "qfn_test_answer", &routine), 0) << name;
    EXPECT_EQ(reinterpret_cast<Answer>(routine)(), 42);
    EXPECT_EQ(CSV1_Entry(handle, "no_such_entry", &routine), CSV1_STATUS_NOENTRY);
    // The pointer still held the routine found before, so null shows that a failed lookup clears
    // it.
    EXPECT_EQ(routine, nullptr);
    EXPECT_EQ(CSV1_Unload(handle), 0);
    EXPECT_EQ(qfn::ModuleFilePath(name.c_str()), absolute) << name;
  }
}

TEST_F(QfnModules, MissingModulesAndBadArgumentsFail) {
  // A nonnull start value, never dereferenced, proves that a failed load sets the handle to null.
  CSV1_Handle handle = reinterpret_cast<CSV1_Handle>(1);
  EXPECT_EQ(CSV1_Load(&handle, "qfn_no_such_module.dll"), CSV1_STATUS_NOTFOUND);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(CSV1_Load(&handle, ""), CSV1_STATUS_BADARG);
  EXPECT_EQ(CSV1_Load(nullptr, "x.dll"), CSV1_STATUS_BADARG);
}

int Manage() { return 5; }

TEST_F(QfnModules, IdentifiedComponentsAreFoundByName) {
  // Static storage keeps the table and the record that points to it valid after the test returns.
  static const CSV1_Entrypoint entries[] = {{"manage_component", reinterpret_cast<void*>(&Manage)}};
  static const CSV1_Identification record = {4000, 24, 8, "__qfnt__", entries, 1};
  ASSERT_EQ(CSV1_Identify(&record), 0);
  CSV1_Handle handle = nullptr;
  // The component is loaded by the name in its record, and its entries come from the table above.
  ASSERT_EQ(CSV1_Load(&handle, "__qfnt__"), 0);
  void* routine = nullptr;
  ASSERT_EQ(CSV1_Entry(handle, "manage_component", &routine), 0);
  EXPECT_EQ(reinterpret_cast<Answer>(routine)(), 5);
  EXPECT_EQ(CSV1_Entry(handle, "other", &routine), CSV1_STATUS_NOENTRY);
  EXPECT_EQ(CSV1_Unload(handle), 0);
}

}  // namespace
