/*
 * Starts the built program as a child process inside a fixture tree and checks its exit status,
 * its two output streams and the file it leaves. The runs go through RunWithoutDisplay, which
 * takes the display variables out of the environment. The full listings are compared with the file
 * at QVRTIER_GOLDEN, so a change to GoldenTree() or to the listing's format has to be matched
 * there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "level_tree.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"

namespace {

namespace fs = std::filesystem;
using qvrtier_test::ReadFile;

// What one run gave. The status stays -1 when the program could not be started or the exchange
// with it failed, so such a run matches neither the 0 nor the 1 the tests expect.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The program in directory with no display in its environment: output mode must neither
// need one nor make a QApplication, which without one would end the program.
ProgramRun RunWithoutDisplay(const fs::path& directory, std::vector<std::string> arguments) {
  const fs::path errPath = qtest::TestCaseRoot() / "stderr.txt";
  // The shell gets the program as $0 and the error file as $1; shift drops the latter, so "$@"
  // holds just the program's arguments. exec puts the program in the shell's place, and the status
  // collected is then its own.
  std::vector<std::string> command = {"env",
                                      "-u",
                                      "DISPLAY",
                                      "-u",
                                      "WAYLAND_DISPLAY",
                                      "-u",
                                      "QT_QPA_PLATFORM",
                                      "/bin/sh",
                                      "-c",
                                      "err=$1; shift; exec \"$0\" \"$@\" 2>\"$err\"",
                                      QVRTIER_PROGRAM,
                                      errPath.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  qtest::ChildProcess child(command, {}, directory.string());
  ProgramRun run;
  if (!child.started() || !child.Exchange("", &run.out, 30)) return run;
  run.status = child.Finish(30);
  run.err = ReadFile(errPath);
  return run;
}

fs::path GoldenTreeDirectory() {
  const fs::path root = qtest::NamedDirectory("tree", true);
  qvrtier_test::WriteTree(root, qvrtier_test::GoldenTree());
  return root;
}

TEST(OutputModeTest, WritesTheByteExactListingWithoutADisplay) {
  const fs::path root = GoldenTreeDirectory();
  // The output file is made inside the tree being searched, but its name does not end in ".lvl",
  // so it does not list itself.
  const ProgramRun run = RunWithoutDisplay(root, {"-oout.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(root / "out.txt"), ReadFile(QVRTIER_GOLDEN));
}

TEST(OutputModeTest, TheParentFlagStartsOneDirectoryUp) {
  const fs::path root = GoldenTreeDirectory();
  // The flag moves only the start of the search, from agents up to the root. The output name is
  // still resolved against the working directory, so "../parent.txt" also lands in the root.
  const ProgramRun run = RunWithoutDisplay(root / "agents", {"-C", "-O../parent.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(root / "parent.txt"), ReadFile(QVRTIER_GOLDEN));
}

TEST(OutputModeTest, NoLevelFileGivesItsLineWithALineEnd) {
  const fs::path root = qtest::NamedDirectory("empty", true);
  const ProgramRun run = RunWithoutDisplay(root, {"-oout.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(root / "out.txt"), "No Level Files Found\n");
}

TEST(OutputModeTest, HelpPrintsItsTwoLinesAndTheProgramRunsOn) {
  const fs::path root = GoldenTreeDirectory();
  // "ignored" has no dash, so neither the check in main nor the parser objects to it.
  const ProgramRun run = RunWithoutDisplay(root, {"-?", "ignored", "-oout.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "  Options:  \n  -o  Output name for Vantor File\n");
  EXPECT_EQ(ReadFile(root / "out.txt"), ReadFile(QVRTIER_GOLDEN));
}

TEST(OutputModeTest, AnEmptyNameEndsAtOnceWritingNothing) {
  const fs::path root = GoldenTreeDirectory();
  // With no name to look for, the entries are counted before and after; a file created under
  // whatever name would change the count.
  const auto before = std::distance(fs::directory_iterator(root), fs::directory_iterator());
  const ProgramRun run = RunWithoutDisplay(root, {"-o"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), before);
}

TEST(OutputModeTest, AFileThatCannotBeCreatedEndsTheProgramWithItsError) {
  const fs::path root = GoldenTreeDirectory();
  // A FIFO at the name must not hold the program waiting for a reader.
  ASSERT_EQ(::mkfifo((root / "fifo.txt").c_str(), 0600), 0);
  // The first name lies in a directory that does not exist, the second exists but is not a regular
  // file.
  for (const std::string name : {"missing/out.txt", "fifo.txt"}) {
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = RunWithoutDisplay(root, {"-o" + name});
    EXPECT_EQ(run.status, 1) << name;
    // Searching back from position 0 matches only at the very start. The system's reason after the
    // last colon is left open.
    EXPECT_EQ(run.err.rfind("Unable to create output file: " + name + ": ", 0), 0u) << run.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << name;
  }
  // A directory missing from the output path must not be created along the way.
  EXPECT_FALSE(fs::exists(root / "missing"));
}

TEST(OutputModeTest, TheWindowWithoutADisplaySaysWhyAndFails) {
  const fs::path root = GoldenTreeDirectory();
  // Without -o, main goes on to the window, which cannot open here.
  const ProgramRun run = RunWithoutDisplay(root, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("needs a display"), std::string::npos) << run.err;
}

}  // namespace
