// Summaries against real implementations: the collation order of UTF-8 keys against
// ICU's Collator in Python, and a routed pair of tables whose summarised side counts and
// sums as sort | uniq -c and awk do over the same generated records. A missing tool
// fails the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "routing_fixture.h"
#include "xdpudp/record_cutting.h"

namespace {

using xdpudp::testing::RoutingTest;
using xdpudp::testing::Row;

// Debian's interpreter, which python3-icu serves.
constexpr char kPython[] = "/usr/bin/python3";

// Runs the command and gives its standard output; fails the test on a non-zero exit.
std::string RunTool(const std::string& command) {
  std::string output;
  // popen hands the command to a shell, so callers can use quotes and pipes. Only standard output
  // is read through the pipe.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    // The ASSERT macros return without a value and cannot be used in a function that gives a
    // string, so the failure is recorded and the caller gets empty text.
    ADD_FAILURE() << "cannot start: " << command;
    return output;
  }
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  // pclose waits for the shell and gives its exit status, which is also non-zero when the shell
  // cannot find the command.
  int status = pclose(pipe);
  EXPECT_EQ(status, 0) << command << " failed (is the tool installed?)";
  return output;
}

// A line counts only when a newline ends it: "a\nb\n" gives a and b, while text after the last
// newline is dropped. Empty lines are kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  return lines;
}

// The process id keeps test processes running at the same time from writing to each other's files.
std::string TempPath(const char* name) {
  const char* dir = getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name + "_" + std::to_string(getpid()) +
         ".txt";
}

class SummaryPeer : public xdpudp::testing::SummaryTest {};

TEST_F(SummaryPeer, Utf8KeysFollowTheCollationOfTheirLocale) {
  // All words differ, so each forms its own group and the order of the rows can be compared
  // directly with the sorted list. A word may have at most six bytes, because two blanks are added
  // to it below and the key holds eight.
  const std::vector<std::string> words = {
      "\xC3\xA4ra", "zebra", "\xC3\xB6l", "ost", "\xC3\xA5r",   "apa",  "\xC3\x84pfel",
      "Apfel",      "Ofen",  "\xC3\x96l", "Zug", "\xC3\xBCber", "Ufer", "bok"};
  std::string list = TempPath("collation_words");
  {
    // The inner block closes the file, so its contents are written out before Python opens it.
    std::ofstream out(list);
    for (const std::string& w : words) out << w << "\n";
  }
  // German sorts the umlauts with their base letters, while Swedish puts them after z, so the same
  // words must come out in two different orders.
  for (const char* locale : {"de_DE", "sv_SE"}) {
    std::string expected =
        RunTool(std::string(kPython) +
                " -c 'import icu,sys; c=icu.Collator.createInstance(icu.Locale(\"" + locale +
                "\")); ws=[l.rstrip(\"\\n\") for l in open(sys.argv[1], encoding=\"utf-8\")]; "
                "print(\"\\n\".join(sorted(set(ws), key=c.getSortKey)))' " +
                list);
    TableEntry* table = SummaryTable(locale, {"Name:U:8:1"}, 300);
    SourceEntry* source = table->pSE;
    source->pLocale = static_cast<char*>(QAV0_GetStorage(8));
    strcpy(source->pLocale, locale);
    source->pCodepage = static_cast<char*>(QAV0_GetStorage(8));
    strcpy(source->pCodepage, "UTF-8");
    for (const std::string& w : words)
      ASSERT_TRUE(AddRow(source, "1261219105000000", {{"Name", w + "  "}}));
    source->EndBatchSummary = 1;
    std::vector<std::string> order;
    for (const Row& row : Output(source)) order.push_back(Text(row, "Name"));
    EXPECT_EQ(order, Lines(expected)) << locale;
  }
  remove(list.c_str());
}

class RoutedSummaryPeer : public RoutingTest {};

