// Where a script is found (the environment file's PATH, the scripts directory) and the wait
// for a script that is not there yet, in a test work directory.
#include "xdpudp/script_readiness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "qtest/trace_capture.h"
#include "script_fixture.h"
#include "xdpudp/file_identity.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/storage.h"

namespace xdpudp::testing {
namespace {

namespace fs = std::filesystem;

class ScriptReadinessTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    for (const char* setting : {"QAV_WORK_PATH=", "QAVP_SCRIPT_PATH=", "QAVP_DP_SCRIPT_EXIST_WAIT=",
                                "QAVP_SCAN_DELAY_CYCLES="})
      QAV0_PutEnv(setting);
    task_.pDPAB = anchor_->get();
    QAV0_InitializeMutex(&task_.TaskMutex);
    QAV0_InitializeCondVar(&task_.TaskCondition);
  }
  void TearDown() override {
    for (SourceEntry* source : sources_) source->pOwnTask = nullptr;
    qth::pthread_cond_destroy(&task_.TaskCondition);
    qth::pthread_mutex_destroy(&task_.TaskMutex);
    ScriptTest::TearDown();
  }
  std::string Dir(const std::string& name) {
    std::string path = directory_ + "/" + name;
    fs::create_directories(path);
    return path;
  }
  static char* StorageCopy(const std::string& text) {
    auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)));
    memcpy(copy, text.data(), text.size());
    return copy;
  }
  static void Touch(const std::string& path) { std::ofstream(path) << "#!/bin/sh\n"; }
  // A source of the script name, with an environment file of these lines when given.
  SourceEntry* Named(const std::string& name, const std::string& envLines = "") {
    std::string line = "//SOURCE SCRIPT " + name;
    if (!envLines.empty()) {
      std::string env = directory_ + "/probe" + std::to_string(sources_.size()) + ".env";
      std::ofstream(env) << envLines;
      line += " ENVFILE=" + env;
    }
    SourceEntry* source = Compile(line);
    if (source != nullptr) {
      source->pOwnTask = &task_;
      sources_.push_back(source);
    }
    return source;
  }

  ProcessEntry task_{};
  std::vector<SourceEntry*> sources_;
};

TEST_F(ScriptReadinessTest, PathWalkAndScriptsDirectory) {
  std::string a = Dir("A"), b = Dir("B"), here = Dir("here"), work = Dir("work"),
              scripts = Dir("scripts");
  Touch(b + "/check.cmd");
  Touch(here + "/check");
  Touch(scripts + "/check.bat");
  Touch(directory_ + "/evil");
  std::string found = fs::path(scripts + "/check.bat").lexically_normal().string();
  // The settings change after the metafile was compiled: what is found, is found here.
  struct Case {
    std::string name, env, workPath, scriptPath, expected;
  } cases[] = {
      // The suffix that was tried stays in the path.
      {"check", "PATH=" + a + ";" + b + "\n", "", "", b + "/check.cmd"},
      {"check", "PATH=" + a + ":" + b + "\n", "", "", b + "/check.cmd"},
      // Empty and "." entries never name the working directory.
      {"check", "PATH=;.;" + a + "\n", "", "", "check"},
      {"check", "", work, "", found},
      {"check", "PATH=" + a + "\n", work, "", found},
      {"check", "", work, "/opt/placed", "check"},  // QAVP_SCRIPT_PATH: no scripts directory
      {b + "/check.cmd", "PATH=" + a + "\n", work, "", b + "/check.cmd"},
  };
  ASSERT_EQ(chdir(here.c_str()), 0);
  for (const Case& c : cases) {
    QAV0_PutEnv("QAV_WORK_PATH=");
    QAV0_PutEnv("QAVP_SCRIPT_PATH=");
    SourceEntry* source = Named(c.name, c.env);
    ASSERT_NE(source, nullptr) << c.name;
    QAV0_PutEnv(("QAV_WORK_PATH=" + c.workPath).c_str());
    QAV0_PutEnv(("QAVP_SCRIPT_PATH=" + c.scriptPath).c_str());
    qtest::TraceCapture trace("ERROR");
    EXPECT_EQ(CheckPATHForScript(source->pIOEntry), 1);
    EXPECT_EQ(std::string(source->pSourceString), c.expected)
        << c.name << " " << c.env << " " << c.workPath;
    if (c.expected == b + "/check.cmd" && c.name == "check")
      EXPECT_TRUE(trace.Has("Found script <check> at location <" + b + "/check.cmd>"));
  }
  // A name that would lead out of the scripts directory is never looked for beside it.
  QAV0_PutEnv(("QAV_WORK_PATH=" + work).c_str());
  QAV0_PutEnv("QAVP_SCRIPT_PATH=");
  SourceEntry* outside = Named("placeholder");
  ASSERT_NE(outside, nullptr);
  QAV0_FreeStorage(&outside->pSourceString);
  outside->pSourceString = StorageCopy("../evil");
  EXPECT_EQ(CheckScriptsDirectory(anchor_->get(), outside, kScriptFile), 0);
  EXPECT_STREQ(outside->pSourceString, "../evil");
}

TEST_F(ScriptReadinessTest, BufferSizeFollowsTheRecordSets) {
  SourceEntry* source = Named(Script("sized.sh", "true"));
  ASSERT_NE(source, nullptr);
  int32_t record = QAVP_ComputeIObufferSize(source);
  auto* info = static_cast<RecordSetInfo*>(QAV0_GetStorage(sizeof(RecordSetInfo)));
  source->pOwnTable->RecordSetInfo = info;
  struct Case {
    int16_t count;
    int32_t size;
  } cases[] = {{0, record}, {1, record}, {4, (record - 80) * 4 + 80}, {1000, 100000}};
  for (const Case& c : cases) {
    info->RecordSetCount = c.count;
    EXPECT_EQ(WaitScriptReadyForMonitor(source->pIOEntry), 1);
    EXPECT_EQ(source->pIOEntry->DataBufferSize, c.size) << c.count;
  }
  EXPECT_NE(source->pIOEntry->pFirstBH, nullptr);
}

