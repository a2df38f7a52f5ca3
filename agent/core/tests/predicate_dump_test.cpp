// The trace dump of a filter-engine predicate: one line per element, fixed character
// values also as text, and a hex dump of every value whatever its type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan_builder.h"
#include "qfn/ras1.h"
#include "qgn/predicate.h"
#include "qtest/trace_capture.h"

namespace agenttest {
namespace {

// The hex digits of a dump line ("+0000  5A000000 ...  |Z...|"), without blanks.
std::string HexOf(const std::string& line) {
  size_t start = line.find("+0000  ");
  if (start == std::string::npos) return "";
  start += 7;
  size_t end = line.find(" |", start);
  std::string hex;
  for (size_t i = start; i < end && i < line.size(); ++i)
    if (line[i] != ' ') hex += line[i];
  return hex;
}

// One threshold of the filter: the column it tests, its type and literal, and what the
// dump must show for it.
struct Element {
  const char* column;
  int16_t type;
  uint32_t column_offset;
  int16_t column_length;
  int16_t routine;  // the engine's compare routine for the type
  int16_t value_length;
  void (*literal)(fltest::PoolBuilder& pool, int16_t id);
  const char* text;  // shown as text (fixed characters only), else null
  const char* hex;   // the value's bytes
};

const Element kElements[] = {
    {"NAME", 452, 20, 8, 0, 8, [](fltest::PoolBuilder& p, int16_t id) { p.text(id, "HOST    "); },
     "HOST    ", "484F535420202020"},
    {"USER", 448, 28, 12, 5, 3, [](fltest::PoolBuilder& p, int16_t id) { p.text(id, "ABC", 448); },
     nullptr, "414243"},
    {"CPU", 496, 4, 4, 10, 4, [](fltest::PoolBuilder& p, int16_t id) { p.i32(id, 90); }, nullptr,
     "5A000000"},
    {"MEM", 2, 2, 2, 15, 2, [](fltest::PoolBuilder& p, int16_t id) { p.i16(id, 7, 2); }, nullptr,
     "0700"},
    {"DELTA", 500, 0, 2, 15, 2, [](fltest::PoolBuilder& p, int16_t id) { p.i16(id, -2); }, nullptr,
     "FEFF"},
    {"RATIO", 1000, 12, 8, 20, 8, [](fltest::PoolBuilder& p, int16_t id) { p.f64(id, 1.5); },
     nullptr, "000000000000F83F"},
};
constexpr size_t kCount = sizeof(kElements) / sizeof(kElements[0]);

// Every element compares with GT; all but the last are joined by AND.
Novem_PredicateFilter* AllTypes() {
  fltest::PlanBuilder plan;
  fltest::PoolBuilder pool;
  for (size_t i = 0; i < kCount; ++i) {
    const Element& e = kElements[i];
    fltest::PlanElement p;
    p.op = 7;
    p.logical = i + 1 < kCount ? 3 : 0;
    p.col = e.column_offset;
    p.colLen = e.column_length;
    p.type = e.type;
    p.slot = e.routine;
    p.lit2 = static_cast<int16_t>(i + 1);
    p.valueLen = e.value_length;
    p.name = e.column;
    plan.add(p);
    e.literal(pool, static_cast<int16_t>(i + 1));
  }
  plan.record(80);
  fltest::Bytes p = plan.bytes();
  fltest::Bytes l = pool.bytes();
  fltest::Bytes both(p);
  both.insert(both.end(), l.begin(), l.end());
  return new Novem_PredicateFilter(static_cast<unsigned short>(p.size()),
                                   static_cast<unsigned short>(l.size()), both.data());
}

TEST(PredicateDump, EveryElementWithItsValueWhateverItsType) {
  std::unique_ptr<Novem_PredicateFilter> predicate(AllTypes());
  ASSERT_EQ(predicate->Valid(), 1);
  std::vector<std::string> lines;
  {
    qtest::TraceCapture capture("ALL");
    predicate->PrintSelf();
    lines = capture.Lines();
  }
  size_t header = 0;
  for (const std::string& line : lines) header += line.find("\tPredicates {") != std::string::npos;
  EXPECT_EQ(header, 1u);
  for (size_t i = 0; i < kCount; ++i) {
    const Element& e = kElements[i];
    const std::string opening = "\t\t <" + std::string(e.column) + ",6,";
    const std::string closing = "," + std::to_string(i + 1 < kCount ? 8 : 0) + ">";
    size_t at = 0;
    while (at < lines.size() && lines[at].find(opening) == std::string::npos) ++at;
    ASSERT_LT(at, lines.size()) << e.column << " has no line";
    const std::string& line = lines[at];
    const std::string length = "<" + std::to_string(e.value_length) + ">";
    const std::string shown = e.text != nullptr ? length + e.text + closing : length + closing;
    EXPECT_NE(line.find(shown), std::string::npos) << e.column << ": " << line;
    ASSERT_LT(at + 1, lines.size()) << e.column << " has no dump";
    EXPECT_EQ(HexOf(lines[at + 1]), e.hex) << e.column << ": " << lines[at + 1];
  }
  // The dump leaves the element iteration at its start.
  FLT1_FILTERINFO* info = nullptr;
  ASSERT_EQ(predicate->GetFilterInfo(&info), 0);
  EXPECT_STREQ(info->columnName, "NAME");
}

TEST(PredicateDump, NothingBelowDetailAndOneLineForABrokenFilter) {
  std::unique_ptr<Novem_PredicateFilter> predicate(AllTypes());
  ASSERT_EQ(predicate->Valid(), 1);
  {
    qtest::TraceCapture capture("ERROR");
    predicate->PrintSelf();
    for (const std::string& line : capture.Lines())
      EXPECT_EQ(line.find("\t\t <"), std::string::npos) << line;
  }
  const unsigned char garbage[16] = {1, 2, 3};
  Novem_PredicateFilter broken(8, 8, garbage);
  ASSERT_EQ(broken.Valid(), 0);
  qtest::TraceCapture capture("ALL");
  broken.PrintSelf();
  size_t invalid = 0;
  for (const std::string& line : capture.Lines())
    invalid += line.find("\t\tFilter Object is invalid!") != std::string::npos;
  EXPECT_EQ(invalid, 1u);
}

}  // namespace
}  // namespace agenttest
