// TailRestart end to end: a FILE provider started through the exports monitors a real
// file, is stopped, the test changes the file while no agent runs, and a new start of the
// provider in the same work directory catches up from the restart file.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_server_fixture.h"
#include "qtest/child_process.h"
#include "xdpudp/files.h"
#include "xdpudp/storage.h"

namespace {

using namespace file_server_testing;
namespace fs = std::filesystem;

class FileRestartTest : public FileServerTest {
 protected:
  // The restart file of the monitored file: in the work directory the process took at its
  // first use of it, whatever later cases set.
  static std::optional<std::string> RestartFileOf(const std::string& path) {
    char* probe = QAV0_ConstructFullyQualifiedName(nullptr, "probe");
    if (probe == nullptr) return std::nullopt;
    fs::path work = fs::path(probe).parent_path();
    QAV0_FreeStorage(&probe);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(work, error))
      if (entry.path().extension() == ".rst" && Content(entry.path()).starts_with(path + ";"))
        return entry.path().string();
    return std::nullopt;
  }
  static std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Waits until the restart file of path records size bytes.
  static bool Recorded(const std::string& path, int64_t size) {
    auto end = Clock::now() + std::chrono::seconds(10);
    std::string ending = ";" + std::to_string(size) + ";\n";
    while (Clock::now() < end) {
      std::optional<std::string> restart = RestartFileOf(path);
      if (restart && Content(*restart).ends_with(ending)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The agent stops; what the host saw is forgotten.
  void Stop() {
    ASSERT_EQ(QAVP_StopCommonProvider(handle_), 0);
    handle_ = nullptr;
    std::lock_guard<std::mutex> hold(calls_lock);
    calls.clear();
  }
  void Start(const std::string& table, const std::string& sourceLine) {
    ASSERT_EQ(QAVP_StartCommonProvider(&handle_, QAVP_DP_FILE), 0);
    ASSERT_EQ(QAVP_RegisterStatusCallback(handle_, OnStatus), 0);
    ASSERT_EQ(QAVP_RegisterDataCallback(handle_, OnData), 0);
    ASSERT_EQ(Load(table, sourceLine), 0);
    ASSERT_TRUE(Online(table));
  }
  static std::string Numbered(int from, int to) {  // lines of 10 bytes
    std::string text;
    for (int i = from; i < to; ++i) {
      char line[16];
      snprintf(line, sizeof line, "line %04d\n", i);
      text += line;
    }
    return text;
  }
  static std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The rows of the table once the last expected line came, and a moment after it.
  static std::vector<std::string> RowsUpTo(const std::string& table, const std::string& last) {
    WaitFor([&](const Call& c) { return c.table == table && c.line == last; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> lines;
    for (const Call& c : Rows(table)) lines.push_back(c.line);
    return lines;
  }
};

TEST_F(FileRestartTest, WhatWasAppendedWhileStoppedIsDeliveredOnce) {
  std::string path = Path("grown.log");
  std::string source = "//SOURCE FILE " + path + " TAILRESTART";
  Append(path, Numbered(0, 100));
  ASSERT_EQ(Load("GROWN", source), 0);
  ASSERT_TRUE(Online("GROWN"));
  ASSERT_TRUE(Recorded(path, 1000)) << "the first sample creates the restart file";

  Stop();
  Append(path, Numbered(100, 150));
  Start("GROWN", source);
  EXPECT_EQ(RowsUpTo("GROWN", "line 0149"), LinesOf(Numbered(100, 150)))
      << "exactly the bytes from offset 1,000";
  ASSERT_TRUE(Recorded(path, 1500));

  Stop();
  Start("GROWN", source);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the first sample
  EXPECT_TRUE(Rows("GROWN").empty()) << "the same size: nothing to catch up";
  Append(path, Numbered(150, 151));
  EXPECT_EQ(RowsUpTo("GROWN", "line 0150"), LinesOf(Numbered(150, 151)));
}

// A FIFO planted in place of the restart file holds nothing: it is no record, the source
// goes on from the end, and the stop is quick.
TEST_F(FileRestartTest, AFifoInPlaceOfTheRestartFileIsNoRecord) {
  std::string path = Path("planted.log");
  std::string source = "//SOURCE FILE " + path + " TAILRESTART";
  Append(path, Numbered(0, 100));
  ASSERT_EQ(Load("PLANTED", source), 0);
  ASSERT_TRUE(Online("PLANTED"));
  ASSERT_TRUE(Recorded(path, 1000));
  std::optional<std::string> restart = RestartFileOf(path);
  ASSERT_TRUE(restart.has_value());
  Stop();
  ASSERT_TRUE(fs::remove(*restart));
  ASSERT_EQ(mkfifo(restart->c_str(), 0600), 0);
  Start("PLANTED", source);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the first sample
  Append(path, Numbered(100, 101));
  EXPECT_EQ(RowsUpTo("PLANTED", "line 0100"), LinesOf(Numbered(100, 101)));
  auto start = Clock::now();
  Stop();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  fs::remove(*restart);
}

TEST_F(FileRestartTest, AFileReplacedWhileStopped) {
  for (bool fromTop : {false, true}) {
    SCOPED_TRACE(fromTop ? "TailRestartFromTop" : "TailRestart");
    std::string table = fromTop ? "TOP" : "END";
    std::string path = Path(table + ".log");
    std::string source =
        "//SOURCE FILE " + path + (fromTop ? " TAILRESTARTFROMTOP" : " TAILRESTART");
    Append(path, Numbered(0, 100));
    ASSERT_EQ(Load(table, source), 0);
    ASSERT_TRUE(Online(table));
    ASSERT_TRUE(Recorded(path, 1000));
    Stop();
    fs::remove(path);
    Append(path, "new 1\nnew 2\n");  // smaller than the file recorded
    Start(table, source);
    if (fromTop) {
      EXPECT_EQ(RowsUpTo(table, "new 2"), (std::vector<std::string>{"new 1", "new 2"}));
    } else {
      ASSERT_TRUE(Recorded(path, 12)) << "the decision records the new file";
      Append(path, "new 3\n");
      EXPECT_EQ(RowsUpTo(table, "new 3"), (std::vector<std::string>{"new 3"}))
          << "monitoring goes on from the new file's end";
    }
    Stop();
    ASSERT_EQ(QAVP_StartCommonProvider(&handle_, QAVP_DP_FILE), 0);
    ASSERT_EQ(QAVP_RegisterStatusCallback(handle_, OnStatus), 0);
    ASSERT_EQ(QAVP_RegisterDataCallback(handle_, OnData), 0);
  }
}

// A sparse file of 3 GiB grows by 100 bytes while no agent runs: the restart record's size
// is a 64-bit number and the catch-up starts at the right offset.
TEST_F(FileRestartTest, ASparseFileOverFourGigabytesOfOffsets) {
  std::string path = Path("sparse.log");
  constexpr int64_t kSize = 3LL << 30;
  std::optional<std::string> made =
      qtest::RunProgram({"truncate", "-s", std::to_string(kSize), path}, "", 30);
  ASSERT_TRUE(made.has_value()) << "truncate is missing or failed";
  std::string source = "//SOURCE FILE " + path + " TAILRESTART";
  ASSERT_EQ(Load("SPARSE", source), 0);
  ASSERT_TRUE(Online("SPARSE"));
  ASSERT_TRUE(Recorded(path, kSize));
  Stop();
  Append(path, Numbered(0, 10));
  Start("SPARSE", source);
  EXPECT_EQ(RowsUpTo("SPARSE", "line 0009"), LinesOf(Numbered(0, 10)));
  EXPECT_TRUE(Recorded(path, kSize + 100));
}

}  // namespace
