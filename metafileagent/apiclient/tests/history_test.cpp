// Command history files, each case in a directory of its own under the test root.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "api_double.h"
#include "qavclient/qavclient.h"

namespace {

namespace fs = std::filesystem;
using qavtest::Answer;
using qavtest::ApiDouble;

// Checks how a command's key is kept in a history file, looked up, cleared and shared between
// processes. The fixture makes a fresh directory, moves into it and expects a file named after the
// parent's process id, while an ApiDouble answers the requests. A handle's key cannot be read
// directly, so key_after_get loads it with a get, saves it under another id and reads it from the
// file. The last test builds its own parent and commands with nested in_child calls.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the library opens it.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("QUENDAL_TEST_ROOT");
    ASSERT_NE(root, nullptr);
    fs::create_directories(root);
    std::string pattern = std::string(root) + "/historyXXXXXX";
    // mkdtemp replaces the six X in place, so pattern holds the real name from here on.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory = pattern;
    fs::current_path(directory);
    ::setenv("QAVP_API_DPAPI_PORT", std::to_string(server.port()).c_str(), 1);
    // The calls run in the test process itself, so the parent is whatever started the test.
    history = directory / ("QAVPINIT_" + std::to_string(::getppid()));
  }
  void TearDown() override {
    // Leaves the directory first, so the process is not left standing in a removed one.
    fs::current_path("/");
    fs::remove_all(directory);
  }

  // The key a handle holds, made visible by saving it under a fresh id.
  std::string key_after_get(const char* application, const char* boot_time) {
    DP_API_Handle* handle = dp_AllocateHandle(nullptr);
    dp_GetCommandEnvironment(handle, application, boot_time);
    // The text is put back after the probe, so asking for a key leaves the file as it was.
    std::string before = read_file(history);
    dp_SaveCommandEnvironment(handle, "probe");
    std::string after = read_file(history);
    write_file(history, before);
    dp_FreeHandle(handle, nullptr);
    std::size_t at = after.find("probe#");
    // The mark is 6 characters long: in "probe#7\n" the newline is 7 past the start, and 7 - 6
    // gives the one character "7".
    return at == std::string::npos ? "0" : after.substr(at + 6, after.find('\n', at) - at - 6);
  }

  ApiDouble server;
  fs::path directory;
  fs::path history;
};

TEST_F(HistoryTest, AnIdMatchesOnlyWhenTheHashFollowsIt) {
  // The first line is the boot time, the rest are id#key. "app" must pass over "app1#5" and give
  // 7, "ap" matches nothing, no id takes the last line, and a boot time of 1234 against the stored
  // 0 gives no key.
  write_file(history, "0\napp1#5\napp#7\nother#9\n");
  const struct {
    const char* application;
    const char* boot_time;
    std::string key;
  } cases[] = {{"app", nullptr, "7"},   {"app1", nullptr, "5"}, {"ap", nullptr, "0"},
               {nullptr, nullptr, "9"}, {"app", "0", "7"},      {"app", "1234", "0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(key_after_get(c.application, c.boot_time), c.key)
        << (c.application ? c.application : "(none)") << " " << (c.boot_time ? c.boot_time : "");
  }
  EXPECT_EQ(read_file(history), "0\napp1#5\napp#7\nother#9\n") << "a get changes nothing";
}

TEST_F(HistoryTest, ClearLeavesTheOtherKeys) {
  write_file(history, "0\na#5\nb#7\nc#9\n");
  DP_API_Handle* handle = dp_AllocateHandle(nullptr);
  dp_GetCommandEnvironment(handle, "b", nullptr);
  dp_ClearCommandEnvironment(handle);
  EXPECT_EQ(read_file(history), "0\na#5\nc#9\n");
  dp_ClearCommandEnvironment(handle);
  EXPECT_EQ(read_file(history), "0\na#5\nc#9\n") << "nothing found: unchanged";
  for (const auto& entry : fs::directory_iterator(directory)) {
    // rfind from position 0 only matches at the start, so this tests the prefix of the name.
    EXPECT_EQ(entry.path().filename().string().rfind("QAVPTEMP", 0), std::string::npos)
        << "no temporary copy is left behind";
  }
  dp_FreeHandle(handle, nullptr);
}

TEST_F(HistoryTest, ASymbolicLinkIsNeverFollowed) {
  fs::path victim = directory / "victim";
  write_file(victim, "precious\n");
  fs::create_symlink(victim, history);
  server.script({{Answer::Kind::kReply, "0 1234", 1}});
  DP_API_Handle* handle = dp_AllocateHandle(nullptr);
  dp_GetCommandEnvironment(handle, "app", nullptr);
  int status = -1;
  // The request has to succeed first, so that the save below is tried on a handle that has been
  // used.
  ASSERT_EQ(dp_BeginSample(handle, &status), 1);
  dp_SaveCommandEnvironment(handle, "app");
  dp_ClearCommandEnvironment(handle);
  EXPECT_EQ(read_file(victim), "precious\n");
  EXPECT_TRUE(fs::is_symlink(history));
  dp_FreeHandle(handle, nullptr);
}

// Runs `body` in a child process and gives what it printed into the pipe.
template <typename Body>
std::string in_child(Body body) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    // The child leaves through _exit, so it runs neither the fixture's clean-up nor the remaining
    // tests.
    std::string said = body();
    (void)!::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  // The parent has just closed its own write end; otherwise the read loop would never see the end
  // of the pipe.
  std::string said;
  char chunk[256];
  ssize_t got;
  while ((got = ::read(out[0], chunk, sizeof chunk)) > 0) said.append(chunk, got);
  ::close(out[0]);
  int exit_status = 0;
  ::waitpid(child, &exit_status, 0);
  return said;
}

TEST_F(HistoryTest, TwoChildrenOfOneParentShareAKey) {
  server.set_fallback({Answer::Kind::kReply, "0 1234", 1});
  // A stand-in parent starts two command programs one after the other.
  std::string said = in_child([] {
    auto command = [] {
      DP_API_Handle* handle = dp_AllocateHandle(nullptr);
      dp_GetCommandEnvironment(handle, "app1", "1234");
      int status = -1;
      int ok = dp_BeginSample(handle, &status);
      dp_SaveCommandEnvironment(handle, "app1");
      dp_FreeHandle(handle, nullptr);
      return std::to_string(ok) + ";";
    };
    std::string both = in_child(command) + in_child(command);
    struct stat file {};
    // The commands are children of this process, so its own id is in the file name.
    std::string path = "QAVPINIT_" + std::to_string(::getpid());
    if (::stat(path.c_str(), &file) == 0) both += std::to_string(file.st_mode & 0777);
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return both + "|" + all.str();
  });
  std::vector<int> ports = server.request_ports();
  ASSERT_EQ(ports.size(), 2u) << said;
  EXPECT_EQ(ports[0], ports[1]) << "the second run binds the first run's port";
  // The key is the port in network byte order printed as a number: on a little-endian machine port
  // 40000 (0x9C40) becomes 0x409C, 16540.
  std::string key = std::to_string(htons(static_cast<std::uint16_t>(ports[0])));
  // 0600 prints as decimal 384, and a single app1 line shows that the second save added no
  // duplicate.
  EXPECT_EQ(said, "1;1;" + std::to_string(0600) + "|1234\napp1#" + key + "\n");
}

}  // namespace
