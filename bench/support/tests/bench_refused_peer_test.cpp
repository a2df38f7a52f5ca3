// make bench with a real benchmark program: the CIM enumeration pair run by scripts/bench.sh
// against its CIM server double, once answering and once refusing every request (401).
// Answering, both ratios of the pair (with and without the process-wide CIM lock) are rows
// of the summary and the run passes; refused, every one of those rows is marked failed and
// the run fails naming the program. Either way the program's scratch files are gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

TEST(BenchRefusedPeer, ARefusingPeerFailsTheRunNamingTheProgram) {
  const struct {
    const char* mode;  // the double's, "" for the program's own
    bool passes;
  } cases[] = {{"", true}, {"deny", false}};
  const std::string pair =
      "| bench_cim_enumerate | enumerations per second: CIM-XML exchange / "
      "wbemcli ei";
  int n = 0;
  for (const auto& c : cases) {
    std::string tree = qtest::NamedDirectory("bench_refused_peer" + std::to_string(n++), true);
    ASSERT_EQ(system(("mkdir -p " + tree + "/bin && ln -s " BENCH_CIM_ENUMERATE " " + tree +
                      "/bin/bench_cim_enumerate")
                         .c_str()),
              0);
    // The program's files go to a scratch directory under TMPDIR that the script removes.
    const std::string tmp = tree + "/tmp";
    ASSERT_EQ(system(("mkdir -p " + tmp).c_str()), 0);
    std::string run = "TMPDIR=" + tmp + " CIM_DOUBLE_MODE=" + c.mode +
                      " BENCH_ARGS=--benchmark_min_time=0.01 bash " BENCH_SCRIPT " " + tree +
                      " > " + tree + "/out 2>&1";
    int status = system(run.c_str());
    std::string out = Read(tree + "/out");
    std::string summary = Read(tree + "/summary.md");
    EXPECT_EQ(status == 0, c.passes) << c.mode << out;
    EXPECT_EQ(out.find("Failed: bench_cim_enumerate") != std::string::npos, !c.passes)
        << c.mode << out;
    // One and four threads, unpinned and pinned, without and with the lock.
    EXPECT_EQ(Count(summary, pair + " | BM_CimEnumerate/"), 2u) << c.mode << summary;
    EXPECT_EQ(Count(summary, pair + " (pinned) | BM_CimEnumerate/"), 2u) << c.mode << summary;
    EXPECT_EQ(Count(summary, " (one exchange at a time)"), 4u) << c.mode << summary;
    EXPECT_EQ(Count(summary, "**failed**"), c.passes ? 0u : 8u) << c.mode << summary;
    for (const auto& entry : std::filesystem::directory_iterator(tmp))
      EXPECT_EQ(entry.path().filename().string().rfind("quendal-bench.", 0), std::string::npos)
          << c.mode << " left " << entry.path();
  }
}

}  // namespace
