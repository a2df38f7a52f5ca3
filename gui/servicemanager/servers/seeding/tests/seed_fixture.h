// A seeding case on a tree of its own: a monitoring server directory with its descriptor
// and Environment key (the server fixture), seed files written into sqllib directories,
// the console tool double copied in as "qlbtool", its record read back, and a test clock.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../malvo/tests/malvo_fixture.h"
#include "svcseed/seed_tool.h"
#include "svcseed/seed_ui.h"

namespace svcseed_testing {

namespace fs = std::filesystem;

// One run the double recorded.
struct ToolRecord {
  std::vector<std::string> args;
  std::string cwd;
  std::map<std::string, std::string> env;
};

inline std::vector<ToolRecord> ReadRecords(const fs::path& path) {
  std::vector<ToolRecord> records;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "run") records.emplace_back();
    if (records.empty()) continue;
    if (line.rfind("arg ", 0) == 0) records.back().args.push_back(line.substr(4));
    if (line.rfind("cwd ", 0) == 0) records.back().cwd = line.substr(4);
    if (line.rfind("env ", 0) == 0) {
      const std::string entry = line.substr(4);
      records.back().env[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    }
  }
  return records;
}

// A clock whose sleeps pass a hundred times faster than they say (at most 300 ms of real
// time each, so that children can answer), so that a deadline of minutes passes in a second.
inline svcseed::SeedClock TestClock() {
  auto offset = std::make_shared<std::atomic<long long>>(0);
  const auto start = std::chrono::steady_clock::now();
  return {[offset, start] { return start + std::chrono::milliseconds(offset->load()); },
          [offset](std::chrono::milliseconds pause) {
            std::this_thread::sleep_for(std::min(pause, std::chrono::milliseconds(300)));
            offset->fetch_add(pause.count() * 100);
          }};
}

// What the seeding showed, in order.
class RecordingUi : public svcseed::SeedUi {
 public:
  void ShowMessage(const std::string& text, svcseed::SeedIcon) override {
    shown.push_back("message " + text);
  }
  bool AskYesNo(const std::string& text) override {
    shown.push_back("ask " + text);
    return answerYes;
  }
  bool SelectSupport(svcseed::SeedLists& lists, const svcseed::SeedDirectories&, unsigned,
                     const std::string& caption, int) override {
    shown.push_back("select" + caption);
    offered = lists;
    if (choose) choose(lists);
    return selectOk;
  }
  void ShowSummary(const std::string& summaryPath, const std::string& completion) override {
    shown.push_back("summary " + completion);
    this->summaryPath = summaryPath;
  }

  std::vector<std::string> shown;
  svcseed::SeedLists offered;
  std::function<void(svcseed::SeedLists&)> choose;
  bool selectOk = true;
  bool answerYes = true;
  std::string summaryPath;
};

class SeedCase : public svcmalvo_testing::MalvoCase {
 protected:
  void SetUp() override {
    MalvoCase::SetUp();
    const char* tool = std::getenv("QLBTOOL_DOUBLE");
    ASSERT_TRUE(tool != nullptr && fs::exists(tool)) << "QLBTOOL_DOUBLE names no tool double";
    tool_ = tool;
    record_ = root_ / "tool.record";
    setenv("QLBTOOL_DOUBLE_RECORD", record_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QLBTOOL_DOUBLE_RECORD");
    unsetenv("SVCPANEL_SEED_TOOL_TIMEOUT");
  }

  // Copies the double into directory as "qlbtool", its time set to the given second.
  void InstallTool(const fs::path& directory, time_t when = 1700000000) const {
    fs::create_directories(directory);
    fs::copy_file(tool_, directory / "qlbtool", fs::copy_options::overwrite_existing);
    SetTime(directory / "qlbtool", when);
  }
  static void SetTime(const fs::path& path, time_t when) {
    utimbuf times{when, when};
    utime(path.c_str(), &times);
  }
  // A seed file of directives below directory's sqllib.
  static void WriteSeed(const fs::path& directory, const std::string& name,
                        const std::string& directives, time_t when = 1700000000) {
    fs::create_directories(directory / "sqllib");
    std::ofstream(directory / "sqllib" / name) << directives;
    SetTime(directory / "sqllib" / name, when);
  }
  std::vector<ToolRecord> Records() const { return ReadRecords(record_); }
  static std::string Mode(const fs::path& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    char text[8];
    std::snprintf(text, sizeof text, "%03o", st.st_mode & 0777);
    return text;
  }

  fs::path tool_;
  fs::path record_;
};

}  // namespace svcseed_testing
