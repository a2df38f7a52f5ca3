// The console service of the older build end to end: a stand-alone FILE provider against
// the collector double on loopback, its console port under a free QAVP_DPCONSOLE_PORT,
// commands sent by socat and by a python3 client as an operator's tools send them, and
// the start-up configuration file before and after compared with the texts expected.
// Each test is a program of its own (the program-start flag and the settings are
// process-wide).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/anchor.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"

namespace {

using Clock = std::chrono::steady_clock;
using Texts = std::vector<std::string>;

template <typename Predicate>
bool Within(int ms, Predicate done) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A FILE metafile over the log given, with attributes enough that its SHOW text is long.
std::string Metafile(const std::string& application, const std::string& table,
                     const std::string& log, int attributes) {
  std::string text = "//APPL " + application + "\n//NAME " + table + " S 300\n//SOURCE FILE " +
                     log + "\n//ATTRIBUTES ';'\n";
  for (int i = 0; i < attributes; ++i)
    text += "Field_" + std::to_string(i) +
            (i % 3 == 0   ? " D 32\n"
             : i % 3 == 1 ? " C 999\n"
                          : " G 100\n");
  return text;
}

Texts Split(const std::string& replies) {
  Texts parts;
  size_t at = 0;
  if (replies.empty()) return parts;
  for (;;) {
    size_t end = replies.find('\x1e', at);
    parts.push_back(replies.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return parts;
    at = end + 1;
  }
}

class OlderConsole : public ::testing::Test {
 protected:
  // What the provider finds at its start, written before it starts.
  virtual void Prepare() {}

  void SetUp() override {
    ASSERT_TRUE(collector_.ok());
    root_ = qtest::NamedDirectory("console", true);
    work_ = root_ + "/work";
    meta_ = root_ + "/meta";
    blank_ = root_ + "/with blank";
    for (const std::string& dir : {work_, meta_, blank_}) ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    log_ = root_ + "/rows.log";
    Write(log_, "old line\n");
    config_ = work_ + "/QAVPCNFG";
    ASSERT_TRUE(
        xdpudp::testing::UseProductProfile(work_, "PRODUCT_CODE=vq\nENABLE_GLOBALIZATION=N\n"))
        << "the profile writer did not run";
    BSS1_PutEnv(("QAV_WORK_PATH=" + work_ + "/").c_str());
    BSS1_PutEnv(("QAVP_META_PATH=" + meta_).c_str());
    setenv("QAVP_META_PATH", meta_.c_str(), 1);
    provider_ = std::make_unique<xdpudp::testing::StandaloneProviderRun>(
        collector_.port(), xdpudp::testing::StandaloneOptions{});
    port_ = provider_->consolePort();
    Prepare();
    provider_->Start();
    ASSERT_TRUE(collector_.WaitForConnections(1, 10000));
    ASSERT_TRUE(Within(20000, [&] { return !Python("GETPORT", 1).empty(); }))
        << "the console answers";
  }
  void TearDown() override {
    if (provider_ != nullptr && !provider_->Stop(30000))
      ADD_FAILURE() << "the provider did not end";
  }

  // The replies of one command, from socat: its datagrams as they came, joined.
  std::string Socat(const std::string& command, int waitSeconds = 3) {
    std::optional<std::string> out =
        qtest::RunProgram({"socat", "-t", std::to_string(waitSeconds), "-",
                           "UDP4:127.0.0.1:" + std::to_string(port_)},
                          command, 60);
    EXPECT_TRUE(out.has_value()) << "socat did not run (Debian package socat)";
    Pace();
    return out.value_or("(socat missing)");
  }
  // The replies of one command, from the python3 client, one text each.
  Texts PythonReplies(const std::string& command, int waitSeconds = 3, bool show = false) {
    std::string client = std::string(EXTRAS_TESTS) + "/console_client.py";
    Texts argv = {"python3", client, std::to_string(port_), std::to_string(waitSeconds), command};
    if (show) argv.push_back("show");
    std::optional<std::string> out = qtest::RunProgram(argv, "", 120);
    EXPECT_TRUE(out.has_value()) << "python3 did not run";
    Pace();
    return Split(out.value_or(""));
  }
  std::string Python(const std::string& command, int waitSeconds = 3) {
    Texts replies = PythonReplies(command, waitSeconds);
    return replies.empty() ? "" : replies.back();
  }
  // The console takes a command at most every half second.
  void Pace() { std::this_thread::sleep_for(std::chrono::milliseconds(600)); }

  std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
  }
  int Applications() {
    DP_Anchor* anchor = QAVP_GetMainDPanchor(QAVP_DP_FILE);
    int count = 0;
    if (anchor == nullptr) return -1;
    BSS1_GetLock(&anchor->GlobalApplLock);
    for (ApplicationEntry* a = anchor->pFirstAE; a != nullptr; a = a->pNext)
      if (strcmp(a->ApplName, "ZJgent") != 0) ++count;
    BSS1_ReleaseLock(&anchor->GlobalApplLock);
    return count;
  }

  datacollector::StreamPeer collector_;
  std::string root_, work_, meta_, blank_, log_, config_;
  int port_ = 0;
  std::unique_ptr<xdpudp::testing::StandaloneProviderRun> provider_;
};

// The start-up configuration file names the metafile of the directory that the console
// then works with.
class OlderConsoleWithConfig : public OlderConsole {
 protected:
  void Prepare() override {
    Write(meta_ + "/rows.mdl", Metafile("APPROWS", "ROWS", log_, 2));
    Write(config_, "* console test\nrows.mdl\n");
  }
};

TEST_F(OlderConsoleWithConfig, CommandsFromSocatAndPythonAndTheConfigurationFile) {
  const std::string before = "* console test\nrows.mdl\n";
  EXPECT_EQ(Read(config_), before);
  EXPECT_EQ(Socat("GETPORT"), "0 2 " + std::to_string(port_));
  EXPECT_EQ(Socat("CHECK rows.mdl"), "4 ");
  EXPECT_EQ(Python("check ROWS.MDL"), "4 ") << "words and names in any case";
  EXPECT_EQ(Python("CHECK unknown.mdl"), "3 ");

  std::string imported = blank_ + "/b.mdl";
  Write(imported, Metafile("APPB", "TABB", log_, 2));
  EXPECT_EQ(Python("IMPORT '" + imported + "'"), "0 ");
  EXPECT_EQ(Read(config_), before + "'" + imported + "'\n") << "QAVPCNFG gains it, quoted";
  EXPECT_EQ(Python("LIST"), "0 " + Upper(meta_ + "/rows.mdl") + ";" + Upper(imported) + ";");
  EXPECT_EQ(Python("IMPORT '" + imported + "'"), "0 ") << "loaded already: nothing new";
  EXPECT_EQ(Read(config_), before + "'" + imported + "'\n");
  EXPECT_EQ(Python("DELETE '" + imported + "'"), "0 ");
  EXPECT_EQ(Read(config_), before) << "QAVPCNFG loses it";
  EXPECT_EQ(Python("CHECK '" + imported + "'"), "3 ");
  EXPECT_EQ(Python("REFRESH rows.mdl"), "0 ") << "whatever the previous command answered";

  const struct {
    const char* command;
    const char* reply;
  } fixed[] = {
      {"DELETE ZJgent", "21 "},
      {"REFRESH snmp-manager", "21 "},
      {"DELETE International", "21 "},
      {"REFRESH QAV", "21 "},
      {"DELETE qwb", "21 "},
      {"TRAPCNFG", "10 "},
      {"LOADCOMM", "10 "},
      {"LOADNAME", "10 "},
      {"LOADLIST nodes", "10 "},
      {"IMPORT", "3 "},
      {"IMPORT ", "3 "},
      {"SHOW", "3 "},
      {"ACCEPT", "3 "},
      {"DELETE nothing.mdl", "3 "},
      {"IMPORT missing.mdl", "8 "},
      {"SET x", "1 "},
      {"VALIDATE rows.mdl", "1 "},
      {"HELLO", "1 "},
  };
  for (const auto& c : fixed) EXPECT_EQ(Python(c.command), c.reply) << c.command;
  EXPECT_EQ(Applications(), 1) << "the reserved names changed nothing";
  EXPECT_EQ(Read(config_), before);

  // PING is for the API provider: the FILE provider does not answer, and takes the next
  // command at once.
  EXPECT_EQ(Python("PING", 2), "");
  EXPECT_EQ(Python("REFRESH rows.mdl"), "0 ");
  EXPECT_EQ(Applications(), 1);
  EXPECT_EQ(Read(config_), before) << "a refresh does not append";

  auto asked = Clock::now();
  EXPECT_EQ(Socat("SHUTDOWN"), "0 ");
  EXPECT_TRUE(Within(15000, [&] { return provider_->ended(); })) << "the provider ends";
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(16));
}

