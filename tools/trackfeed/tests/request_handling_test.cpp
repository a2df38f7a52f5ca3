// trackfeed's request loop against the server double, with script doubles in the test's
// agent directory that record their argument vectors and write the cache files, and the
// product home in a test registry.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cpci_server_double.h"
#include "qfn/bss1.h"
#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "qtest/trace_capture.h"
#include "response_rows.h"
#include "trackfeed/vlx_client.h"

namespace {

using cpci_double::DataRequest;
using cpci_double::StartRequestInfo;
using trackfeed_test::ParseResponse;
using trackfeed_test::Response;
namespace fs = std::filesystem;

// Each script records its arguments, one per line, in RECORDS/<name>.<n>.
constexpr const char* kRecord =
    "#!/bin/sh\n"
    "n=$(ls \"$RECORDS\" | grep -c \"^$(basename $0)\\.\")\n"
    "printf '%s\\n' \"$@\" > \"$RECORDS/$(basename $0).$n\"\n";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TrackfeedRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::NamedDirectory("trackfeed_requests", true);
    scripts_ = dir_ + "/mudarn6/";
    records_ = dir_ + "/records";
    cache_ = dir_ + "/product/var/cache/global_monitor/";
    fs::create_directories(scripts_);
    fs::create_directories(records_);
    fs::create_directories(cache_);
    Script("get_one_epoch", "printf 'e1;e2\\n' > \"$CACHE/epochdp$1.log\"\n");
    Script("get_epoch",
           "printf 'a;b;c;d;e;f;g;h;i;j;k;1\\n' > \"$CACHE/epoch$1.log\"\n"
           "[ -f \"$RECORDS/status_one\" ] && exit 1\nexit 0\n");
    Script("list_one_pkt",
           "concat=$(cat \"$CACHE/pktref$1.log\")\n"
           "printf '%s;x\\n' \"$concat\" > \"$CACHE/pktref$1.log\"\n");
    Script("end_collector", "");
    setenv("QUENDAL_HOME", dir_.c_str(), 1);
    setenv("RECORDS", records_.c_str(), 1);
    setenv("CACHE", cache_.c_str(), 1);
    setenv("QUENDAL_REGISTRY_DB", (dir_ + "/registry.db").c_str(), 1);
    QREG_HKEY key = nullptr;
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\LUDRIN\\VAULTANE\\2.0", &key), 0);
    std::string home = dir_ + "/product";
    ASSERT_EQ(QREG_SetValue(key, "ProductHome", QREG_SZ, home.c_str(),
                            static_cast<uint32_t>(home.size() + 1)),
              0);
    QREG_CloseKey(key);
    ASSERT_TRUE(server_.ok());
    setenv("CP_PORT", std::to_string(server_.port()).c_str(), 1);
  }
  void TearDown() override {
    if (program_.valid()) {
      server_.send(cpci_double::Shutdown());
      program_.wait_for(std::chrono::seconds(10));
    }
  }

  void Script(const std::string& name, const std::string& body) {
    std::string path = scripts_ + name;
    std::ofstream(path) << kRecord << body;
    chmod(path.c_str(), 0700);
  }

  // Starts the program and takes its registration.
  void Start() {
    program_ = std::async(std::launch::async, [] {
      char name[] = "trackfeed";
      char* argv[] = {name, nullptr};
      return vlx_client::main(1, argv);
    });
    ASSERT_TRUE(server_.accept());
    ASSERT_NE(server_.readLine(), "");
  }

  Response Ask(const std::string& id, const std::string& group) {
    EXPECT_TRUE(server_.send(DataRequest(id, group)));
    return ParseResponse(server_.readLine(20000));
  }

  std::vector<std::string> Recorded(const std::string& name, int n = 0) {
    std::vector<std::string> lines;
    std::ifstream in(records_ + "/" + name + "." + std::to_string(n));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int Runs(const std::string& name) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(records_))
      n += entry.path().filename().string().rfind(name + ".", 0) == 0;
    return n;
  }
  bool CacheEmpty() { return fs::is_empty(cache_); }

  cpci_double::ServerDouble server_;
  std::future<int> program_;
  std::string dir_, scripts_, records_, cache_;
};

