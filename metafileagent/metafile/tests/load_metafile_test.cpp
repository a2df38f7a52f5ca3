// The metafile load door as the data provider binds it (CSV1_Load of "xdpudp.dll" and
// CSV1_Entry of "QAVP_LoadMetafile"): results by provider type, the application left or
// taken out, the record buffer sized by the length, and the temporary metafile kept out
// of the current directory and removed after every load.
#include "xdpudp/load_metafile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "model_fixture.h"
#include "qfn/csv1.h"
#include "qtest/test_directory.h"
#include "xdpudp/storage.h"

namespace xdpudp::testing {
namespace {

using LoadFn = int (*)(void*, const char*, int);

std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error))
    names.push_back(entry.path().filename().string());
  return names;
}

// The real library as the data provider program loads it.
TEST(LoadMetafileLibrary, TheExportIsBoundByNameAndChecksItsArguments) {
  const char* lib = std::getenv("QUENDAL_BUILD_LIB");
  ASSERT_NE(lib, nullptr) << "QUENDAL_BUILD_LIB not set";
  ASSERT_EQ(setenv("QUENDAL_LIB_DIR", lib, 1), 0);
  // Left loaded: what the library made at its start stays reachable until the process ends.
  static CSV1_Handle module = nullptr;
  ASSERT_EQ(CSV1_Load(&module, "xdpudp.dll"), 0) << "libxdpudp.so not loadable from " << lib;
  void* routine = nullptr;
  ASSERT_EQ(CSV1_Entry(module, "QAVP_LoadMetafile", &routine), 0);
  auto load = reinterpret_cast<LoadFn>(routine);
  const char text[] = "//APPL X\n";
  DP_Anchor* none = nullptr;
  EXPECT_EQ(load(nullptr, text, sizeof text), 5);
  EXPECT_EQ(load(&none, text, sizeof text), 6);
  EXPECT_EQ(load(&none, "", 1), 8);
  EXPECT_EQ(load(&none, nullptr, 0), 8);
}

// The engine of this process identified under the library's name, so that the load runs
// against the test's anchors and the recording runtime.
const CSV1_Entrypoint kEntries[] = {
    {"QAVP_LoadMetafile", reinterpret_cast<void*>(&QAVP_LoadMetafile)}};
const CSV1_Identification kEngine = {4000, sizeof(CSV1_Identification), 10, "xdpudp.dll", kEntries,
                                     1};

// The anchor's live tasks, read under the lock the tasks change the count under.
int LiveTasks(DP_Anchor* anchor) {
  BSS1_GetLock(&anchor->GlobalProcessLock);
  int count = anchor->ProcessCount;
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
  return count;
}

class LoadMetafileTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    QAVP_DetermineMaxAttributesPerGroup();
    work_ = qtest::FreshDirectory("load-work");
    current_ = qtest::FreshDirectory("load-cwd");
    ASSERT_FALSE(work_.empty());
    ASSERT_FALSE(current_.empty());
    std::string setting = "QAV_WORK_PATH=" + work_;
    QAV0_PutEnv(setting.c_str());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(current_);
    ASSERT_EQ(CSV1_Identify(&kEngine), 0);
    CSV1_Handle module = nullptr;
    ASSERT_EQ(CSV1_Load(&module, "xdpudp.dll"), 0);
    void* routine = nullptr;
    ASSERT_EQ(CSV1_Entry(module, "QAVP_LoadMetafile", &routine), 0);
    load_ = reinterpret_cast<LoadFn>(routine);
    CSV1_Unload(module);
  }
  void TearDown() override {
    // Server routines of the double run on threads of their own; they end at once.
    for (int i = 0; i < 200 && anchor_ != nullptr && LiveTasks(anchor()) > 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::filesystem::current_path(previous_);
    ModelTest::TearDown();
  }

  int Load(DP_Anchor* anchor, const std::string& text, int length = -1) {
    DP_Anchor* block = anchor;
    int result =
        load_(&block, text.c_str(), length < 0 ? static_cast<int>(text.size() + 1) : length);
    // Nothing is left where the load ran, nor in the private directory.
    EXPECT_EQ(Entries(current_), std::vector<std::string>{}) << "the current directory";
    std::string privateDirectory = work_ + "/tmpmdl";
    EXPECT_EQ(Entries(privateDirectory), std::vector<std::string>{}) << "the private directory";
    struct stat status {};
    if (stat(privateDirectory.c_str(), &status) == 0) EXPECT_EQ(status.st_mode & 0777, 0700u);
    return result;
  }
  static std::string Metafile(const char* name, const std::string& source) {
    std::string text = "//APPL " + std::string(name) + "\n//NAME T1 P 60\n";
    if (!source.empty()) text += source + "\n";
    return text + "//ATTRIBUTES\nA D 8\nB C 100";  // the last line has no line feed
  }
  int Applications(DP_Anchor* anchor) {
    int count = 0;
    for (ApplicationEntry* a = anchor->pFirstAE; a != nullptr; a = a->pNext) ++count;
    return count;
  }

  std::string work_, current_;
  std::filesystem::path previous_;
  LoadFn load_ = nullptr;
};