// Another local user's SHUTDOWN, IMPORT and DELETE are refused; its read-only commands are
// answered; the provider's own user's SHUTDOWN ends the provider.
TEST_F(OlderConsoleWithConfig, ChangingCommandsOfAnotherUserAreRefused) {
  ASSERT_EQ(geteuid(), 0u) << "the test runs socat as user nobody through setpriv: run as root";
  auto asNobody = [&](const std::string& command) {
    std::optional<std::string> out =
        qtest::RunProgram({"setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups",
                           "socat", "-t", "3", "-", "UDP4:127.0.0.1:" + std::to_string(port_)},
                          command, 60);
    EXPECT_TRUE(out.has_value()) << "setpriv or socat did not run";
    Pace();
    return out.value_or("(not run)");
  };
  EXPECT_EQ(asNobody("SHUTDOWN\n"), "1 ");
  EXPECT_EQ(asNobody("DELETE rows.mdl"), "1 ");
  EXPECT_EQ(asNobody("IMPORT '" + meta_ + "/rows.mdl'"), "1 ");
  EXPECT_EQ(asNobody("CHECK rows.mdl\n"), "4 ") << "a read-only command of any local user";
  EXPECT_FALSE(provider_->ended());
  EXPECT_EQ(Applications(), 1);
  EXPECT_EQ(Socat("SHUTDOWN\n"), "0 ");
  EXPECT_TRUE(Within(15000, [&] { return provider_->ended(); })) << "the owner's stop is taken";
}

