// The start-up configuration file of the older build: the names its lines give the
// loader, the count QAVP_ProcessStartUpConfig returns, and the file an IMPORT's append
// or a DELETE's removal leaves, compared with the text expected. Each test is a process
// of its own: whether the file was read is remembered for the process.
#include "startup_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "recording_runtime.h"
#include "startup_config_text.h"
#include "test_anchor.h"
#include "xdpudp/anchor.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/lookups.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"

namespace {

using Names = std::vector<std::string>;

// A file that cannot be opened reads as an empty string, the same as an empty file. Binary mode
// keeps a "\r\n" as it stands, which the expected texts rely on.
std::string Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next call reads it. An earlier text is replaced.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Permission bits only. A path that cannot be examined gives 0, which cannot pass for the 0600
// expected below.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : 0;
}

std::string Metafile(const std::string& application, const std::string& table) {
  return "//APPL " + application + "\n//NAME " + table +
         " S 300\n//SOURCE FILE /tmp/rows.log\n//ATTRIBUTES ';'\nLine D 64\n";
}

TEST(StartupConfigText, NamesTheLoaderTakesFromALine) {
  // A closed quoted name takes the line for itself: "d.mdl '/x y/c.mdl'" gives only "/x y/c.mdl",
  // wherever the quoted name stands. A quote left open is an ordinary character, and the line is
  // cut at its blanks.
  const struct {
    const char* line;
    Names names;
  } cases[] = {
      {"a.mdl b.mdl\n", {"a.mdl", "b.mdl"}},
      {"   a.mdl    b.mdl  \r\n", {"a.mdl", "b.mdl"}},
      {"* a comment\n", {}},
      {"  * indented\n", {"*", "indented"}},  // not a comment for the loader
      {"'/x y/c.mdl'\n", {"/x y/c.mdl"}},
      {"'/x y/c.mdl' d.mdl e.mdl\n", {"/x y/c.mdl"}},
      {"d.mdl '/x y/c.mdl'\n", {"/x y/c.mdl"}},
      {"'unclosed name\n", {"'unclosed", "name"}},
      {"\n", {}},
      {"    \n", {}},
      {"last.mdl", {"last.mdl"}},
  };
  for (const auto& c : cases) EXPECT_EQ(qavengine::LoaderNames(c.line), c.names) << c.line;
}

TEST(StartupConfigText, LinesOfTheLineBuffer) {
  std::string longLine(5000, 'x');
  Names lines = qavengine::InitConfigLines("a\n" + longLine + "\nb");
  // The long line and its end are 5001 characters and must come out as two pieces, between "a\n"
  // and "b". That holds while kInitConfigLineSize - 1 lies from 2501 to 5000; another buffer size
  // needs another length here.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "a\n");
  EXPECT_EQ(lines[1].size(), qavengine::kInitConfigLineSize - 1);
  // The first piece has no line end; the added 1 is the line end that closes the second.
  EXPECT_EQ(lines[2].size(), 5000 - (qavengine::kInitConfigLineSize - 1) + 1);
  EXPECT_EQ(lines[3], "b");
  // The length 6 is given because a plain literal would stop at the zero byte. That byte ends its
  // line early: "b" and the line end after it are dropped, and reading goes on with "c\n".
  EXPECT_EQ(qavengine::InitConfigLines(std::string("a\0b\nc\n", 6)), (Names{"a", "c\n"}));
}

TEST(StartupConfigText, PackagedMetafilesAreCutAtEachComma) {
  EXPECT_EQ(qavengine::PackagedMetafiles("a.mdl,b.mdl"), (Names{"a.mdl", "b.mdl"}));
  // The empty piece between two commas stays in the list, so a caller has to expect empty names.
  // Blanks are not trimmed either.
  EXPECT_EQ(qavengine::PackagedMetafiles("a.mdl,,b.mdl"), (Names{"a.mdl", "", "b.mdl"}));
  EXPECT_EQ(qavengine::PackagedMetafiles(" a.mdl"), (Names{" a.mdl"}));
}

