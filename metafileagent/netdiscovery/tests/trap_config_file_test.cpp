// The SNMP provider's trap configuration file: the shared reader under this provider's
// rules, its default tables, reloads and look-ups.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery_fixture.h"
#include "qavsnmp/traps.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "trap_monitor.h"
#include "xdpudp/storage.h"

namespace {

using qavsnmp::testing::DiscoveryFixture;

class TrapConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::FreshDirectory("trapcnfg");
    ASSERT_FALSE(dir_.empty());
    path_ = dir_ + "/TRAPCNFG";
    QAV0_PutEnv(("QAVP_SNMP_TRAPCNFG_FILE=" + path_).c_str());
    QAV0_PutEnv(("QAV_WORK_PATH=" + dir_ + "/").c_str());
    fixture_ = std::make_unique<DiscoveryFixture>();
  }
  void TearDown() override { QAVS_ReleaseTrapConfigurationArrays(); }
  void Write(const std::string& text) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
  }
  trapcnfg::TrapSpec Load(const std::string& text, const char* oid, int generic, int specific) {
    Write(text);
    QAVS_LoadTrapConfigurationFile(nullptr);
    std::optional<trapcnfg::TrapSpec> spec = QAVS_LocateTrapSpec(oid, generic, specific);
    EXPECT_TRUE(spec.has_value()) << text;
    return spec.value_or(trapcnfg::TrapSpec{});
  }

  std::unique_ptr<DiscoveryFixture> fixture_;
  std::string dir_;
  std::string path_;
};

TEST_F(TrapConfigFileTest, OnlyAnEnterpriseAndATrapTakeTheDefaultTables) {
  trapcnfg::TrapSpec spec = Load(
      "acme {1.3.6.1.4.1.32473}\n"
      "acmeDown {1.3.6.1.4.1.32473} 6 3 R 4 4 \"Status Events\"\n"
      "SDESC\nEDESC\n"
      "acmeOdd {1.3.6.1.4.1.32473} 6 4 Q 9 12 \"No Such Events\"\n",
      "1.3.6.1.4.1.32473", 6, 3);
  EXPECT_EQ(spec.name, "acmeDown");
  EXPECT_EQ(spec.source, "Router");
  EXPECT_EQ(spec.severity, "Critical");
  EXPECT_EQ(spec.severityNumber, 4);
  EXPECT_EQ(spec.status, "Down");
  EXPECT_EQ(spec.category, "Status Events");
  EXPECT_EQ(spec.enterpriseName, "acme");
  EXPECT_EQ(spec.description, "Description unavailable");
  std::optional<trapcnfg::TrapConfigurationBlock> block = QAVS_TrapConfigurationSnapshot();
  ASSERT_TRUE(block);
  EXPECT_EQ(block->categories.size(), 10u);
  EXPECT_EQ(block->severities.size(), 6u);
  EXPECT_EQ(block->statuses.size(), 9u);
  ASSERT_EQ(block->sources.size(), 21u);
  EXPECT_EQ(block->sources.back(), (std::pair<std::string, std::string>{"?", "Unknown"}));
  std::optional<trapcnfg::TrapSpec> odd = QAVS_LocateTrapSpec("1.3.6.1.4.1.32473", 6, 4);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->source, "Not Defined");
  EXPECT_EQ(odd->severity, "Not Defined");
  EXPECT_EQ(odd->severityNumber, 0);
  EXPECT_EQ(odd->status, "Not Defined");
  EXPECT_EQ(odd->category, "No Such Events") << "the trap's own copy";
  EXPECT_EQ(fixture_->engine.LogMessages().back(), (std::pair<int, std::string>{102, path_}));
}