TEST_F(RoutedSummaryPeer, SummarisedInputCountsAndSumsAsSortUniqAndAwk) {
  TableEntry* plain = Input("IN1", "abc", false);
  TableEntry* summed = Input("IN2", "ABC", true);
  output_->Handle = 990001;  // the output's own rows, told apart from its followers'
  std::string records = TempPath("routed_records");
  // The fixed seed gives the same records on every run.
  std::mt19937 random(69);
  {
    std::ofstream out(records);
    for (int i = 0; i < 1000; ++i) {
      // Keys run from key0 to key39 and values stay below 100000. Even all 1000 values together
      // come to less than 100 million, so no total reaches the limit of a 4-byte counter.
      std::string record =
          "key" + std::to_string(random() % 40) + ";" + std::to_string(random() % 100000) + ";";
      out << record << "\n";
      // The link gets the very string written to the file, without the newline, so the tools and
      // the summary work from the same data.
      ASSERT_EQ(QAVP_MoveDataToDCH(c_.anchor(), output_, record.c_str(),
                                   static_cast<int32_t>(record.size())),
                1);
    }
  }
  SourceEntry* plainFollower = Followers(plain, output_).at(0);
  int plainRows = 0, outputRows = 0;
  for (const Row& row : SentRows()) {
    // Each comparison adds 0 or 1, so the loop counts the rows by the handle of the source that
    // sent them. Every record must arrive once under each of the two handles.
    plainRows += Number(row, "(handle)") == static_cast<int64_t>(plainFollower->Handle);
    outputRows += Number(row, "(handle)") == static_cast<int64_t>(output_->Handle);
  }
  EXPECT_EQ(plainRows, 1000);
  EXPECT_EQ(outputRows, 1000);

  // The detail rows are dropped first, so that the rows read below are those sent by the offline
  // call.
  c_.sent.clear();
  QAVP_CheckRedirectSourceOffline(c_.anchor(), output_, block_);
  std::map<std::string, std::pair<int64_t, int64_t>> summary;  // key -> occurrences, total
  // A key sent in two rows would keep only the later one's numbers and so fail the comparison.
  for (const Row& row : SentRows())
    summary[Text(row, "Host")] = {Number(row, "_Occurrences"), Number(row, "Value")};

  std::map<std::string, std::pair<int64_t, int64_t>> expected;
  // uniq counts only neighbouring equal lines, hence the sort before it. It prints the count ahead
  // of the key, the reverse of the awk output below.
  for (const std::string& line : Lines(RunTool("cut -d';' -f1 " + records + " | sort | uniq -c"))) {
    char key[64] = {};
    long long count = 0;
    ASSERT_EQ(sscanf(line.c_str(), "%lld %63s", &count, key), 2) << line;
    expected[key].first = count;
  }
  // awk gives the keys in no particular order, which does not matter because the map orders them.
  for (const std::string& line :
       Lines(RunTool("awk -F';' '{s[$1]+=$2} END {for (k in s) print k, s[k]}' " + records))) {
    char key[64] = {};
    long long sum = 0;
    ASSERT_EQ(sscanf(line.c_str(), "%63s %lld", key, &sum), 2) << line;
    expected[key].second = sum;
  }
  remove(records.c_str());
  // This rules out a match between two empty or incomplete maps.
  EXPECT_EQ(expected.size(), 40u);
  EXPECT_EQ(summary, expected);
  ASSERT_NE(summed->pSE, nullptr);

  // Taking out this one table is expected to dissolve the whole routing: the anchor has no block
  // left and neither input stays linked, so block_ must not keep its old pointer.
  xdpudp::RemoveTableFromIRB(c_.anchor(), block_, out_);
  block_ = nullptr;
  EXPECT_EQ(c_.anchor()->pFirstIRB, nullptr);
  EXPECT_EQ(plain->pNextRoutedTable, nullptr);
  EXPECT_EQ(summed->pIRB, nullptr);
}

}  // namespace
