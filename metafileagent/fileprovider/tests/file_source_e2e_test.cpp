// FILE sources compiled from metafiles on a FILE provider's anchor: the model's source
// constructor decodes their path texts through the table the runtime registers, and
// the scan follows the files a writer makes.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "file_spec_fixture.h"
#include "xdpudp/compiler.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/runtime_table.h"

namespace xdpudp::testing {
namespace {

namespace fs = std::filesystem;

// The base constructor puts the file provider's routines in the runtime table before SetUp runs,
// so the decoder is in place when Compile builds the model. The cases then call the scan
// themselves on the control block of the compiled source.
class FileSourceTest : public FileSpecTest {
 protected:
  void SetUp() override {
    QAV0_InitializeProductSpec(nullptr, 1);
    anchor_ = std::make_unique<TestAnchor>(QAVP_DP_FILE);
    directory_ = Directory();
  }
  // Sources from Compile are not in sources_, so the base destructor does not free them.
  void TearDown() override { anchor_.reset(); }

  // The first source of a one-table application whose //SOURCE line is given.
  SourceEntry* Compile(const std::string& name, const std::string& sourceLine) {
    std::string text = "&" + name + "\n//APPL " + name + "\n//NAME T1 S 60\n" + sourceLine +
                       "\n//ATTRIBUTES\nLINE D 200\n";
    ApplicationEntry* application =
        QAVP_ConstructApplDataModel(anchor_->get(), text.c_str(), -1, 0, nullptr, nullptr, 1);
    // A null result means no application or no table; pSE can itself be null, so callers check the
    // result before using it.
    if (application == nullptr || application->pTE == nullptr) return nullptr;
    return application->pTE->pSE;
  }
  // The temporary stream closes at the end of the statement, so the line is in the file when Write
  // returns. An existing file is truncated.
  static void Write(const std::string& path) { std::ofstream(path) << "line\n"; }