TEST_F(TrapConfigFileTest, DescriptionsByCase) {
  struct Case {
    const char* name;
    std::string block;  // the records after the trap statement
    std::string expected;
  };
  const std::string longLine(300, 'x');
  const Case cases[] = {
      {"two sentences on the first line", "SDESC\nLink went down. Check the cable.\nmore\nEDESC\n",
       "Link went down."},
      {"three short lines without a period", "SDESC\nalpha\nbeta \ngamma\nEDESC\n",
       "alpha beta gamma "},
      {"a period on the second line", "SDESC\nfirst\nsecond. third\nEDESC\n", "first second."},
      {"an empty line ends the text", "SDESC\nkept\n\nlost\nEDESC\n", "kept "},
      {"first line of 300 characters", "SDESC\n" + longLine + "\nEDESC\n", std::string(255, 'x')},
      {"lines past 255 characters",
       "SDESC\n" + std::string(200, 'a') + "\n" + std::string(100, 'b') + "\nEDESC\n",
       std::string(200, 'a') + " " + std::string(54, 'b')},
      {"SDESC then EDESC", "SDESC\nEDESC\n", "Description unavailable"},
      {"CR LF line ends", "SDESC\r\nwith returns\r\nEDESC\r\n", "with returns "},
      {"no description block", "", "Description unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trapcnfg::TrapSpec spec =
        Load("acme {1.3.6.1.4.1.32473}\nacmeTrap {1.3.6.1.4.1.32473} 6 1 A 1 1 \"Error Events\"\n" +
                 c.block,
             "1.3.6.1.4.1.32473", 6, 1);
    EXPECT_EQ(spec.description, c.expected);
  }
}

TEST_F(TrapConfigFileTest, ATrapRightAfterATrapIsPassedOverLookingForItsDescription) {
  qtest::TraceCapture trace;
  Write(
      "acme {1.3.6.1.4.1.32473}\n"
      "first {1.3.6.1.4.1.32473} 6 1 A 1 1 \"Error Events\"\n"
      "second {1.3.6.1.4.1.32473} 6 2 A 1 1 \"Error Events\"\n"
      "SDESC\nThe second's text.\nEDESC\n"
      "third {1.3.6.1.4.1.32473} 6 3 A 1 1 \"Error Events\"\n");
  QAVS_LoadTrapConfigurationFile(nullptr);
  std::optional<trapcnfg::TrapSpec> first = QAVS_LocateTrapSpec("1.3.6.1.4.1.32473", 6, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->description, "The second's text.");
  EXPECT_FALSE(QAVS_LocateTrapSpec("1.3.6.1.4.1.32473", 6, 2));
  EXPECT_TRUE(QAVS_LocateTrapSpec("1.3.6.1.4.1.32473", 6, 3));
  EXPECT_TRUE(
      trace.Has("*****WARNING: 1 trap(s) not loaded or skipped: TrapNumb 2 TotalTrapSpec 3"))
      << trace.Text();
}

TEST_F(TrapConfigFileTest, DeclaredTablesKeywordsAndLookups) {
  QAV0_PutEnv("QAVP_SNMP_TRAPCNFG_SEVERITY=LEVEL");
  Write(
      "# comment {not.an.enterprise}\n"
      "ACTION {1.2.3} 1 2\n"
      "CATEGORY 0 \"Mine\"\nCATEGORY 5 \"Out of range\"\n"
      "LEVEL 0 \"Low\"\nLEVEL 1 \"High\"\n"
      "SEVERITY 1 \"not a severity here\"\n"
      "SOURCEID K \"Kiosk\"\n"
      "STATUS 0 \"Fine\"\n"
      "\xEF\xBB\xBFignored-after-mark {1.2}\n"
      "acme {1.3.6.1.4.1.32473}\n"
      "other {1.3.6.1.4.1.32474}\n"
      "t1 {1.3.6.1.4.1.32473} 6 9 K 1 0 \"Mine\"\nSDESC\nEDESC\n"
      "t2 {1.3.6.1.4.1.32474} 6 9 K 1 0 \"Mine\"\nSDESC\nEDESC\n"
      "t3 {1.3.6.1.4.1.32475} 2 0\n");
  QAVS_LoadTrapConfigurationFile(nullptr);
  EXPECT_FALSE(QAVS_LocateTrapSpec("1.2.3", 1, 2)) << "an ACTION record defines nothing";
  std::optional<trapcnfg::TrapSpec> t1 = QAVS_LocateTrapSpec("1.3.6.1.4.1.32473", 6, 9);
  ASSERT_TRUE(t1);
  EXPECT_EQ(t1->name, "t1");
  EXPECT_EQ(t1->severity, "High");
  EXPECT_EQ(t1->source, "Kiosk");
  EXPECT_EQ(t1->status, "Fine");
  std::optional<trapcnfg::TrapSpec> t2 = QAVS_LocateTrapSpec("1.3.6.1.4.1.32474", 6, 9);
  ASSERT_TRUE(t2);
  EXPECT_EQ(t2->name, "t2");
  EXPECT_EQ(t2->enterpriseName, "other");
  EXPECT_EQ(QAVS_LocateTrapSpec("1.3.6.1.4.1.32473", 6, 9)->name, "t1") << "again, after t2";
  std::optional<trapcnfg::TrapSpec> t3 = QAVS_LocateTrapSpec("1.3.6.1.4.1.32475", 2, 0);
  ASSERT_TRUE(t3);
  EXPECT_EQ(t3->enterpriseName, "Not Defined");
  EXPECT_EQ(t3->severity, "Not Defined");
  EXPECT_FALSE(QAVS_LocateTrapSpec("1.3.6.1.4.1.32476", 6, 9)) << "another enterprise";
  EXPECT_FALSE(QAVS_LocateTrapSpec("1.3.6.1.4.1.32473", 6, 8));
  EXPECT_FALSE(QAVS_LocateTrapSpec("1.3.6.1.4.1.32473", 5, 9));
  std::optional<trapcnfg::TrapConfigurationBlock> block = QAVS_TrapConfigurationSnapshot();
  ASSERT_TRUE(block);
  EXPECT_EQ(block->categories, (std::vector<std::string>{"Mine", ""}))
      << "two counted, 5 out of range";
  EXPECT_EQ(block->severities, (std::vector<std::string>{"Low", "High"}));
}

TEST_F(TrapConfigFileTest, ReloadsThatFailAndFilesThatLoadNothing) {
  const std::string good = "acme {1.3.6.1.4.1.32473}\nt {1.3.6.1.4.1.32473} 6 1\n";
  Write(good);
  QAVS_LoadTrapConfigurationFile(nullptr);
  ASSERT_TRUE(QAVS_LocateTrapSpec("1.3.6.1.4.1.32473", 6, 1));
  std::remove(path_.c_str());
  qtest::TraceCapture trace;
  QAVS_LoadTrapConfigurationFile(nullptr);
  EXPECT_TRUE(QAVS_LocateTrapSpec("1.3.6.1.4.1.32473", 6, 1))
      << "a reload that fails keeps the tables";
  EXPECT_TRUE(trace.Has("***** SNMP Trap Configuration file " + path_ + " open failed"));
  EXPECT_EQ(fixture_->engine.LogMessages().back(), (std::pair<int, std::string>{117, path_}));
  for (const char* nothing : {"acme {1.3.6.1.4.1.32473}\n", "t {1.3.6.1.4.1.32473} 6 1\n", ""}) {
    Write(good);
    QAVS_LoadTrapConfigurationFile(nullptr);
    Write(nothing);
    QAVS_LoadTrapConfigurationFile(nullptr);
    EXPECT_FALSE(QAVS_TrapConfigurationSnapshot()) << nothing;
    EXPECT_EQ(fixture_->engine.LogMessages().back().first, 117);
  }
  // A UTF-16 signature ends the reading at once.
  Write(std::string("\xFF\xFE", 2) + good);
  QAVS_LoadTrapConfigurationFile(nullptr);
  EXPECT_FALSE(QAVS_TrapConfigurationSnapshot());
}

// The trap monitor's load writes its success against the provider's anchor; its failures,
// and every message of the console's reload (no entry), carry no anchor.
TEST_F(TrapConfigFileTest, OnlyTheMonitorsLoadLogsItsSuccessAgainstTheAnchor) {
  TrapManagementEntry* entry = QAVS_NewTrapManagementEntry(fixture_->block);
  ASSERT_NE(entry, nullptr);
  using Message = std::pair<int, std::string>;
  const std::string good = "acme {1.3.6.1.4.1.32473}\nt {1.3.6.1.4.1.32473} 6 1\n";
  const std::string noTrap = "acme {1.3.6.1.4.1.32473}\n";
  struct Case {
    const char* name;
    bool monitor;
    std::optional<std::string> file;  // none: no file
    int message;
    bool anchored;
  } cases[] = {
      {"the monitor's load", true, good, 102, true},
      {"the monitor's load of a missing file", true, std::nullopt, 117, false},
      {"the monitor's load of a file without traps", true, noTrap, 117, false},
      {"the console's reload", false, good, 102, false},
      {"the console's reload of a missing file", false, std::nullopt, 117, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file)
      Write(*c.file);
    else
      std::remove(path_.c_str());
    fixture_->engine.Clear();
    QAVS_LoadTrapConfigurationFile(c.monitor ? entry : nullptr);
    const std::vector<Message> sent = {{c.message, path_}};
    EXPECT_EQ(fixture_->engine.LogMessages(), sent);
    EXPECT_EQ(fixture_->engine.LogMessagesWithoutAnchor(),
              c.anchored ? std::vector<Message>{} : sent);
  }
  QAVS_ReleaseTrapManagementEntry(&entry);
}

TEST_F(TrapConfigFileTest, FileNameFromTheProductProfileInTheWorkDirectory) {
  QAV0_PutEnv("QAVP_SNMP_TRAPCNFG_FILE=");
  QAV0_PutEnv(("QAV_WORK_PATH=" + dir_ + "/").c_str());
  QAV0_UpdateProductSpec(24, "MYTRAPS");
  std::ofstream(dir_ + "/MYTRAPS") << "acme {1.3.6.1.4.1.32473}\nt {1.3.6.1.4.1.32473} 6 1\n";
  QAVS_LoadTrapConfigurationFile(nullptr);
  EXPECT_TRUE(QAVS_LocateTrapSpec("1.3.6.1.4.1.32473", 6, 1))
      << fixture_->engine.LogMessages().back().second;
}

}  // namespace