const std::string kFamuuid = "fam uuid; with blanks;and semicolons 0123456789";

TEST_F(TrackfeedRequests, EpochNeedsTheFilterOfAStartNotice) {
  Start();
  EXPECT_EQ(Ask("1", "Epoch").rc, "6") << "before any start notice";
  ASSERT_TRUE(server_.send(
      StartRequestInfo("Epoch", "5", {{"FAMUUID", kFamuuid}, {"REPUUID", "rep 1"}, {"X", "y"}})));
  Response rows = Ask("2", "Epoch");
  EXPECT_EQ(rows.rows,
            (std::vector<std::vector<std::string>>{{"e1", "", "", "", "", "", "", "", "e2"}}));
  EXPECT_EQ(Recorded("get_one_epoch"), (std::vector<std::string>{"2", kFamuuid, "rep 1"}))
      << "the values arrive as single arguments";
  ASSERT_TRUE(server_.send(StartRequestInfo("Epoch_All", "6", {{"FAMUUID", kFamuuid}})));
  EXPECT_EQ(Ask("3", "Epoch").rc, "6") << "an Epoch_All start resets FAMUUID";
  EXPECT_EQ(Runs("get_one_epoch"), 1);
  EXPECT_TRUE(CacheEmpty());
}

TEST_F(TrackfeedRequests, EpochAllRowsAndTheStatusOneRow) {
  Start();
  Response rows = Ask("4", "Epoch_All");
  EXPECT_EQ(rows.rows, (std::vector<std::vector<std::string>>{
                           {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "1"}}));
  std::ofstream(records_ + "/status_one") << "";
  Response status_one = Ask("5", "Epoch_All");
  EXPECT_EQ(
      status_one.rows,
      (std::vector<std::vector<std::string>>{{"", "", "", "", "", "", "", "", "", "", "", "2"}}));
  EXPECT_TRUE(CacheEmpty());
}

TEST_F(TrackfeedRequests, PacketReferencesGetTheirConcatValueThroughTheCacheFile) {
  Start();
  EXPECT_EQ(Ask("7", "Packet_References").rc, "6") << "no CONCAT yet";
  ASSERT_TRUE(server_.send(StartRequestInfo("Packet_References", "8", {{"CONCAT", "c&1 2"}})));
  Response rows = Ask("9", "Packet_References");
  EXPECT_EQ(rows.rows, (std::vector<std::vector<std::string>>{
                           {"c&1 2", "", "", "", "", "", "", "", "", "", "", "x", "1"}}));
  EXPECT_TRUE(CacheEmpty());
}

TEST_F(TrackfeedRequests, OnlyDecimalIdsNameFiles) {
  Start();
  struct Case {
    std::string id;
    std::string rc;
  } cases[] = {{"1", ""}, {"../x", "5"}, {"12;x", "5"}, {"", "5"}, {"123456789012345678901", "5"}};
  for (const Case& c : cases) EXPECT_EQ(Ask(c.id, "Epoch_All").rc, c.rc) << "id " << c.id;
  EXPECT_EQ(Runs("get_epoch"), 1);
  EXPECT_FALSE(fs::exists(dir_ + "/product/var/cache/x"));
  EXPECT_TRUE(CacheEmpty());
}

TEST_F(TrackfeedRequests, AScriptPastItsDeadlineLosesItsWholeProcessGroup) {
  ASSERT_EQ(std::system("command -v pgrep > /dev/null"), 0)
      << "pgrep (Debian package procps) is missing";
  BSS1_PutEnv("TRACKFEED_SCRIPT_TIMEOUT=2");
  Script("get_one_epoch", "echo $$ > \"$RECORDS/pid\"\nsleep 60 &\nsleep 60\n");
  Start();
  ASSERT_TRUE(server_.send(StartRequestInfo("Epoch", "5", {{"FAMUUID", kFamuuid}})));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Ask("11", "Epoch").rc, "3");
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 8.0);
  std::string pid = ReadAll(records_ + "/pid");
  ASSERT_FALSE(pid.empty());
  pid.pop_back();
  std::string command = "pgrep -g " + pid + " > /dev/null";
  EXPECT_NE(std::system(command.c_str()), 0) << "something of group " << pid << " still runs";
}

