// The metafile directory of a stand-alone provider against a registry database of the
// test's own: the working directory, the instance's BinPath in the system directory,
// and no registry at all in common provider mode or with the directory set.
#include "xdpudp/metafile_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "qfn/bss1.h"
#include "qreg/registry.h"
#include "qtest/test_directory.h"
#include "xdpudp/anchor.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"

namespace {

// Checks how a stand-alone provider picks its metafile directory, using a registry database inside
// a directory made for the test. The fixture points the process at that database and remembers the
// working directory; two helpers write a BinPath and move into a directory, and these inputs
// decide the outcome. One test asks for the choice directly, the next sees it through a
// stand-alone start, and the last covers starts that leave the registry alone. Environment and
// working directory belong to the whole process, so these tests cannot run on parallel threads.
class MetafileDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::FreshDirectory("metafile-directory");
    ASSERT_FALSE(root_.empty());
    database_ = root_ + "/registry.db";
    ASSERT_EQ(BSS1_PutEnv(("QUENDAL_REGISTRY_DB=" + database_).c_str()), 0);
    previous_ = std::filesystem::current_path();
  }
  // The test may have moved into its own directory; without the way back, whatever runs next in
  // the process would resolve relative paths there.
  void TearDown() override { std::filesystem::current_path(previous_); }

  void SetBinPath(const char* instanceKey, const char* value) {
    QREG_HKEY key = nullptr;
    std::string path =
        std::string("SOFTWARE\\Quendal\\QAV\\Ver620\\") + instanceKey + "\\Configuration";
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), &key), 0);
    // The size passed counts the closing null character, which strlen leaves out.
    ASSERT_EQ(
        QREG_SetValue(key, "BinPath", QREG_SZ, value, static_cast<uint32_t>(strlen(value) + 1)), 0);
    QREG_CloseKey(key);
  }
  std::string Enter(const std::string& relative) {
    std::string directory = root_ + "/" + relative;
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    // Read back from the system instead of joined from root_, so a symbolic link in root_ cannot
    // make the expected text differ from the real working directory.
    return std::filesystem::current_path().string();
  }

  std::string root_, database_;
  std::filesystem::path previous_;
};

TEST_F(MetafileDirectory, WorkingDirectoryOrBinPath) {
  struct Case {
    const char* what;
    const char* cwd;
    const char* instance;
    const char* keyOf;  // whose key holds a BinPath, or null
    bool fromBinPath;
  };
  // The order matters, as keys written by one case stay for the following ones: "no key" has to
  // come first, while the last case finds keys for Primary and inst1 but none for its own inst2.
  const Case cases[] = {
      {"no key", "plain", nullptr, nullptr, false},
      {"key, ordinary working directory", "plain", nullptr, "Primary", false},
      {"key, working directory in the system directory", "Windows/system32", nullptr, "Primary",
       true},
      {"named instance's key", "x/system32", "inst1", "inst1", true},
      {"another instance's key only", "y/system32", "inst2", "Primary", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string binPath = root_ + "/bin-" + std::string(c.keyOf ? c.keyOf : "none");
    if (c.keyOf != nullptr) SetBinPath(c.keyOf, binPath.c_str());
    std::string cwd = Enter(c.cwd);
    std::string expected = (c.fromBinPath ? binPath : cwd) + "\\metafiles";
    EXPECT_EQ(xdpudp::DefaultMetafileDirectory(c.instance), expected);
  }
}

TEST_F(MetafileDirectory, StandAloneStartUpUsesIt) {
  SetBinPath("Primary", "/opt/qav/bin");
  // The product profile is read once per process; the built-in one stands in for the
  // profile file a stand-alone provider would read.
  ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
  // A BinPath counts only with the working directory in the system directory; from "plain" the
  // start would settle on the working directory instead.
  Enter("Windows/system32");
  DP_Anchor* anchor = QAVP_StartupInitialization(0);
  ASSERT_NE(anchor, nullptr);
  ASSERT_NE(anchor->MetaPath, nullptr);
  EXPECT_STREQ(anchor->MetaPath, "/opt/qav/bin/metafiles/");
  QAVP_ReleaseGlobalResources(anchor, 0);
}

TEST_F(MetafileDirectory, CommonProviderModeAndTheSettingLeaveTheRegistryAlone) {
  Enter("plain");
  DP_Anchor* common = QAVP_StartupInitialization(1);
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(common->MetaPath, nullptr);
  QAVP_ReleaseGlobalResources(common, 0);
  ASSERT_EQ(BSS1_PutEnv("QAVP_META_PATH=/srv/mdl"), 0);
  DP_Anchor* standAlone = QAVP_StartupInitialization(0);
  ASSERT_NE(standAlone, nullptr);
  EXPECT_STREQ(standAlone->MetaPath, "/srv/mdl/");
  QAVP_ReleaseGlobalResources(standAlone, 0);
  struct stat status {};
  // SetBinPath is not called in this test because it would create the file itself; here a file at
  // that path can only come from one of the two starts.
  EXPECT_NE(stat(database_.c_str(), &status), 0) << "the registry database was opened";
}

}  // namespace
