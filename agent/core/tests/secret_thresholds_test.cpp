// The threshold dump of a request whose thresholds compare secret columns: at trace level
// ALL their values are masked wherever the dump shows them, and other values as always.
#include <memory>
#include <string>

#include "agent_test.h"
#include "plan_builder.h"
#include "qfn/ras1.h"
#include "qgn/builtin_table.h"
#include "qtest/trace_capture.h"

namespace agenttest {
namespace {

constexpr uint32_t kRow = 56;
// NAME is plain, CONTEXT is marked secret by the table, USERPASSWD is secret by its name.
const BuiltinColumn kColumns[] = {{"name", "NAME", 0, 8, IntfChar},
                                  {"context", "CONTEXT", 8, 32, IntfChar, true},
                                  {"userpasswd", "USERPASSWD", 40, 16, IntfChar}};

class SecretsRequest : public BuiltinRequest {
 public:
  SecretsRequest(StartDetail start, ContextInfo* context, TableManager* manager)
      : BuiltinRequest(std::move(start), context, manager, "secrets_base", kColumns, 3, kRow, 1) {}
  int TakeSample() override { return 0; }
};

// The values the thresholds compare with, as text and as the hex dump would show them.
const char* const kLeaks[] = {"CTX-PW-4711", "UPW-0815",
                              "4354582D",   // "CTX-"
                              "5550572D"};  // "UPW-"

// Starts a request of the table with the predicate and dumps its thresholds at level ALL.
std::string DumpOf(const char* table, Novem_Predicate* predicate) {
  auto* manager = new BuiltinManager<SecretsRequest>("APP", table);
  EXPECT_EQ(TableManager::RegisterWithManager(manager), 0);
  ContextInfo context{1, 0};
  EXPECT_EQ(manager->AddRequest(Detail(IntfEvent, 60000, "SECRETS", "", predicate), &context), 0);
  vexo* request = vexo::UseHandle(context.agentRequestId);
  EXPECT_NE(request, nullptr);
  if (request == nullptr) return "";
  // Other threads of the process (the transport's) trace too while the capture is set.
  qtest::TraceCapture trace(nullptr);
  EXPECT_EQ(RAS1_Configure("ALL"), 0);
  request->DumpThresholds();
  RAS1_Configure("NONE");
  request->Drop();
  return trace.Text();
}

Novem_PredicateFilter* FilterOnAllColumns() {
  fltest::PlanBuilder plan;
  fltest::PoolBuilder pool;
  const char* values[] = {"HOST    ", "CTX-PW-4711", "UPW-0815"};
  for (int i = 0; i < 3; ++i) {
    fltest::PlanElement e;
    e.op = 4;  // EQ
    e.logical = i < 2 ? 3 : 0;
    e.col = static_cast<uint32_t>(kColumns[i].offset);
    e.colLen = kColumns[i].length;
    e.type = 452;
    e.lit2 = static_cast<int16_t>(i + 1);
    e.valueLen = static_cast<int16_t>(strlen(values[i]));
    e.name = kColumns[i].upper;
    plan.add(e);
    pool.text(static_cast<int16_t>(i + 1), values[i]);
  }
  plan.record(kRow);
  fltest::Bytes p = plan.bytes();
  fltest::Bytes l = pool.bytes();
  fltest::Bytes both(p);
  both.insert(both.end(), l.begin(), l.end());
  return new Novem_PredicateFilter(static_cast<unsigned short>(p.size()),
                                   static_cast<unsigned short>(l.size()), both.data());
}

TEST(SecretThresholds, FilterDumpMasksSecretColumnsInEveryLine) {
  Novem_PredicateFilter* predicate = FilterOnAllColumns();
  ASSERT_EQ(predicate->Valid(), 1);
  const std::string dump = DumpOf("SECRETF", predicate);
  for (const char* leak : kLeaks) EXPECT_EQ(dump.find(leak), std::string::npos) << leak;
  EXPECT_NE(dump.find("<11>********,8>"), std::string::npos) << dump;
  EXPECT_NE(dump.find("<8>********,0>"), std::string::npos) << dump;
  EXPECT_NE(dump.find("filterInfo.value           ********"), std::string::npos) << dump;
  // The plain column is shown as before: its value as text, in the dump and in hex.
  EXPECT_NE(dump.find("<8>HOST    ,8>"), std::string::npos) << dump;
  EXPECT_NE(dump.find("filterInfo.value           \"HOST    \""), std::string::npos) << dump;
  EXPECT_NE(dump.find("484F5354"), std::string::npos) << dump;
}

TEST(SecretThresholds, ArrayDumpMasksSecretColumnsWholly) {
  Novem_PredicateArray* predicate = Thresholds({{IntfEQ, "NAME", "HOST"},
                                                {IntfEQ, "CONTEXT", "CTX-PW-4711"},
                                                {IntfEQ, "USERPASSWD", "UPW-0815"}});
  const std::string dump = DumpOf("SECRETA", predicate);
  for (const char* leak : kLeaks) EXPECT_EQ(dump.find(leak), std::string::npos) << leak;
  EXPECT_NE(dump.find("<CONTEXT,1,11,********>"), std::string::npos) << dump;
  EXPECT_NE(dump.find("<USERPASSWD,1,8,********>"), std::string::npos) << dump;
  EXPECT_NE(dump.find("<NAME,1,4,HOST>"), std::string::npos) << dump;
}

}  // namespace
}  // namespace agenttest