TEST_F(ScriptReadinessTest, MissingScriptWithoutWaiting) {
  QAV0_PutEnv("QAVP_DP_SCRIPT_EXIST_WAIT=n");
  SourceEntry* source = Named(directory_ + "/missing.sh");
  ASSERT_NE(source, nullptr);
  qtest::TraceCapture trace("ERROR");
  EXPECT_EQ(WaitScriptReadyForMonitor(source->pIOEntry), 0);
  EXPECT_TRUE(trace.Has("DO NOT wait for script availability per QAVP_DP_SCRIPT_EXIST_WAIT"));
  ASSERT_EQ(Messages(130).size(), 1u);
  EXPECT_EQ(Messages(130)[0].inserts[0], directory_ + "/missing.sh");
}

// A FIFO, a device or a directory at the script's path is no script: the check does not
// wait on it and reports it as invalid data.
TEST_F(ScriptReadinessTest, WhatIsNoRegularFileIsNoScript) {
  QAV0_PutEnv("QAVP_DP_SCRIPT_EXIST_WAIT=n");
  std::string fifo = directory_ + "/fifo.sh";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0700), 0);
  std::string dir = directory_ + "/dir.sh";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  size_t before = Messages(138).size();
  for (const std::string& path : {fifo, std::string("/dev/zero"), dir}) {
    SourceEntry* source = Named(path);
    ASSERT_NE(source, nullptr);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitScriptReadyForMonitor(source->pIOEntry), 0) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << path;
    EXPECT_EQ(Messages(138).size(), ++before) << path << ": invalid data";
  }
}

TEST_F(ScriptReadinessTest, MissingScriptIsWaitedForUntilItAppearsOrAStop) {
  QAV0_PutEnv("QAVP_SCAN_DELAY_CYCLES=1");
  std::string path = directory_ + "/later.sh";
  SourceEntry* source = Named(path);
  ASSERT_NE(source, nullptr);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Touch(path);
  });
  EXPECT_EQ(WaitScriptReadyForMonitor(source->pIOEntry), 1);
  writer.join();
  EXPECT_EQ(Messages(130).size(), 1u);  // the first attempt only

  QAV0_PutEnv("QAVP_SCAN_DELAY_CYCLES=30");
  SourceEntry* never = Named(directory_ + "/never.sh");
  ASSERT_NE(never, nullptr);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    qth::pthread_mutex_lock(&task_.TaskMutex);
    task_.ThreadControl = QAVP_SHUTDOWN_PROCESS;
    qth::pthread_cond_signal(&task_.TaskCondition);
    qth::pthread_mutex_unlock(&task_.TaskMutex);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitScriptReadyForMonitor(never->pIOEntry), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  stopper.join();
}

TEST_F(ScriptReadinessTest, AnOpenErrorOtherThanMissingIsNotRetried) {
  std::string loop = directory_ + "/loop.sh";
  fs::create_symlink(loop, loop);  // opening it fails with ELOOP
  SourceEntry* source = Named(loop);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(WaitScriptReadyForMonitor(source->pIOEntry), 0);
  ASSERT_EQ(Messages(132).size(), 1u);
  EXPECT_EQ(Messages(132)[0].inserts[1], std::to_string(ELOOP));
  EXPECT_EQ(Messages(130).size(), 0u);
}

}  // namespace
}  // namespace xdpudp::testing

namespace xdpudp::testing {
namespace {

TEST(ScriptManagementBlockTest, TimeoutLimitAndDebugSettings) {
  struct Case {
    const char* limit;
    const char* debug;
    int32_t max;
    bool note;
    int16_t scriptDebug;
  } cases[] = {
      {"", "", 0, false, 0},     {"2", "N", 2, false, 0},   {"0", "y", 0, true, 1},
      {"-3", "Yes", 0, true, 1}, {"12abc", "", 0, true, 0},
  };
  for (const Case& c : cases) {
    QAV0_PutEnv((std::string("QAVP_MAXSCRIPT_TIMEOUTS=") + c.limit).c_str());
    QAV0_PutEnv((std::string("QAVP_SCRIPT_DEBUG=") + c.debug).c_str());
    TestAnchor anchor(QAVP_DP_SCRP);
    qtest::TraceCapture trace("ERROR");
    ScriptManagementBlock* block = QAVP_InitializeScriptMB(anchor.get());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(QAVP_InitializeScriptMB(anchor.get()), block);  // one block per anchor
    EXPECT_EQ(block->MaxScriptTimeouts, c.max) << c.limit;
    EXPECT_EQ(block->ScriptDebug, c.scriptDebug) << c.debug;
    EXPECT_EQ(trace.Has(std::string("Note: Invalid value <") + c.limit +
                        "> specified for QAVP_MAXSCRIPT_TIMEOUTS"),
              c.note)
        << c.limit;
    EXPECT_EQ(trace.Has("Script DP component debug is active"), c.scriptDebug != 0);
    QAVP_ReleaseScriptMB(anchor.get(), block);
    EXPECT_EQ(anchor->ScriptManagementBlock, nullptr);
  }
  QAV0_PutEnv("QAVP_MAXSCRIPT_TIMEOUTS=");
  QAV0_PutEnv("QAVP_SCRIPT_DEBUG=");
}

}  // namespace
}  // namespace xdpudp::testing
