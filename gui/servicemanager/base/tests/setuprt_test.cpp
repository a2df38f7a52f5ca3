// The installer runtime wrapper over the stand-in runtime, which logs every call with the
// record's values, and over runtimes that lack an entry point or are not there; its error
// boxes are read back offscreen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "langkit/langkit.h"
#include "message_box_recorder.h"
#include "qtest/case_directory.h"
#include "svcbase/config_doc.h"
#include "svcbase/log.h"
#include "svcbase/setuprt_dll.h"

namespace {

namespace fs = std::filesystem;

class SetuprtTest : public testing::Test {
 protected:
  void SetUp() override {
    boxes_ = std::make_unique<svcbase_testing::MessageBoxRecorder>();
    root_ = qtest::TestCaseRoot();
    fs::remove_all(root_);
    fs::create_directories(root_);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
    uint32_t status = 0;
    // Opens the message catalogue for this thread; the numbered texts the cases compare come from
    // it. CleanNLS in TearDown closes it again.
    InitThreadNLS(nullptr, 0x402, &status);
    ASSERT_EQ(status, 0u);
    // The variable must be set before the tests start, since a string cannot be made from a null
    // pointer. The value is kept for RuntimeIs to copy from and for TearDown to restore.
    builtLibraries_ = std::getenv("QUENDAL_LIB_DIR");
  }
  void TearDown() override {
    CleanNLS();
    setenv("QUENDAL_LIB_DIR", builtLibraries_.c_str(), 1);
  }

