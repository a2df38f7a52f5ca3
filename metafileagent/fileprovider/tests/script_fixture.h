// Script sources compiled from metafiles on a SCRP provider's anchor, with real script
// files the test writes, and the provider-log messages the runs send (the runtime double).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "recording_runtime.h"
#include "test_anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/script_launch.h"
#include "xdpudp/script_management_block.h"
#include "xdpudp/script_output_rows.h"

namespace xdpudp::testing {

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QAV0_InitializeProductSpec(nullptr, 1);
    anchor_ = std::make_unique<TestAnchor>(QAVP_DP_SCRP);
    ASSERT_NE(QAVP_InitializeScriptMB(anchor_->get()), nullptr);
    directory_ = qtest::NamedDirectory("scripts", true);
  }
  void TearDown() override {
    if (anchor_ != nullptr) QAVP_ReleaseScriptMB(anchor_->get(), (*anchor_)->ScriptManagementBlock);
    anchor_.reset();
  }

  // An executable sh script in the case's directory.
  std::string Script(const std::string& name, const std::string& body) {
    std::string path = directory_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  // The first source of a one-table application whose //SOURCE line is given.
  SourceEntry* Compile(const std::string& sourceLine,
                       const std::string& tableLine = "//NAME T1 S 60") {
    std::string name = "SCR" + std::to_string(++applications_);
    std::string text = "&" + name + "\n//APPL " + name + "\n" + tableLine + "\n" + sourceLine +
                       "\n//ATTRIBUTES\nLINE D 200\n";
    ApplicationEntry* application =
        QAVP_ConstructApplDataModel(anchor_->get(), text.c_str(), -1, 0, nullptr, nullptr, 1);
    if (application == nullptr || application->pTE == nullptr) return nullptr;
    return application->pTE->pSE;
  }

  // The rows of the source's runs to deliver; the server's pace after every 10th row.
  static ScriptOutputTarget TargetOf(SourceEntry* source,
                                     std::function<ScriptRowResult(std::string_view)> deliver) {
    ScriptOutputTarget target;
    target.source = source;
    target.io = source->pIOEntry;
    target.script = source->ScriptMonitorEntry;
    target.deliver = std::move(deliver);
    return target;
  }

  // One launch; the rows it delivered.
  std::vector<std::string> Launch(SourceEntry* source, int* result = nullptr,
                                  ProcessEntry* task = nullptr) {
    std::vector<std::string> rows;
    ScriptOutputTarget target = TargetOf(source, [&rows](std::string_view row) {
      rows.emplace_back(row);
      return ScriptRowResult::kSent;
    });
    target.pace = [] {};  // the server's pacing is not what these runs test
    int rc = QAVP_LaunchScript(anchor_->get(), task, source, target);
    if (result != nullptr) *result = rc;
    return rows;
  }

  // The provider-log messages of a number.
  std::vector<LogMessage> Messages(int number) {
    std::vector<LogMessage> found;
    for (const LogMessage& m : runtime_.LogMessages())
      if (m.number == number) found.push_back(m);
    return found;
  }

  RecordingRuntime runtime_;
  std::unique_ptr<TestAnchor> anchor_;
  std::string directory_;
  int applications_ = 0;
};

}  // namespace xdpudp::testing