TEST_F(OlderConsoleWithConfig, ShowOfALargeApplicationComesInSegments) {
  std::string big = meta_ + "/big.mdl";
  Write(big, Metafile("APPBIG", "BIGTABLE", log_, 100));
  EXPECT_EQ(Python("IMPORT big.mdl"), "0 ");
  Texts segments = PythonReplies("SHOW big.mdl", 5, true);
  ASSERT_GE(segments.size(), 3u) << ::testing::PrintToString(segments);
  EXPECT_EQ(segments.front().substr(0, 4), "0 1 ") << "reply code 0, show code 1";
  for (size_t i = 1; i + 1 < segments.size(); ++i)
    EXPECT_EQ(segments[i].substr(0, 2), "0 ") << "middle segment " << i;
  EXPECT_EQ(segments.back().substr(0, 2), "3 ") << "the last one";
  for (const std::string& segment : segments) EXPECT_LE(segment.size(), 1100u);
  // Put together again, the show codes of the segments set back to those of the text.
  std::string text = segments.front().substr(2);
  for (size_t i = 1; i < segments.size(); ++i) text += "@0" + segments[i].substr(1);
  std::string golden = Read(std::string(EXTRAS_TESTS) + "/console_show_big.txt");
  ASSERT_FALSE(golden.empty());
  size_t at = golden.find("<META>");
  ASSERT_NE(at, std::string::npos);
  golden.replace(at, 6, Upper(meta_));
  while (!golden.empty() && golden.back() == '\n') golden.pop_back();
  EXPECT_EQ(text, golden);
  EXPECT_EQ(Python("SHOW unknown.mdl"), "3 ");
  Texts small = PythonReplies("SHOW rows.mdl", 3, true);
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0],
            "0 2 0;" + Upper(meta_ + "/rows.mdl") +
                ";1;APPROWS;2;ROWS;Sample Data TTL=300;3;FILE;127.0.0.1;4;Field_0;Display Type "
                "Max Size 32;4;Field_1;Counter Type;");
}