  std::string LogText() const {
    std::ifstream in(root_ / "svcpanel.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // A product directory whose runtime is the built library named.
  void RuntimeIs(const char* built) {
    fs::path product = root_ / "lib";
    fs::create_directories(product);
    // Whatever library is named, the copy gets the file name the wrapper loads. With null the
    // directory stays empty, so there is no runtime to find.
    if (built != nullptr)
      fs::copy_file(fs::path(builtLibraries_) / built, product / "libsetuprtlib.so",
                    fs::copy_options::overwrite_existing);
    setenv("QUENDAL_LIB_DIR", product.c_str(), 1);
  }

  fs::path root_;
  std::string builtLibraries_;
  std::unique_ptr<svcbase_testing::MessageBoxRecorder> boxes_;
};

std::string CurrentDirectory() {
  char path[PATH_MAX];
  // An empty string stands for a failed lookup.
  return getcwd(path, sizeof path) != nullptr ? path : "";
}

TEST_F(SetuprtTest, RunsAndRemovalsFillTheRecord) {
  std::string before = CurrentDirectory();
  {
    // The inner block destroys the wrapper before the log and the current directory are checked.
    svcbase::CSetuprtDLL runtime;
    ASSERT_TRUE(runtime.Init("MALVO", "QVR.INI", "", 1, 0, 0));
    // A second Init answers true but its values are ignored: the record below still shows mode 1
    // and QVR.INI.
    EXPECT_TRUE(runtime.Init("other", "x", "y", 9, 9, 9));  // loaded already
    EXPECT_EQ(CurrentDirectory(), before);
    // The relative directory is joined to the current one, and the process itself does not move
    // there.
    EXPECT_EQ(runtime.WorkingDirectory(), before + "/MALVO");
    EXPECT_TRUE(runtime.DllRun("KX1", "-silent /tmp/r.txt"));
    EXPECT_TRUE(runtime.DllRun("KX2"));
    // The flag selects the operation in the record: true gives 1 and false gives 2, while a run
    // gives 0.
    EXPECT_TRUE(runtime.DllRemove("KX1", true));
    EXPECT_TRUE(runtime.DllRemove("KX2", false));
    // An empty component name is refused for runs and removals alike.
    EXPECT_FALSE(runtime.DllRun(""));
    EXPECT_FALSE(runtime.DllRemove("", true));
  }
  std::string log = LogText();
  // The values given to Init, which must reach the runtime with each run and removal. A run
  // without parameters passes an empty text, whereas a removal passes null, logged as (null).
  const std::string record = " mode=1 optionA=0 optionB=0 settings=QVR.INI recordTarget=\n";
  for (const std::string& call :
       {std::string("component=KX1 target= operation=0 reserved=0 parameters=-silent /tmp/r.txt"),
        std::string("component=KX2 target= operation=0 reserved=0 parameters="),
        std::string("component=KX1 target= operation=1 reserved=0 parameters=(null)"),
        std::string("component=KX2 target= operation=2 reserved=0 parameters=(null)")})
    EXPECT_NE(log.find("setuprtlib: DllRun " + call + record), std::string::npos) << call;
  EXPECT_NE(log.find("setuprt.dll::LogMesg run done\n"), std::string::npos);
  EXPECT_TRUE(boxes_->shown.empty());
  EXPECT_EQ(CurrentDirectory(), before);
}

TEST_F(SetuprtTest, MissingRuntimeAndEntryPoints) {
  struct Case {
    const char* built;  // null: no runtime at all
    bool init;
    bool run;
    std::vector<std::string> shown;
  };
  // Init fails only when the library itself cannot be loaded. With one entry point missing it
  // still answers true, and it is the run that fails, so a caller has to check both results.
  const Case cases[] = {
      {nullptr, false, false, {"Error|QMXCF7050E Error loading Setuprtlib.Dll, rc: 126"}},
      {"libsvcbase_setuprt_bare.so",
       true,
       false,
       {"|DllRunParms is NULL", "Error|QMXCF7051E Error loading DllRunParms!_164"}},
      {"libsvcbase_setuprt_partial.so", true, false, {"Error|QMXCF7052E Error loading DllRun!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.built != nullptr ? c.built : "none");
    // Clears the previous row's library, so that each row sees just the one it names.
    fs::remove_all(root_ / "lib");
    RuntimeIs(c.built);
    // The recorder lives for the whole case, so both lists are emptied together to keep texts and
    // icons in step.
    boxes_->shown.clear();
    boxes_->icons.clear();
    svcbase::CSetuprtDLL runtime;
    EXPECT_EQ(runtime.Init("", "QVR.INI", "", 1, 0, 0), c.init);
    EXPECT_EQ(runtime.DllRun("KX1", "p"), c.run);
    EXPECT_FALSE(runtime.DllRemove("KX1", true));  // silent
    EXPECT_EQ(boxes_->shown, c.shown);
    // The errors carry the error icon; the missing record entry is a plain notice.
    ASSERT_EQ(boxes_->icons.size(), c.shown.size());
    // Each row expects at least one box, so after the size check above there is a last icon to
    // read.
    EXPECT_EQ(boxes_->icons.back(), qguicore::MessageIcon::kError);
  }
}

TEST_F(SetuprtTest, TheRuntimeIsNotTakenFromTheCurrentDirectory) {
  fs::path here = root_ / "cwd";
  fs::create_directories(here);
  // A complete runtime lies in the current directory while the product directory is empty, so Init
  // could succeed only by searching the wrong place.
  fs::copy_file(fs::path(builtLibraries_) / "libsetuprtlib.so", here / "libsetuprtlib.so");
  RuntimeIs(nullptr);
  std::string before = CurrentDirectory();
  ASSERT_EQ(chdir(here.c_str()), 0);
  svcbase::CSetuprtDLL runtime;
  // Not fatal, so that the directory is changed back even if this check fails.
  EXPECT_FALSE(runtime.Init("", "QVR.INI", "", 1, 0, 0));
  ASSERT_EQ(chdir(before.c_str()), 0);
  EXPECT_EQ(boxes_->shown.size(), 1u);
}

// The catalogue message of a document without an install home comes from this program's
// catalogue too.
TEST(ConfigDocTest, ALocalDocumentNeedsAnInstallHome) {
  fs::path root = qtest::TestCaseRoot();
  fs::remove_all(root);
  uint32_t status = 0;
  InitThreadNLS(nullptr, 0x402, &status);
  ASSERT_EQ(status, 0u);
  svcbase::CQvrConfigDoc document;
  std::vector<std::string> shown;
  auto show = [&shown](const std::string& text) { shown.push_back(text); };
  // A value from before, which the successful call further down must replace.
  document.directories.rzd = "stale";
  EXPECT_FALSE(document.OnNewDocument("/svcpanel", show));
  EXPECT_EQ(shown,
            (std::vector<std::string>{"QMXCF7054E Unable to Locate Required Sarvik Directories"}));
  fs::create_directories(root / "home/bin");
  fs::create_directories(root / "home/rzd");
  // The program file itself is never created. Its path and the directories around it are enough to
  // find the home, which is the parent of bin.
  EXPECT_TRUE(document.OnNewDocument((root / "home/bin/svcpanel").string(), show));
  EXPECT_EQ(document.directories.rzd, (root / "home/rzd").string());
  EXPECT_EQ(document.directories.program, (root / "home/bin").string());
  // Still the one message from the first call: success shows nothing.
  EXPECT_EQ(shown.size(), 1u);
  CleanNLS();
}

}  // namespace