// A FILE provider's anchor, its runtime recorded, with its start-up configuration file
// in a directory of the test's.
class StartupConfig : public ::testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so the tests may use anchor_ and
  // dir_ unchecked.
  void SetUp() override {
    QAV0_InitializeProductSpec(nullptr, 1);
    dir_ = qtest::FreshDirectory("startup_config");
    ASSERT_FALSE(dir_.empty());
    ASSERT_NE(test_anchor_.get(), nullptr);
    anchor_ = test_anchor_.get();
    path_ = dir_ + "/QAVPCNFG";
    // The path has to fit InitConfigPath: a longer one would be cut, and the anchor would then
    // name another file than path_.
    snprintf(anchor_->InitConfigPath, sizeof anchor_->InitConfigPath, "%s", path_.c_str());
  }
  bool Loaded(const std::string& name) {
    return QAVP_CheckApplicationExistence(anchor_, name.c_str()) != nullptr;
  }
  // Ends only because each release takes the first application off the anchor's list.
  void ReleaseApplications() {
    while (anchor_->pFirstAE != nullptr) QAVP_ReleaseApplResources(anchor_, anchor_->pFirstAE, 1);
  }

  // Declared before test_anchor_, so it is built earlier and destroyed later: the anchor's whole
  // life falls within the recording.
  xdpudp::testing::RecordingRuntime runtime_;
  xdpudp::testing::TestAnchor test_anchor_{QAVP_DP_FILE};
  std::string dir_;
  std::string path_;
  // Borrowed from test_anchor_, which owns it.
  DP_Anchor* anchor_ = nullptr;
};

TEST_F(StartupConfig, NothingIsWrittenBeforeTheFileWasRead) {
  Write(path_, "a.mdl\n");
  // The result is 1 although nothing is written, so only the file's text shows that the call held
  // back.
  EXPECT_EQ(QAVP_AppendMetafileToStartUpConfig(anchor_, "b.mdl"), 1);
  EXPECT_EQ(QAVP_RemoveMetafileFromStartUpConfig(anchor_, "a.mdl"), 1);
  EXPECT_EQ(Read(path_), "a.mdl\n");
}