  std::unique_ptr<TestAnchor> anchor_;
  std::string directory_;
};

TEST_F(FileSourceTest, TheRuntimeRegistersTheRealDecoder) {
  RegisterRuntimeTable();
  EXPECT_EQ(QAVP_RuntimeServicesTable().InitializeFileSpecControl,
            &xdpudp::InitializeFileSpecControl);
  QAVP_RegisterRuntimeServices(nullptr);
}

TEST_F(FileSourceTest, DatedFilesAreFollowed) {
  // The .txt file fails the suffix. Of the two .log files the later date in the name wins,
  // 20100101 over 20091231.
  for (const char* name : {"app20091231.log", "app20100101.log", "app20100101.txt"})
    Write(directory_ + "/" + name);
  SourceEntry* source = Compile("DATED", "//SOURCE FILE " + directory_ + "/app{YYYYMMDD}.log");
  ASSERT_NE(source, nullptr);
  FileSpecControlBlock* block = source->pFSCB;
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(block->PatternInUse, 1);
  QAVP_DetermineCurrentMonitorFileName(block, block->ConstructSpecFileList, nullptr);
  EXPECT_STREQ(block->CurrentSpecFileName, (directory_ + "/app20100101.log").c_str());

  Write(directory_ + "/app20100102.log");
  // Any nonzero value would do: it makes the reset to 0 by the switch visible.
  block->FileCheckSum = 7;
  QAVP_DetermineCurrentMonitorFileName(block, block->ConstructSpecFileList, nullptr);
  EXPECT_STREQ(block->CurrentSpecFileName, (directory_ + "/app20100102.log").c_str());
  EXPECT_EQ(block->FileCheckSum, 0) << "a switch makes the file new";
  std::vector<LogMessage> switches;
  for (const LogMessage& m : runtime_.LogMessages())
    if (m.number == 76) switches.push_back(m);
  // Two scans ran but one message is expected: the first choice of a file is not logged as a
  // switch.
  EXPECT_EQ(switches,
            (std::vector<LogMessage>{{76,
                                      {directory_ + "/app20100101.log",
                                       directory_ + "/app20100102.log", "(null)", "(null)"}}}));
}

TEST_F(FileSourceTest, ExpressionFollowsTheNewestFile) {
  File(directory_ + "/appA.log", "2010-01-01 10:00");
  File(directory_ + "/appB.log", "2010-01-02 10:00");
  // This file has the newest time of the three but does not fit the expression, so appB.log is the
  // right choice.
  File(directory_ + "/appC.txt", "2011-01-01 10:00");
  SourceEntry* source = Compile("NEWEST", "//SOURCE FILE REGEX=" + directory_ + "/app.*[.]log");
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->pFSCB, nullptr);
  QAVP_DetermineCurrentMonitorFileName(source->pFSCB, 0, nullptr);
  EXPECT_STREQ(source->pFSCB->CurrentSpecFileName, (directory_ + "/appB.log").c_str());
  // No file is added here; the new modification time alone must move the choice back to appA.log.
  File(directory_ + "/appA.log", "2010-01-03 10:00");
  QAVP_DetermineCurrentMonitorFileName(source->pFSCB, 0, nullptr);
  EXPECT_STREQ(source->pFSCB->CurrentSpecFileName, (directory_ + "/appA.log").c_str());
}

// The scan lists the path text's own directory: a same-named directory under the
// working directory, with a newer match, is never looked at.
TEST_F(FileSourceTest, SameNamedDirectoryUnderTheWorkingDirectoryIsIgnored) {
  std::string elsewhere = qtest::NamedDirectory("cwd", true);
  // The decoy shares the last part of the real directory's path, and its date 20300101 beats
  // 20100101, so a lookup relative to the working directory would show in the result.
  std::string decoy = elsewhere + "/" + fs::path(directory_).filename().string();
  fs::create_directories(decoy);
  Write(decoy + "/app20300101.log");
  Write(directory_ + "/app20100101.log");
  fs::path previous = fs::current_path();
  fs::current_path(elsewhere);
  SourceEntry* source = Compile("OWNDIR", "//SOURCE FILE " + directory_ + "/app{YYYYMMDD}.log");
  if (source != nullptr && source->pFSCB != nullptr)
    QAVP_DetermineCurrentMonitorFileName(source->pFSCB, 0, nullptr);
  // The working directory belongs to the whole process. It is restored before the first ASSERT,
  // because a failing ASSERT leaves the body and later cases would run in the wrong place.
  fs::current_path(previous);
  ASSERT_NE(source, nullptr);
  EXPECT_STREQ(source->pFSCB->CurrentSpecFileName, (directory_ + "/app20100101.log").c_str());
}

TEST_F(FileSourceTest, OptionsOfTheSourceStatement) {
  SourceEntry* source = Compile(
      "OPTIONS", "//SOURCE FILE " + directory_ + "/log{#}.txt FILEEXISTWAIT=N COMPAREBYSIZE");
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->pFSCB, nullptr);
  EXPECT_EQ(source->pFSCB->FileExistWait, 0);
  EXPECT_EQ(source->pFSCB->CompareBySize, 1);
  // By number log2.txt would win; log1.txt is larger, 100 bytes against 50, so COMPAREBYSIZE must
  // decide.
  File(directory_ + "/log1.txt", "", 100);
  File(directory_ + "/log2.txt", "", 50);
  QAVP_DetermineCurrentMonitorFileName(source->pFSCB, 0, nullptr);
  EXPECT_STREQ(source->pFSCB->CurrentSpecFileName, (directory_ + "/log1.txt").c_str());
}

// An invalid path text drops the source with provider-log message 72.
TEST_F(FileSourceTest, InvalidPathTextDropsTheSource) {
  std::string pathText = directory_ + "/a{##X}.log";
  Compile("BROKEN", "//SOURCE FILE " + pathText);
  bool dropped = false;
  for (const LogMessage& m : runtime_.LogMessages())
    dropped |= m.number == 72 && m.inserts[0] == pathText;
  EXPECT_TRUE(dropped);
  bool shown = false;
  // Message 79 goes to the validation messages, a separate record from the provider log, so one
  // bad text is reported in both.
  for (const ValidationMessage& m : runtime_.Validations()) shown |= m.number == 79;
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace xdpudp::testing