TEST_F(LoadMetafileTest, ResultsByProviderType) {
  struct Case {
    const char* what;
    int anchorType;
    std::string text;
    int result;
    int applications;       // left defined afterwards
    const char* serverRun;  // the runtime call that starts the server, or null
  };
  const Case cases[] = {
      {"FILE on ASFS", QAVP_DP_ASFS, Metafile("FILES", "//SOURCE FILE /var/log/a.log"), 0, 1,
       "CheckAndStartFileServer"},
      {"SCRIPT on SCRP", QAVP_DP_SCRP, Metafile("SCRIPTS", "//SOURCE SCRIPT /opt/x.sh"), 0, 1,
       "CheckAndStartScriptServer"},
      {"SOCK on ASFS", QAVP_DP_ASFS, Metafile("SOCKS", "//SOURCE SOCK 127.0.0.2"), 0, 1,
       "SocketServer"},
      {"API on FILE", QAVP_DP_FILE, Metafile("APIS", "//SOURCE API"), 11, 0, nullptr},
      {"SOCK on FILE: bypassed by the compiler", QAVP_DP_FILE,
       Metafile("SOCKF", "//SOURCE SOCK 127.0.0.2"), 9, 0, nullptr},
      {"SNMP source", QAVP_DP_FILE, Metafile("MIBS", "//SOURCE SNMP 127.0.0.2"), 12, 0, nullptr},
      {"no //SOURCE", QAVP_DP_FILE, Metafile("NONE", ""), 13, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestAnchor anchor(c.anchorType);
    runtime_.Clear();
    EXPECT_EQ(Load(anchor.get(), c.text), c.result);
    EXPECT_EQ(Applications(anchor.get()), c.applications);
    if (c.serverRun != nullptr) {
      for (int i = 0; i < 200 && runtime_.Count(c.serverRun) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(runtime_.Count(c.serverRun), 1);
    }
    if (c.result != 0 && c.result != 9) {
      EXPECT_EQ(runtime_.Count("Unregister"), 1) << "the application built is unregistered";
      // The same text loads again: no duplicate is left behind.
      EXPECT_EQ(Load(anchor.get(), c.text), c.result);
    }
    for (int i = 0; i < 200 && LiveTasks(anchor.get()) > 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST_F(LoadMetafileTest, HandlesAndTexts) {
  std::string text = Metafile("FILES", "//SOURCE FILE /var/log/a.log");
  EXPECT_EQ(load_(nullptr, text.c_str(), static_cast<int>(text.size() + 1)), 5);
  DP_Anchor* none = nullptr;
  EXPECT_EQ(load_(&none, text.c_str(), static_cast<int>(text.size() + 1)), 6);
  DP_Anchor* block = anchor();
  EXPECT_EQ(load_(&block, "", 1), 8);
  EXPECT_EQ(load_(&block, nullptr, 0), 8);
  EXPECT_EQ(Applications(anchor()), 0);
  EXPECT_EQ(Load(anchor(), text), 0);
  EXPECT_EQ(anchor()->MetafileLoadCount, 1);
}

// A load killed while its temporary metafile existed left it, with its password, in the
// private directory: the next process's first load removes it (Load checks that the
// directory is empty afterwards).
TEST_F(LoadMetafileTest, TemporaryMetafilesOfAKilledLoadAreRemoved) {
  const std::string privateDirectory = work_ + "/tmpmdl";
  ASSERT_EQ(mkdir(privateDirectory.c_str(), 0700), 0);
  for (const char* name : {"/tmpmdl_1767000000_4711_3_a1B2c3", "/tmpmdl_1767000001_4712_-2_zzzzzz"})
    std::ofstream(privateDirectory + name)
        << "//APPL OLD\n//NAME T1 P 60\n//SOURCE SCRIPT /opt/x.sh USER=probe PSWD=Leftover9\n";
  ASSERT_EQ(Entries(privateDirectory).size(), 2u);
  EXPECT_EQ(Load(anchor(), Metafile("FILES", "//SOURCE FILE /var/log/a.log")), 0);
}

TEST_F(LoadMetafileTest, TheLengthSizesTheRecordBuffer) {
  // The last attribute after an overlong record shows whether the record was cut.
  std::string record = "B D 8 " + std::string(4100, ' ') + "KEY";
  std::string keyed =
      "//APPL ORDERKEYS\n//NAME T1 K 60\n//SOURCE FILE /var/log/a.log\n//ATTRIBUTES\n"
      "A D 8 KEY\n" +
      record + "\n";
  for (int length : {5000, 4097, 4096}) {
    SCOPED_TRACE(length);
    TestAnchor anchor(QAVP_DP_FILE);
    EXPECT_EQ(Load(anchor.get(), keyed, length), 0);
    ASSERT_NE(anchor->pFirstAE, nullptr);
    AttributeEntry* b = anchor->pFirstAE->pTE->pSE->pATR->pNext;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->KeyAttr, length > 4096 ? 1 : 0) << "KEY lies past the 4096-byte buffer";
  }
}

}  // namespace
}  // namespace xdpudp::testing