TEST_F(TrackfeedRequests, AChildHoldingTheScriptsOutputOpenIsNotWaitedFor) {
  Script("get_epoch",
         "sleep 30 &\necho $! > \"$RECORDS/holder\"\n"
         "i=0; while [ $i -lt 2000 ]; do echo \"output line $i\"; i=$((i+1)); done\n"
         "printf 'a;b\\n' > \"$CACHE/epoch$1.log\"\n");
  Start();
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Ask("1", "Epoch_All").rows.size(), 1u);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 10.0);
  std::string holder = ReadAll(records_ + "/holder");
  if (!holder.empty()) kill(std::stoi(holder), SIGKILL);
}

TEST_F(TrackfeedRequests, AMissingOrNotExecutableScriptIsAFailedStart) {
  fs::remove(scripts_ + "get_one_epoch");
  chmod((scripts_ + "list_one_pkt").c_str(), 0600);
  qtest::TraceCapture trace("ERROR");
  Start();
  ASSERT_TRUE(server_.send(StartRequestInfo("Epoch", "5", {{"FAMUUID", kFamuuid}})));
  EXPECT_EQ(Ask("1", "Epoch").rc, "3");
  ASSERT_TRUE(server_.send(StartRequestInfo("Packet_References", "6", {{"CONCAT", "c"}})));
  EXPECT_EQ(Ask("2", "Packet_References").rc, "4");
  EXPECT_TRUE(trace.Has("get_one_epoch is not an executable file"));
  EXPECT_TRUE(trace.Has("list_one_pkt is not an executable file"));
  EXPECT_TRUE(CacheEmpty());
}

TEST_F(TrackfeedRequests, AConcatFileIsMadeOwnerOnlyAndAPlantedLinkIsNotFollowed) {
  Start();
  std::string target = dir_ + "/target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, cache_ + "pktref3.log");
  ASSERT_TRUE(server_.send(StartRequestInfo("Packet_References", "6", {{"CONCAT", "c"}})));
  EXPECT_EQ(Ask("3", "Packet_References").rc, "4");
  EXPECT_EQ(ReadAll(target), "keep");
  EXPECT_EQ(Runs("list_one_pkt"), 0);
  Script("list_one_pkt",
         "stat -c %a \"$CACHE/pktref$1.log\" > \"$RECORDS/mode\"\n"
         "printf 'a;b\\n' > \"$CACHE/pktref$1.log\"\n");
  EXPECT_EQ(Ask("4", "Packet_References").rc, "");
  EXPECT_EQ(ReadAll(records_ + "/mode"), "600\n");
}

TEST_F(TrackfeedRequests, ShutdownRunsTheEndScriptAndEndsWithZero) {
  Start();
  ASSERT_TRUE(server_.send(cpci_double::Shutdown()));
  ASSERT_EQ(program_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(program_.get(), 0);
  EXPECT_EQ(Runs("end_collector"), 1);
}

TEST_F(TrackfeedRequests, WithoutQuendalHomeTheProgramClosesAtOnce) {
  unsetenv("QUENDAL_HOME");
  qtest::TraceCapture trace("ALL");
  Start();
  ASSERT_EQ(program_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // A start that cannot serve is a failure, and its status says so (its reason is on stderr).
  EXPECT_EQ(program_.get(), 1);
  EXPECT_EQ(server_.readLine(2000), "") << "the connection is closed";
  EXPECT_TRUE(trace.Has("QUENDAL_HOME must be defined on WINDOWS."));
  EXPECT_TRUE(trace.Has("Shutting down Custom Data Provider"));
  EXPECT_TRUE(trace.Has("Out of the loop!"));
  EXPECT_EQ(Runs("end_collector"), 0);
}

}  // namespace