// A directory, a FIFO (whose open would wait for a writer) or a link to a device at the
// file's path: refused at once, and nothing is written to it.
TEST_F(StartupConfig, AFileThatCannotBeReadIsLeftAloneForTheProcess) {
  const struct {
    const char* what;
    std::function<int()> make;
  } cases[] = {
      {"directory", [&] { return mkdir(path_.c_str(), 0700); }},
      {"FIFO", [&] { return mkfifo(path_.c_str(), 0600); }},
      {"device", [&] { return symlink("/dev/zero", path_.c_str()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes away the directory, FIFO or link of the pass before, since making the next one fails
    // on an existing path. For the link, the link itself goes and not the device; unlink would not
    // remove the directory.
    std::filesystem::remove(path_);
    ASSERT_EQ(c.make(), 0);
    // Reset so that the 1 checked below is this pass's own. The load does not depend on it:
    // LoadingCountsTheNamesRead calls it repeatedly without a reset.
    anchor_->StartupConfigProcessed = 0;
    runtime_.Clear();
    qtest::TraceCapture trace("ERROR");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QAVP_ProcessStartUpConfig(anchor_), 0);
    EXPECT_FALSE(qavengine::StartUpConfigurationLoaded());
    // The whole list is compared, so a second message fails the pass too; this is why the runtime
    // is cleared in each.
    EXPECT_EQ(
        runtime_.LogMessages(),
        (std::vector<xdpudp::testing::LogMessage>{{68, {path_, "(null)", "(null)", "(null)"}}}));
    EXPECT_EQ(QAVP_AppendMetafileToStartUpConfig(anchor_, "b.mdl"), 1);
    EXPECT_EQ(anchor_->StartupConfigProcessed, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
}

TEST_F(StartupConfig, LoadingCountsTheNamesRead) {
  std::string blankDir = dir_ + "/with blank";
  ASSERT_EQ(mkdir(blankDir.c_str(), 0700), 0);
  Write(dir_ + "/a.mdl", Metafile("APPA", "TABA"));
  Write(dir_ + "/b.mdl", Metafile("APPB", "TABB"));
  Write(blankDir + "/c.mdl", Metafile("APPC", "TABC"));
  // The count is 0 without a file, -1 for a file that gives no name, and otherwise the number of
  // names read, whether they load or not. Two names on one line and a quoted one on another give
  // 3.
  const struct {
    const char* what;
    std::string text;  // none: no file
    int count;
    Names loaded;
  } cases[] = {
      {"no file", "", 0, {}},
      {"comments only", "* one\n*two\n", -1, {}},
      {"two names, a comment, a quoted path with a blank",
       dir_ + "/a.mdl " + dir_ + "/b.mdl\n* comment\n'" + blankDir + "/c.mdl'\n",
       3,
       {dir_ + "/a.mdl", dir_ + "/b.mdl", blankDir + "/c.mdl"}},
      {"a quoted line loads its quoted name only",
       "'" + blankDir + "/c.mdl' " + dir_ + "/a.mdl\n",
       1,
       {blankDir + "/c.mdl"}},
      {"a name that does not compile still counts", dir_ + "/missing.mdl\n", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path_.c_str());
    if (!c.text.empty()) Write(path_, c.text);
    EXPECT_EQ(QAVP_ProcessStartUpConfig(anchor_), c.count);
    EXPECT_EQ(anchor_->StartupConfigProcessed, 1);
    // Checks presence only. That the name after a quoted one is skipped shows in the count of 1.
    for (const std::string& name : c.loaded) EXPECT_TRUE(Loaded(name)) << name;
    // Without this, c.mdl from the third case would still be found in the fourth, even if that
    // case had not loaded it.
    ReleaseApplications();
  }
  EXPECT_TRUE(qavengine::StartUpConfigurationLoaded());
}

TEST_F(StartupConfig, PackagedMetafilesLoadAfterTheFile) {
  Write(dir_ + "/a.mdl", Metafile("APPA", "TABA"));
  Write(dir_ + "/b.mdl", Metafile("APPB", "TABB"));
  Write(path_, "* nothing to load\n");
  std::string packaged = dir_ + "/a.mdl,," + dir_ + "/b.mdl";
  ASSERT_NE(QAV0_UpdateProductSpec(18, packaged.c_str()), 0);
  qtest::TraceCapture trace("ERROR");
  // The file gives -1; each packaged metafile that loads adds one, the empty piece none.
  EXPECT_EQ(QAVP_ProcessStartUpConfig(anchor_), 1);
  EXPECT_TRUE(Loaded(dir_ + "/a.mdl"));
  EXPECT_TRUE(Loaded(dir_ + "/b.mdl"));
  ASSERT_NE(QAV0_UpdateProductSpec(18, nullptr), 0);
  ReleaseApplications();
}

// Appends and removals on files of the test's, each compared with the text expected.
TEST_F(StartupConfig, AppendsAndRemovalsLeaveTheExpectedFile) {
  unlink(path_.c_str());
  ASSERT_EQ(QAVP_ProcessStartUpConfig(anchor_), 0);  // missing: appends may create it
  // An unreadable file also returns 0; this flag tells the two apart. Were it false, the calls
  // below would return 1 and write nothing.
  ASSERT_TRUE(qavengine::StartUpConfigurationLoaded());
  // Serves only as a prefix for relative names: the record "b.mdl" is matched by the full name
  // meta + "b.mdl". The directory is not created.
  std::string meta = dir_ + "/meta/";
  // An append counts a name as listed only when it has a line to itself, ignoring case and
  // surrounding blanks. A removal writes the file anew from the names the loader would take, so
  // "rest" after a quoted name and blank lines vanish. An indented "*" line, which the loader
  // reads as names, is kept here as a comment without its indent.
  const struct {
    const char* what;
    bool append;
    const char* before;  // null: no file
    std::string name;
    std::string after;
  } cases[] = {
      {"append creates the file", true, nullptr, "a.mdl", "a.mdl\n"},
      {"a name listed on a line of its own, in another case, is not written", true,
       "* head\n  A.MDL\r\nb.mdl\n", "a.mdl", "* head\n  A.MDL\r\nb.mdl\n"},
      {"after a last line without its end the name starts a line", true, "a.mdl", "b.mdl",
       "a.mdl\nb.mdl\n"},
      {"a name listed only beside others is appended again", true, "a.mdl b.mdl\n", "a.mdl",
       "a.mdl b.mdl\na.mdl\n"},
      {"a name with a blank is appended quoted", true, "a.mdl\n", "/x y/c.mdl",
       "a.mdl\n'/x y/c.mdl'\n"},
      {"a quoted name already listed is not written", true, "'/X Y/C.MDL'\n", "/x y/c.mdl",
       "'/X Y/C.MDL'\n"},
      {"removal rewrites one name a line, comments kept", false,
       "* head\n   * indented\n  a.mdl   b.mdl\n'/x y/c.mdl' rest\n\n", meta + "b.mdl",
       "* head\n* indented\na.mdl\n'/x y/c.mdl'\n"},
      {"a qualified name also removes a longer record that begins with it", false,
       "/m/a.mdl\n/m/a.mdl.bak /m/b.mdl\n", "/m/a.mdl", "/m/b.mdl\n"},
      {"a shorter record does not match", false, "/m/a\n", "/m/a.mdl", "/m/a\n"},
      {"removing the last name leaves the comment line", false, "/m/a.mdl", "/M/A.MDL",
       "* Quillax Configuration file\n"},
      {"a name with a blank is removed in its quoted form", false, "'/x y/c.mdl'\nd.mdl\n",
       "/x y/c.mdl", "d.mdl\n"},
      {"a relative quoted name is removed by its full name", false, "'c d.mdl'\n", meta + "c d.mdl",
       "* Quillax Configuration file\n"},
  };
  snprintf(anchor_->InitConfigPath, sizeof anchor_->InitConfigPath, "%s", path_.c_str());
  // Points into the local string meta, which is gone before the fixture destroys the anchor; hence
  // the reset to null after the loop.
  anchor_->MetaPath = const_cast<char*>(meta.c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path_.c_str());
    if (c.before != nullptr) Write(path_, c.before);
    int result = c.append ? QAVP_AppendMetafileToStartUpConfig(anchor_, c.name.c_str())
                          : QAVP_RemoveMetafileFromStartUpConfig(anchor_, c.name.c_str());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Read(path_), c.after);
    // Holds where the call itself made the file or rewrote it, and a removal that matches nothing
    // is included. An append to an existing file is left out, as that file's mode comes from Write
    // and the umask.
    if (c.before == nullptr || !c.append) EXPECT_EQ(ModeOf(path_), 0600u) << "owner-only";
  }
  anchor_->MetaPath = nullptr;
  // A call without a name is what gives 0. A missing file, as in the last check, still gives 1.
  EXPECT_EQ(QAVP_AppendMetafileToStartUpConfig(anchor_, ""), 0);
  EXPECT_EQ(QAVP_RemoveMetafileFromStartUpConfig(anchor_, nullptr), 0);
  unlink(path_.c_str());
  EXPECT_EQ(QAVP_RemoveMetafileFromStartUpConfig(anchor_, "a.mdl"), 0) << "no file to read";
}

}  // namespace
