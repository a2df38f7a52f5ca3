// The application auto-load over real directory sets the test makes: the metafile
// directory's set, and the current directory's set ("../<name>" is the current directory
// itself, "./<name>" a subdirectory of that name, and the directory a setting of that name
// gives), each member compiled in name order. Each test is a process of its own, so that
// the current directory and the settings are its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "recording_runtime.h"
#include "test_anchor.h"
#include "xdpudp/anchor.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"

namespace {

using Names = std::vector<std::string>;

class ApplicationAutoload : public ::testing::Test {
 protected:
  void SetUp() override {
    QAV0_InitializeProductSpec(nullptr, 1);
    root_ = qtest::FreshDirectory("autoload");
    ASSERT_FALSE(root_.empty());
    anchor_ = test_anchor_.get();
  }
  void TearDown() override {
    while (anchor_->pFirstAE != nullptr) QAVP_ReleaseApplResources(anchor_, anchor_->pFirstAE, 1);
    anchor_->MetaPath = nullptr;
  }
  std::string Directory(const std::string& path) {
    std::string full = root_ + "/" + path;
    EXPECT_EQ(mkdir(full.c_str(), 0700), 0) << full;
    return full;
  }
  // A member whose metafile defines the application of the name given.
  void Member(const std::string& directory, const std::string& file, const std::string& appl) {
    std::ofstream(directory + "/" + file) << "//APPL " << appl << "\n//NAME T" << appl
                                          << " S 300\n//SOURCE FILE /tmp/rows.log\n"
                                             "//ATTRIBUTES ';'\nLine D 64\n";
  }
  // The applications loaded, in load order.
  Names Loaded() {
    Names names;
    for (ApplicationEntry* a = anchor_->pFirstAE; a != nullptr; a = a->pNext)
      names.push_back(a->ApplName);
    return names;
  }

  xdpudp::testing::RecordingRuntime runtime_;
  xdpudp::testing::TestAnchor test_anchor_{QAVP_DP_FILE};
  std::string root_;
  DP_Anchor* anchor_ = nullptr;
};

TEST_F(ApplicationAutoload, MetafileDirectoryLoadsEveryMemberInNameOrder) {
  std::string meta = Directory("meta");
  Member(meta, "b.mdl", "APPB");
  Member(meta, "notes.txt", "APPNOTES");  // loaded like any other member
  Member(meta, "a.mdl", "APPA");
  ASSERT_EQ(mkdir((meta + "/sub").c_str(), 0700), 0);  // not a member
  ASSERT_EQ(BSS1_PutEnv(("QAVP_META_PATH=" + meta).c_str()), 0);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  std::string path = meta + "/";
  anchor_->MetaPath = path.data();
  QAVP_DoApplicationAutoLoad(anchor_);
  EXPECT_EQ(Loaded(), (Names{"APPA", "APPB", "APPNOTES"}));
}

TEST_F(ApplicationAutoload, CurrentDirectorySetTakesMetafilesOnly) {
  // The current directory ends in "bin": the set is the directory itself (../bin), its
  // subdirectory bin (./bin) and the directory of a setting named bin.
  std::string bin = Directory("bin");
  std::string inner = Directory("bin/bin");
  std::string named = Directory("named");
  ASSERT_EQ(BSS1_PutEnv(("bin=" + named).c_str()), 0);
  setenv("bin", named.c_str(), 1);
  Member(bin, "a.mdl", "APPA");
  Member(bin, "c.mdl.bak", "APPCBAK");
  Member(bin, "d.txt", "APPD");
  Member(bin, "QAVX", "APPQAVX");
  Member(bin, "QWEATR", "APPATR");
  Member(bin, "qweodi", "APPODI");  // its 4th to 6th characters are none of the engine's
  Member(bin, "orders", "APPORDERS");
  Member(inner, "b.MDL", "APPB");
  Member(named, "e.mdl", "APPE");
  ASSERT_EQ(chdir(bin.c_str()), 0);
  // The member name alone is compiled, in the work directory: here the current one.
  ASSERT_EQ(BSS1_PutEnv(("QAV_WORK_PATH=" + bin + "/").c_str()), 0);
  qtest::TraceCapture trace("ERROR");
  QAVP_DoApplicationAutoLoad(anchor_);
  EXPECT_EQ(Loaded(), (Names{"APPA", "APPORDERS", "APPODI"}));
  // The members of the other two directories were tried too, the others not at all.
  for (const char* tried : {"b.MDL", "e.mdl"})
    EXPECT_TRUE(trace.Has(std::string("Unable to open MetaFile <") + tried + ">")) << tried;
  for (const char* skipped : {"c.mdl.bak", "d.txt", "QAVX", "QWEATR"})
    EXPECT_FALSE(trace.Has(std::string("<") + skipped + ">")) << skipped;
}

TEST_F(ApplicationAutoload, MergedMembersLoadInNameOrder) {
  std::string meta = Directory("meta");
  std::string parent = Directory("QAVP_META_PATH");  // ../QAVP_META_PATH of the work dir
  std::string work = Directory("work");
  Member(meta, "b.mdl", "APPB");
  Member(parent, "a.mdl", "APPA");
  Member(parent, "c.mdl", "APPC");
  ASSERT_EQ(BSS1_PutEnv(("QAVP_META_PATH=" + meta).c_str()), 0);
  setenv("QAVP_META_PATH", meta.c_str(), 1);
  ASSERT_EQ(chdir(work.c_str()), 0);
  // Every member is joined to the metafile directory: those of the other directory of the
  // set are tried there.
  std::string path = meta + "/";
  anchor_->MetaPath = path.data();
  Member(meta, "a.mdl", "APPA2");
  QAVP_DoApplicationAutoLoad(anchor_);
  EXPECT_EQ(Loaded(), (Names{"APPA2", "APPB"}));
}

TEST_F(ApplicationAutoload, NoDirectoryOfTheSetLoadsNothing) {
  std::string lonely = Directory("lonely");
  ASSERT_EQ(chdir(lonely.c_str()), 0);
  rmdir(lonely.c_str());  // "../lonely" and "./lonely" are gone, no setting names one
  std::string other = Directory("other");
  ASSERT_EQ(chdir(other.c_str()), 0);
  QAVP_DoApplicationAutoLoad(anchor_);
  EXPECT_TRUE(Loaded().empty());
}

}  // namespace
