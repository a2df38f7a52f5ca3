// The trap configuration file: tables declared or built in, trap statements with their
// source, severity, status, category, description and enterprise name, lookups, and the
// files that load nothing.
#include "gnxhost_snmp_traps/trap_config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qtest/test_directory.h"
#include "trapcnfg/trap_config_reader.h"

namespace gnxhost {
namespace {

std::string WriteFile(const std::string& text) {
  static int n = 0;
  const std::string path = qtest::FreshDirectory("trapcnfg") + "/trapcnfg" + std::to_string(n++);
  std::ofstream(path) << text;
  return path;
}

const char kFile[] =
    "# a comment\n"
    "ACTION anything here\n"
    "CATEGORY 0 \"Threshold Events\"\n"
    "CATEGORY 1 \"Status Events\"\n"
    "SEVERITY 0 \"Cleared\"\nSEVERITY 1 \"Warning\"\nSEVERITY 2 \"Minor\"\nSEVERITY 3 "
    "\"Critical\"\n"
    "SEVERITY 4 \"Major\"\nSEVERITY 7 \"Beyond\"\n"
    "SOURCEID A \"Agent\"\nSOURCEID N \"Network\"\n"
    "STATUS 0 \"Unchanged\"\nSTATUS 1 \"Up\"\nSTATUS 2 \"Down\"\n"
    "snmpTraps {1.3.6.1.6.3.1.1.5}\n"
    "acme {1.3.6.1.4.1.99}\n"
    "linkDown {1.3.6.1.6.3.1.1.5} 2 0 N 3 2 \"Status Events\"\r\n"
    "SDESC\r\n"
    "Link down\n"
    "on port\n"
    "EDESC\n"
    "acmeAlarm {1.3.6.1.4.1.99} 6 17 A 7 9 \"Custom Events\"\n"
    "acmeQuiet {1.3.6.1.4.1.99} 6 18 Q 1 1 \"Threshold Events\"\n"
    "acmeDuplicate {1.3.6.1.4.1.99} 6 17 A 1 1 \"Threshold Events\"\n"
    "SDESC\n"
    "\n"
    "never read\n"
    "EDESC\n"
    "orphan {1.3.6.1.4.1.77} 6 1 A 1 1 \"Threshold Events\"\n";

class SnmpTrapConfig : public ::testing::Test {
 protected:
  void TearDown() override { releaseTrapConfigurationArrays(); }
};

TEST_F(SnmpTrapConfig, TrapStatementsTakeTheirTables) {
  loadTrapConfigurationFile(WriteFile(kFile).c_str());
  ASSERT_TRUE(trapConfigurationLoaded());
  struct Case {
    const char* oid;
    int32_t generic, specific;
    const char* name;
    const char* source;
    const char* severity;
    int32_t severityNumber;
    const char* status;
    const char* category;
    const char* description;
    const char* enterprise;
  };
  const Case cases[] = {
      {"1.3.6.1.6.3.1.1.5", 2, 0, "linkDown", "Network", "Critical", 3, "Down", "Status Events",
       "Link down on port ", "snmpTraps"},
      // Severity 7 is beyond the five declared (its statement was ignored), status 9
      // beyond the three; the category text is not in the table and is kept as given.
      {"1.3.6.1.4.1.99", 6, 17, "acmeAlarm", "Agent", "Not Defined", 0, "Not Defined",
       "Custom Events", "Description unavailable", "acme"},
      {"1.3.6.1.4.1.99", 6, 18, "acmeQuiet", "Not Defined", "Warning", 1, "Up", "Threshold Events",
       "Description unavailable", "acme"},
      {"1.3.6.1.4.1.77", 6, 1, "orphan", "Agent", "Warning", 1, "Up", "Threshold Events",
       "Description unavailable", "Not Defined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TrapSpec> spec = locateTrapSpec(c.oid, c.generic, c.specific);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->name, c.name);  // the first of two equal statements
    EXPECT_EQ(spec->source, c.source);
    EXPECT_EQ(spec->severity, c.severity);
    EXPECT_EQ(spec->severityNumber, c.severityNumber);
    EXPECT_EQ(spec->status, c.status);
    EXPECT_EQ(spec->category, c.category);
    EXPECT_EQ(spec->description, c.description);
    EXPECT_EQ(spec->enterpriseName, c.enterprise);
    // A second lookup (the remembered index) gives the same.
    EXPECT_EQ(locateTrapSpec(c.oid, c.generic, c.specific)->name, c.name);
  }
  EXPECT_FALSE(locateTrapSpec("1.3.6.1.6.3.1.1.5", 3, 0));
  EXPECT_FALSE(locateTrapSpec("1.3.6.1.6.3.1.1", 2, 0));  // OIDs compare exactly
  const auto block = trapConfigurationSnapshot();
  ASSERT_TRUE(block);
  EXPECT_EQ(block->traps.size(), 5u);
  EXPECT_EQ(block->severities.size(), 6u);  // six statements counted
  EXPECT_EQ(block->categories.size(), 2u);
}

TEST_F(SnmpTrapConfig, BuiltInTablesWhenTheFileDeclaresNone) {
  loadTrapConfigurationFile(WriteFile("ent {1.3.6.1.4.1.5}\n"
                                      "t {1.3.6.1.4.1.5} 6 1 X 4 4 \"Status Events\"\n"
                                      "SDESC\nA  trap\nEDESC\n")
                                .c_str());
  const auto block = trapConfigurationSnapshot();
  ASSERT_TRUE(block);
  EXPECT_EQ(block->categories.size(), 10u);
  EXPECT_EQ(block->categories[3], "Status Events");
  EXPECT_EQ(block->severities.size(), 6u);
  EXPECT_EQ(block->statuses.size(), 9u);
  EXPECT_EQ(block->sources.size(), 21u);
  const auto spec = locateTrapSpec("1.3.6.1.4.1.5", 6, 1);
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->category, "Status Events");
  EXPECT_EQ(spec->severity, "Critical");
  EXPECT_EQ(spec->status, "Down");
  EXPECT_EQ(spec->source, "Other");
  EXPECT_EQ(spec->description, "A  trap ");
}

TEST_F(SnmpTrapConfig, FilesThatLoadNothing) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"traps without enterprise", "t {1.3.6.1.4.1.5} 6 1 A 1 1 \"Status Events\"\n"},
      {"enterprise without traps", "ent {1.3.6.1.4.1.5}\n"},
      {"only comments", "# nothing\nACTION x\n"},
  };
  for (const Case& c : cases) {
    loadTrapConfigurationFile(WriteFile(c.text).c_str());
    EXPECT_FALSE(trapConfigurationLoaded()) << c.name;
  }
  loadTrapConfigurationFile(WriteFile(kFile).c_str());
  ASSERT_TRUE(trapConfigurationLoaded());
  // A failed load leaves no block, not the previous one.
  loadTrapConfigurationFile("/nonexistent/trapcnfg");
  EXPECT_FALSE(trapConfigurationLoaded());
  EXPECT_FALSE(locateTrapSpec("1.3.6.1.6.3.1.1.5", 2, 0));
}

