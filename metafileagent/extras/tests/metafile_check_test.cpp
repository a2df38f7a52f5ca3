// The metafile check program as a user runs it: no set-up but the metafile, its records
// echoed by number, the report printed, and an exit code that tells good from broken.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/test_directory.h"

namespace {

struct CheckRun {
  int code = -1;
  std::string output;  // standard output and error together
};

class MetafileCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::FreshDirectory("metafile_check");
    ASSERT_FALSE(dir_.empty());
    tmp_ = dir_ + "/tmp";
    ASSERT_EQ(mkdir(tmp_.c_str(), 0700), 0);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
  }
  // Runs the program in the test's folder, with a private temporary folder, without the
  // message bundle's setting (the program finds the bundle beside itself).
  CheckRun Check(const std::vector<std::string>& arguments,
                 std::vector<std::string> environment = {}) {
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", QAVMDL_CHECK};
    command.insert(command.end(), arguments.begin(), arguments.end());
    environment.push_back("TMPDIR=" + tmp_);
    environment.push_back("QAVP_RB_PATH=");
    qtest::ChildProcess child(command, environment, dir_);
    CheckRun run;
    if (!child.started()) return run;
    child.Exchange("", &run.output, 60);
    run.code = child.Finish(60);
    return run;
  }
  bool TemporaryFolderIsEmpty() const {
    return std::filesystem::is_empty(std::filesystem::path(tmp_));
  }
  std::string dir_;
  std::string tmp_;
};

const char kGood[] =
    "//APPL SMALL\n//NAME Lines P 60\n//SOURCE FILE /var/log/a.log\n"
    "//ATTRIBUTES\nLine D 64\nLevel G 100 +FILTER={NUMBER>(0,2)}\n";

TEST_F(MetafileCheck, AGoodMetafileInTheCurrentFolderPrintsItsRecordsAndReport) {
  Write("good.mdl", kGood);
  for (const std::string& name : {std::string("good.mdl"), dir_ + "/good.mdl"}) {
    SCOPED_TRACE(name);
    CheckRun run = Check({name});
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("QAVPV026I 0001 -> //APPL SMALL"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("QAVPV026I 0006 -> Level G 100"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("QAVPV000I"), std::string::npos) << run.output;
    // The report itself follows, as the engine wrote it beside the metafile.
    EXPECT_NE(run.output.find("Attribute Group: Lines"), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/good.rpt"));
    EXPECT_TRUE(TemporaryFolderIsEmpty()) << "the private folder is removed at the end";
  }
}

TEST_F(MetafileCheck, ABrokenMetafileShowsTheErrorsOfItsRecordsAndExitsNonZero) {
  struct Case {
    const char* what;
    const char* text;
    const char* message;  // the error the record gets
  } cases[] = {
      {"a typo in a statement word",
       "//APPL SMALL\n//NAME Lines P 60\n//SOURCE FILE /var/log/a.log\n//ATTRIBUTS\nLine D 64\n",
       "QAVPV005E"},
      {"a filter without its closing brace",
       "//APPL SMALL\n//NAME Lines P 60\n//SOURCE FILE /var/log/a.log\n//ATTRIBUTES\n"
       "Line D 64\nLevel G 100 +FILTER={NUMBER>(0,2)\n",
       "QAVPV067E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("broken.mdl", c.text);
    CheckRun run = Check({"broken.mdl"});
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_NE(run.output.find("QAVPV026I 0004 -> //ATTRIBUT"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("broken.mdl has"), std::string::npos) << run.output;
    EXPECT_TRUE(TemporaryFolderIsEmpty());
  }
}

TEST_F(MetafileCheck, WhatCannotBeCheckedSaysWhy) {
  Write("good.mdl", kGood);
  ASSERT_EQ(mkfifo((dir_ + "/fifo.mdl").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int code;
    const char* said;
  } cases[] = {
      {{}, {}, 2, "usage:"},
      {{"missing.mdl"}, {}, 2, "cannot read missing.mdl"},
      // A FIFO would hold the compiler in its first read.
      {{"fifo.mdl"}, {}, 2, "not a regular file"},
      // An installation's product profile that is not there: the engine cannot start,
      // and what it traced says why.
      {{"good.mdl"}, {"QAV_PRODSPEC_PATH=" + dir_ + "/noprofile/"}, 3, "QAVPSF open failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    auto start = std::chrono::steady_clock::now();
    CheckRun run = Check(c.arguments, c.environment);
    EXPECT_EQ(run.code, c.code) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(TemporaryFolderIsEmpty());
  }
}

}  // namespace