// A command that arrives while an IMPORT runs is answered busy; the IMPORT's client hears
// "99" every 15 seconds until its own reply. The collector answers the registration late.
TEST_F(OlderConsoleWithConfig, ACommandDuringALongImportIsAnsweredBusy) {
  Write(meta_ + "/slow.mdl", Metafile("APPSLOW", "SLOW", log_, 2));
  collector_.ScriptFor(datacollector::kDpRegister, {datacollector::kNoAnswer});
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::seconds(22));
    collector_.Push(datacollector::Message({{17, {0, 0, 0, 0}}}));
  });
  Texts importReplies;
  std::thread importer([&] { importReplies = PythonReplies("IMPORT slow.mdl", 40); });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(Python("CHECK rows.mdl"), "7 3") << "busy with command 3, IMPORT";
  importer.join();
  late.join();
  ASSERT_GE(importReplies.size(), 2u) << ::testing::PrintToString(importReplies);
  EXPECT_EQ(importReplies.front(), "99 ");
  EXPECT_EQ(importReplies.back(), "0 ");
  EXPECT_EQ(Python("CHECK slow.mdl"), "4 ");
}

// An IMPORT that names a FIFO (another user's), a device or a directory is refused at
// once: the console is not held and takes the next command.
TEST_F(OlderConsoleWithConfig, AnImportOfWhatIsNoRegularFileIsRefusedAtOnce) {
  std::string fifo = meta_ + "/fifo.mdl";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(chown(fifo.c_str(), 65534, 65534), 0) << "run as root: the FIFO is user nobody's";
  ASSERT_EQ(mkdir((meta_ + "/dir.mdl").c_str(), 0700), 0);
  for (const char* name : {"fifo.mdl", "/dev/zero", "dir.mdl"}) {
    auto start = Clock::now();
    std::string reply = Python(std::string("IMPORT '") + name + "'", 5);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << name << ": answered at once";
    EXPECT_EQ(reply, "8 ") << name << ": not loaded";
  }
  EXPECT_EQ(Python("LIST"), "0 " + Upper(meta_ + "/rows.mdl") + ";") << "the console serves on";
  EXPECT_EQ(Applications(), 1);
}

// Nothing named in the file: nothing is loaded and no auto-load runs.
class OlderConsoleWithEmptyConfig : public OlderConsole {
 protected:
  void Prepare() override {
    Write(meta_ + "/a.mdl", Metafile("APPA", "TABA", log_, 1));
    Write(config_, "* nothing to load\n");
  }
};

TEST_F(OlderConsoleWithEmptyConfig, LoadsNothing) {
  EXPECT_EQ(Python("LIST"), "2 ");
  EXPECT_EQ(Applications(), 0);
}

// No file: the metafile directory is loaded, in name order.
class OlderConsoleWithoutConfig : public OlderConsole {
 protected:
  void Prepare() override {
    Write(meta_ + "/b.mdl", Metafile("APPB", "TABB", log_, 1));
    Write(meta_ + "/a.mdl", Metafile("APPA", "TABA", log_, 1));
  }
};

TEST_F(OlderConsoleWithoutConfig, AutoLoadsTheMetafileDirectoryInNameOrder) {
  EXPECT_EQ(Python("LIST"), "0 " + Upper(meta_ + "/a.mdl") + ";" + Upper(meta_ + "/b.mdl") + ";");
  // The first IMPORT creates the file, owner-only.
  Write(meta_ + "/c.mdl", Metafile("APPC", "TABC", log_, 1));
  EXPECT_EQ(Python("IMPORT c.mdl"), "0 ");
  EXPECT_EQ(Read(config_), "c.mdl\n");
  struct stat status {};
  ASSERT_EQ(stat(config_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

}  // namespace
