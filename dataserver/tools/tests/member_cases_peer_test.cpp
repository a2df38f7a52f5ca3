// The member language as a table of cases: each directory of tests/fixtures/qlbtool/cases
// holds a member library (SQLLIB/), the driver's arguments (args, one a line), the
// output expected (expected: the library's directory written @LIB@, addresses @PTR@ and
// local times @TIME@), and where it is not 0 the exit status (status) and settings (env).
// Every case runs the real qlbtool against the double entered in the brokers as *HUB.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "driver_peers.h"

namespace {

using qlbtool_test::DriverPeers;
using qlbtool_test::ReadFile;

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string Normalised(std::string output, const std::string& library) {
  for (size_t at; (at = output.find(library)) != std::string::npos;)
    output.replace(at, library.size(), "@LIB@");
  output = std::regex_replace(output, std::regex("0x[0-9a-f]{6,16}"), "@PTR@");
  output = std::regex_replace(
      output, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}"), "@TIME@");
  return output;
}

TEST(MemberCases, EachCaseOfTheTablePrintsWhatItsFileSays) {
  DriverPeers peers("le");
  ASSERT_TRUE(peers.ready()) << peers.why();
  std::vector<std::filesystem::path> cases;
  for (const auto& entry : std::filesystem::directory_iterator(QLBTOOL_CASES))
    if (entry.is_directory()) cases.push_back(entry.path());
  std::sort(cases.begin(), cases.end());
  ASSERT_FALSE(cases.empty()) << "no cases in " << QLBTOOL_CASES;
  const std::string written = qtest::FreshDirectory("actual");
  for (const auto& dir : cases) {
    SCOPED_TRACE(dir.filename().string());
    const std::string library = (dir / "SQLLIB").string();
    const std::vector<std::string> args = Lines((dir / "args").string());
    const std::vector<std::string> env = std::filesystem::exists(dir / "env")
                                             ? Lines((dir / "env").string())
                                             : std::vector<std::string>{};
    const int status = std::filesystem::exists(dir / "status")
                           ? std::stoi(ReadFile((dir / "status").string()))
                           : 0;
    const qlbtool_test::Run run = peers.RunDriver(args, library, env);
    const std::string output = Normalised(run.output, library);
    const std::string expected = ReadFile((dir / "expected").string());
    EXPECT_EQ(status, run.status);
    EXPECT_EQ(expected, output);
    if (expected != output) {
      std::ofstream actual(written + "/" + dir.filename().string());
      actual << output;
    }
  }
}

}  // namespace
