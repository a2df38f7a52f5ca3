// What the FILE server makes of rows for the row path: a summarised source whose rows wait
// in the summary interval until it ends (the link's data steps of summarised sources are
// counted), an XML source whose lines fill attributes of their elements' names, and the
// change notification armed before the first sample, so no appended line waits it out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "file_server_fixture.h"
#include "xdpudp/anchor.h"
#include "xdpudp/lookups.h"
#include "xdpudp/model.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/time_stamp.h"

namespace {

using namespace file_server_testing;

std::atomic<int> summary_steps{0};
void (*row_path_data_step)(SourceEntry*, DCHcomm*) = nullptr;

void CountingDataStep(SourceEntry* source, DCHcomm* comm) {
  if (source != nullptr && source->SMB != nullptr) ++summary_steps;
  row_path_data_step(source, comm);
}

std::atomic<time_t> clock_offset{0};
struct timespec MovedClock() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec += clock_offset.load();
  return now;
}

class SummarisedFileSource : public FileServerTest {
 protected:
  void SetUp() override {
    // Before the provider's threads start, which read the table.
    QAVP_RowHooks hooks = QAVP_RowHooksTable();
    row_path_data_step = hooks.DoDPdata;
    hooks.DoDPdata = CountingDataStep;
    QAVP_InstallRowHooks(&hooks);
    xdpudp::SetClock(MovedClock);
    summary_steps = 0;
    FileServerTest::SetUp();
  }
  void TearDown() override {
    FileServerTest::TearDown();
    QAVP_RowHooks hooks = QAVP_RowHooksTable();
    hooks.DoDPdata = row_path_data_step;
    QAVP_InstallRowHooks(&hooks);
    xdpudp::SetClock(nullptr);
    clock_offset = 0;
  }
};

TEST_F(SummarisedFileSource, RowsWaitInTheIntervalUntilItEnds) {
  std::string path = Path("summed.log");
  Append(path, "before\n");  // an empty file is not yet monitored
  std::string text = "//APPL APPSUM\n//NAME SUMMED S 300\n//SOURCE FILE " + path +
                     "\n//SUMMARY 300\n//ATTRIBUTES ';'\nLine D 128\n";
  ASSERT_EQ(QAVP_LoadMetafile(handle_, text.c_str(), static_cast<int>(text.size() + 1)), 0);
  ASSERT_TRUE(Online("SUMMED"));
  ASSERT_TRUE(PositionedAtTheEnd("SUMMED", "APPSUM"));
  Append(path, "a\nb\nc\n");
  // The change notification wakes the server at once; it reads the three lines well
  // within this pause.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(summary_steps.load(), 0) << "rows of an open interval stay out of the link";
  EXPECT_TRUE(Rows("SUMMED").empty());

  // Past the interval's end the next line ends it: the source goes to the link, which
  // writes the interval's summary row.
  clock_offset += 301;
  Append(path, "d\n");
  EXPECT_TRUE(WaitFor([](const Call& c) { return c.table == "SUMMED" && c.status < 0; }, 20));
  EXPECT_GE(summary_steps.load(), 1);
}

// "XML=Y" on the //SOURCE statement makes an XML source: each appended line is parsed, and
// an attribute takes the value of the element of its name, in whatever order they come.
TEST_F(FileServerTest, AnXmlFileSourceFillsItsAttributesFromTheElements) {
  std::string path = Path("rows.xml");
  Append(path, "<row><name>old</name><used>1</used></row>\n");
  std::string text = "//APPL APPXML\n//NAME XMLROWS S 300\n//SOURCE FILE " + path +
                     " XML=Y\n//ATTRIBUTES\nname D 32\nused C 999999\n";
  ASSERT_EQ(QAVP_LoadMetafile(handle_, text.c_str(), static_cast<int>(text.size() + 1)), 0);
  ASSERT_TRUE(Online("XMLROWS"));
  ASSERT_TRUE(PositionedAtTheEnd("XMLROWS", "APPXML"));
  Append(path,
         "<row><name>disk</name><used>93</used></row>\n"
         "<row><used>7</used><name>cpu</name></row>\n");
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.table == "XMLROWS" && c.values == "cpu|7"; }))
      << (Rows("XMLROWS").empty() ? "no row" : Rows("XMLROWS").front().values);
  std::vector<std::string> rows;
  for (const Call& c : Rows("XMLROWS")) rows.push_back(c.values);
  EXPECT_EQ(rows, (std::vector<std::string>{"disk|93", "cpu|7"}));
}

// The source entry of table in the provider of anchor.
SourceEntry* SourceOf(DP_Anchor* anchor, const std::string& application, const std::string& table) {
  ApplicationEntry* a = QAVP_LocateApplicationByName(anchor, application.c_str(),
                                                     static_cast<int>(application.size()));
  TableEntry* t = a != nullptr
                      ? QAVP_LocateTableByName(a, table.c_str(), static_cast<int>(table.size()))
                      : nullptr;
  return t != nullptr ? t->pSE : nullptr;
}

DP_Anchor* armed_anchor = nullptr;
std::atomic<int> handle_at_first_row{0};

// Notes the source's change notification while the first sample delivers its rows.
int NoteNotificationAtFirstRow(const char* application, const char* table, const char* node,
                               const char* description, const QAVP_AttributePair* pairs,
                               int count) {
  if (std::string(table) == "ARMED" && count > 0 && handle_at_first_row.load() == 0) {
    SourceEntry* source = SourceOf(armed_anchor, application, table);
    handle_at_first_row = source != nullptr && source->WaitFileHandle > 0 ? 1 : -1;
  }
  return OnData(application, table, node, description, pairs, count);
}

// The change notification is armed once the server has positioned itself, before its
// first sample: a line appended after that sample's last read wakes the next wait, where
// it used to wait out the sample interval (a minute for this table).
TEST_F(FileServerTest, TheChangeNotificationIsArmedBeforeTheFirstSample) {
  armed_anchor = *static_cast<DP_Anchor**>(handle_);
  handle_at_first_row = 0;
  ASSERT_EQ(QAVP_RegisterDataCallback(handle_, NoteNotificationAtFirstRow), 0);
  std::string path = Path("armed.log");
  for (int i = 1; i <= 5; ++i) Append(path, "line " + std::to_string(i) + "\n");
  ASSERT_EQ(Load("ARMED", "//SOURCE FILE " + path + " TAILBYCOUNT 2"), 0);
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.line == "line 5"; }).has_value());
  EXPECT_EQ(handle_at_first_row.load(), 1) << "the first sample ran without a notification";
  auto written = Clock::now();
  Append(path, "line 6\n");
  auto row = WaitFor([](const Call& c) { return c.line == "line 6"; });
  ASSERT_TRUE(row.has_value());
  EXPECT_LT(row->at - written, std::chrono::milliseconds(1000));
}

}  // namespace
