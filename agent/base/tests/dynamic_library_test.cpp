// Dynamic library objects and the threshold-override plug-in binding. The stand-in
// plug-in lies in the directory QUENDAL_LIB_DIR names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qgn/dynamic_library.h"

namespace {

int g_attrCalls = 0;

TEST(DynamicLibrary, LoadsOnceLooksUpAndUnloads) {
  QRM_DynamicLibraryNT library;
  EXPECT_EQ(library.GetSymbol("QGN_GetPredicate"), nullptr);
  EXPECT_EQ(library.UnloadLibrary(), 2);
  ASSERT_EQ(library.LoadLibrary("qgnlimits"), 0);
  EXPECT_NE(library.GetSymbol("QGN_GetPredicate"), nullptr);
  EXPECT_EQ(library.GetSymbol("NoSuchSymbol"), nullptr);
  // A second load keeps the first library.
  EXPECT_EQ(library.LoadLibrary("other"), 3);
  EXPECT_STREQ(library.Name(), "qgnlimits");
  EXPECT_NE(library.GetSymbol("QGN_InitializePredicateParser"), nullptr);
  EXPECT_EQ(library.UnloadLibrary(), 0);
  EXPECT_EQ(library.GetSymbol("QGN_GetPredicate"), nullptr);
}

TEST(DynamicLibrary, FailedLoadRecordsTheFirst31Characters) {
  QRM_DynamicLibraryNT library;
  std::string name(40, 'x');
  EXPECT_NE(library.LoadLibrary(name.c_str()), 0);
  EXPECT_EQ(std::string(library.Name()), name.substr(0, 31));
  EXPECT_EQ(library.UnloadLibrary(), 2);
}

// Which outcome this process expects is set with its environment.
TEST(ThresholdPlugin, BindsAccordingToTheSettings) {
  Novem_SetAttrInitialize([] { ++g_attrCalls; });
  Novem_InitializeThresholdConfiguration();
  Novem_InitializeThresholdConfiguration();  // once only
  bool expectHook = getenv("QGN_TEST_EXPECT_HOOK") != nullptr;
  bool configured = getenv("VEXO_THRESHOLDS") != nullptr;
  EXPECT_EQ(Novem_GetThresholdHook() != nullptr, expectHook);
  EXPECT_EQ(g_attrCalls, configured ? 1 : 0);
  if (expectHook) {
    auto* predicate = reinterpret_cast<Novem_Predicate*>(0x10);
    EXPECT_EQ(Novem_GetThresholdHook()(nullptr, predicate), predicate);
  }
}

}  // namespace
