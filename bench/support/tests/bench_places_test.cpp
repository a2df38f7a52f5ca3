// Real benchmark programs run as make bench runs them (their folder as QUENDAL_TEST_ROOT,
// TMPDIR and working directory), in a mount namespace of their own where the folder is a
// tmpfs and every other place on the machine's disk is read-only: a program that writes
// anywhere else (the system's temporary folder, the checkout) fails there. With the folder
// too small (no room for bytes, or for entries), as on a full disk, each program fails
// with a row that says why, never by a crash or a sanitizer's report. Needs root (a mount
// namespace).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "qtest/case_directory.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++count;
  return count;
}

struct Outcome {
  std::string status;   // the program's exit status, or "" when it was not run
  std::string output;   // its standard output and error
  std::string summary;  // its rows of the summary
};

// Runs program in a namespace where only its folder (a tmpfs of those options, at /srv:
// a path as short as make bench's, for the socket and catalog names that hold few
// characters) and the case's directory of results can be written.
Outcome RunConfined(const std::string& program, const std::string& name,
                    const std::string& tmpfs_options) {
  const std::string out = qtest::NamedDirectory(name, true);
  const std::string root = "/srv";
  const std::string script =
      "set -e; mount --make-rprivate /; mount --bind " + out + " " + out + "; mount -t tmpfs -o " +
      tmpfs_options + " tmpfs " + root + "; mount -o remount,bind,ro /; set +e; cd " + root +
      " && QUENDAL_TEST_ROOT=" + root + " TMPDIR=" + root + " QUENDAL_BENCH_SUMMARY=" + out +
      "/summary.tsv " + program + " --benchmark_min_time=0.01 > " + out +
      "/output 2>&1; echo $? > " + out + "/status";
  std::ofstream(out + "/run.sh") << script << "\n";
  std::system(("unshare -m bash " + out + "/run.sh > " + out + "/unshare 2>&1").c_str());
  Outcome outcome;
  outcome.status = Read(out + "/status");
  if (!outcome.status.empty() && outcome.status.back() == '\n') outcome.status.pop_back();
  outcome.output = Read(out + "/output") + Read(out + "/unshare");
  outcome.summary = Read(out + "/summary.tsv");
  return outcome;
}

const char* const kPrograms[] = {BENCH_CALL_POINTS, BENCH_CATALOG_LOOKUP, BENCH_BULK_ROUNDTRIP,
                                 BENCH_MESSAGE_PIPES};

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(BenchPlaces, ProgramsWriteOnlyUnderTheirFolder) {
  ASSERT_EQ(geteuid(), 0u) << "needs root for a mount namespace";
  for (const std::string program : kPrograms) {
    const Outcome run = RunConfined(program, "places-" + NameOf(program), "size=512m");
    EXPECT_EQ(run.status, "0") << program << "\n" << run.output;
    EXPECT_EQ(Count(run.summary, "\tfailed\t"), 0u) << program << "\n" << run.summary;
    EXPECT_GT(Count(run.summary, NameOf(program) + "\t"), 0u) << program << "\n" << run.output;
  }
}

// The message pipes' set-up writes no bytes (a directory and a socket), so only a lack of
// entries stops it.
TEST(BenchPlaces, AFullDiskFailsTheProgramWithItsReason) {
  ASSERT_EQ(geteuid(), 0u) << "needs root for a mount namespace";
  const char* const kNoBytes = "size=4k";
  const char* const kNoEntries = "nr_inodes=2";
  const struct {
    const char* program;
    const char* disk;
  } cases[] = {
      {BENCH_CALL_POINTS, kNoBytes},     {BENCH_CALL_POINTS, kNoEntries},
      {BENCH_CATALOG_LOOKUP, kNoBytes},  {BENCH_CATALOG_LOOKUP, kNoEntries},
      {BENCH_BULK_ROUNDTRIP, kNoBytes},  {BENCH_BULK_ROUNDTRIP, kNoEntries},
      {BENCH_MESSAGE_PIPES, kNoEntries},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + ", " + c.disk);
    const Outcome run = RunConfined(c.program, "full-" + NameOf(c.program), c.disk);
    EXPECT_EQ(run.status, "1") << run.output;
    EXPECT_GT(Count(run.summary, "\tfailed\t"), 0u) << run.summary << run.output;
    EXPECT_EQ(run.output.find("Sanitizer"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
  }
}

}  // namespace
