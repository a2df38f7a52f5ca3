// Rotations of a monitored file by logrotate: create, copytruncate, create with a header
// line that every new file repeats, and compress. The test writes numbered lines between
// rotations and lets the host catch up before each one (a line written just before a
// rename is out of reach of a reader that opens the file by name); every number must
// arrive exactly once.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_server_fixture.h"
#include "qfn/bss1.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"

namespace {

using namespace file_server_testing;
namespace fs = std::filesystem;

constexpr int kRotations = 5;
constexpr int kLines = 10000;

// One write of the whole batch, so the reader never sees half a line of it.
void AppendAtOnce(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}

struct Rotation {
  const char* name;
  const char* options;  // logrotate directives
  bool header;          // every file begins with the same first line
};

class FileRotationTest : public FileServerTest, public ::testing::WithParamInterface<Rotation> {};

TEST_P(FileRotationTest, EveryLineArrivesExactlyOnce) {
  const Rotation& rotation = GetParam();
  qtest::TraceCapture trace("ERROR");
  std::string path = Path("rotated.log");
  std::string conf = Path("rotate.conf");
  std::string state = Path("rotate.state");
  std::ofstream(conf) << path << " {\n  rotate 10\n  missingok\n  " << rotation.options << "\n}\n";
  AppendAtOnce(path, rotation.header ? "header\n" : "start\n");  // online needs a record
  ASSERT_EQ(Load("ROTATED", "//SOURCE FILE " + path), 0);
  ASSERT_TRUE(Online("ROTATED"));
  ASSERT_TRUE(PositionedAtTheEnd("ROTATED"));

  int next = 1;
  for (int round = 0; round <= kRotations; ++round) {
    std::string batch;
    int last = next + kLines / (kRotations + 1) - 1;
    if (round == kRotations) last = kLines;
    for (; next <= last; ++next) batch += "n " + std::to_string(next) + "\n";
    AppendAtOnce(path, batch);
    std::string wanted = "n " + std::to_string(last);
    ASSERT_TRUE(WaitFor([&](const Call& c) { return c.line == wanted; }, 30).has_value())
        << rotation.name << ": round " << round << " never reached " << wanted;
    if (round == kRotations) break;
    std::optional<std::string> rotated =
        qtest::RunProgram({"logrotate", "-s", state, "-f", conf}, "", 60);
    ASSERT_TRUE(rotated.has_value()) << "logrotate is missing or failed";
    if (rotation.header) AppendAtOnce(path, "header\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::map<int, int> seen;
  int headers = 0;
  for (const Call& c : Rows("ROTATED")) {
    if (c.line == "header")
      ++headers;
    else if (c.line.starts_with("n "))
      ++seen[std::stoi(c.line.substr(2))];
    else
      ADD_FAILURE() << "unexpected row <" << c.line << ">";
  }
  int missing = 0, repeated = 0;
  for (int i = 1; i <= kLines; ++i) {
    missing += seen[i] == 0;
    repeated += seen[i] > 1;
  }
  EXPECT_EQ(missing, 0) << rotation.name;
  EXPECT_EQ(repeated, 0) << rotation.name;
  if (rotation.header) EXPECT_EQ(headers, kRotations) << "each new file's header, once";
  // A sample that meets logrotate's rename before the new file is there finds the file
  // gone (its source offline until the new one is there) rather than re-created.
  EXPECT_TRUE(trace.Has("switched or re-creation detected") || trace.Has("no longer exists!"))
      << rotation.name << ": no rotation seen";
  if (std::string(rotation.options).find("compress") != std::string::npos)
    EXPECT_TRUE(fs::exists(path + ".1.gz"));
}

// A rotation whose rename the file server's sample meets before the new file is there:
// the file is gone and its source goes offline; the new file, which its writer fills
// before the server looks again, is read from its top, not from its end.
TEST_F(FileServerTest, AFileGoneAtItsSampleIsReadFromItsTopWhenItComesBack) {
  qtest::TraceCapture trace("ERROR");
  std::string path = Path("vanishing.log");
  AppendAtOnce(path, "old line\n");
  ASSERT_EQ(Load("VANISHING", "//SOURCE FILE " + path), 0);
  ASSERT_TRUE(Online("VANISHING"));
  ASSERT_TRUE(PositionedAtTheEnd("VANISHING"));
  IOEntry* io = IOEntryOf("VANISHING");
  ASSERT_NE(io, nullptr);
  // A change of the file that leaves it as it was (truncated to its own size) wakes the
  // server, which finds nothing new; its sample then waits for the lock while the file is
  // renamed away.
  BSS1_GetLock(&io->EntryLock);
  fs::resize_file(path, fs::file_size(path));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(rename(path.c_str(), (path + ".1").c_str()), 0);
  HoldStatus("VANISHING");
  BSS1_ReleaseLock(&io->EntryLock);
  // The server waits for the host to take the source offline; the new file fills meanwhile.
  ASSERT_TRUE(
      WaitFor([](const Call& c) { return c.table == "VANISHING" && c.status == 0; }).has_value())
      << "the source went offline";
  EXPECT_TRUE(trace.Has("no longer exists!"));
  AppendAtOnce(path, "new 1\nnew 2\n");
  ReleaseStatus();
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.line == "new 2"; }).has_value())
      << "the new file's lines";
  std::vector<std::string> lines;
  for (const Call& c : Rows("VANISHING")) lines.push_back(c.line);
  EXPECT_EQ(lines, (std::vector<std::string>{"new 1", "new 2"}));
}

// A create rotation: the file renamed away and a new empty one made in its place, whose
// writer's first lines come a moment later. The server sleeps through the rename and the
// creation and is woken by the first write: the source stays online (no offline, no second
// online, which would cost the link's pause after an online) and the new file is read from
// its top.
TEST_F(FileServerTest, ACreateRotationIsReadFromTheNewFilesFirstWriteWithoutGoingOffline) {
  qtest::TraceCapture trace("ERROR");
  std::string path = Path("created.log");
  AppendAtOnce(path, "old line\n");
  ASSERT_EQ(Load("CREATED", "//SOURCE FILE " + path), 0);
  ASSERT_TRUE(Online("CREATED"));
  ASSERT_TRUE(PositionedAtTheEnd("CREATED"));
  auto statuses = [] {
    std::lock_guard<std::mutex> hold(calls_lock);
    int n = 0;
    for (const Call& c : calls) n += c.table == "CREATED" && c.status >= 0;
    return n;
  };
  int before = statuses();
  ASSERT_EQ(rename(path.c_str(), (path + ".1").c_str()), 0);
  std::ofstream(path).close();
  // Time for a server woken by the rename or the creation to meet the missing or empty file.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  AppendAtOnce(path, "new 1\nnew 2\n");
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.line == "new 2"; }).has_value())
      << "the new file's lines";
  std::vector<std::string> lines;
  for (const Call& c : Rows("CREATED")) lines.push_back(c.line);
  EXPECT_EQ(lines, (std::vector<std::string>{"new 1", "new 2"}));
  EXPECT_EQ(statuses(), before) << "the source went offline or online again";
  EXPECT_FALSE(trace.Has("no longer exists!"));
  EXPECT_TRUE(trace.Has("switched or re-creation detected"));
}

INSTANTIATE_TEST_SUITE_P(Logrotate, FileRotationTest,
                         ::testing::Values(Rotation{"create", "create", false},
                                           Rotation{"copytruncate", "copytruncate", false},
                                           Rotation{"create with a repeated first line", "create",
                                                    true},
                                           Rotation{"compress", "create\n  compress", false}),
                         [](const ::testing::TestParamInfo<Rotation>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