TEST_F(SnmpTrapConfig, TheFileFromTheSettings) {
  unsetenv("XDP_SNMPEVENT_TRAPCNFG_FILE");
  unsetenv("AGENT_BIN_DIR");
  loadTrapConfigurationFile();
  EXPECT_FALSE(trapConfigurationLoaded());
  const std::string path = WriteFile(kFile);
  const std::string dir = path.substr(0, path.rfind('/'));
  std::ofstream(dir + "/trapcnfg") << kFile;
  setenv("AGENT_BIN_DIR", dir.c_str(), 1);
  loadTrapConfigurationFile();
  EXPECT_TRUE(trapConfigurationLoaded());
}

TEST_F(SnmpTrapConfig, RenamedKeywordsInBothPasses) {
  setenv("XDP_SNMPEVENT_TRAPCNFG_CATEGORY", "KATEGORIE", 1);
  loadTrapConfigurationFile(WriteFile("KATEGORIE 0 \"Eigene Ereignisse\"\n"
                                      "CATEGORY 1 \"ignored\"\n"
                                      "ent {1.3.6.1.4.1.5}\n"
                                      "t {1.3.6.1.4.1.5} 6 1 A 1 1 \"Eigene Ereignisse\"\n")
                                .c_str());
  const auto block = trapConfigurationSnapshot();
  ASSERT_TRUE(block);
  ASSERT_EQ(block->categories.size(), 1u);
  EXPECT_EQ(block->categories[0], "Eigene Ereignisse");
}

TEST(SnmpTrapConfigLines, LineEndsBecomeBlanksOrEnds) {
  struct Case {
    const char* line;
    char mode;
    const char* result;
  };
  const Case cases[] = {
      {"abc\r\n", 'B', "abc"},   {"a\rbcdef\n", 'B', "a bcdef"},
      {"abc\r\n", 'F', "abc\r"}, {"abc\r\n", 'R', "abc"},
      {"abc", 'B', "abc"},       {"\n", 'B', ""},
  };
  for (const Case& c : cases) {
    char line[32];
    std::strcpy(line, c.line);
    removeCRandLF(line, c.mode);
    EXPECT_STREQ(line, c.result) << c.mode;
  }
}

// A file of n enterprises and n traps, each trap of its own enterprise, with a description.
std::vector<std::string> LargeFile(size_t n) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < n; ++i)
    lines.push_back("ent" + std::to_string(i) + " {1.3.6.1.4.1." + std::to_string(i) + "}");
  for (size_t i = 0; i < n; ++i) {
    lines.push_back("trap" + std::to_string(i) + " {1.3.6.1.4.1." + std::to_string(i) +
                    "} 6 1 A 1 1 \"Status Events\"");
    lines.insert(lines.end(), {"SDESC", "A trap of the large file.", "EDESC"});
  }
  return lines;
}

// The fastest of three parses, in microseconds.
double ParseMicroseconds(const std::vector<std::string>& lines) {
  const trapcnfg::Keywords keywords{"CATEGORY", "SEVERITY", "SOURCEID", "STATUS"};
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const auto block = trapcnfg::ParseTrapConfiguration(lines, keywords, {}, "large");
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(block, nullptr);
    if (run == 0 || took.count() < best) best = took.count();
    if (block) {
      EXPECT_EQ(block->traps.back().enterpriseName, "ent" + std::to_string(lines.size() / 5 - 1));
    }
  }
  return best;
}

// Eight times the statements take about eight times as long, nowhere near the 64 times of
// a load that compares every trap with every enterprise.
TEST(SnmpTrapConfigLoad, GrowsLinearlyWithTheStatements) {
  const double small = ParseMicroseconds(LargeFile(3000));
  const double large = ParseMicroseconds(LargeFile(24000));
  EXPECT_LT(large / small, 24.0) << small << " us for 3000 + 3000 statements, " << large
                                 << " us for 24000 + 24000";
}

}  // namespace
}  // namespace gnxhost
