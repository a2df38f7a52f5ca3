// The threshold dump of a request whose thresholds compare secret columns: at trace level
// ALL their values are masked wherever the dump shows them, and other values as always.
#include <memory>
#include <string>
#include <vector>

#include "agent_test.h"
#include "plan_builder.h"
#include "qfn/ras1.h"
#include "qgn/builtin_table.h"
#include "qgn/rpx_converters.h"
#include "qtest/secret_forms.h"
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

// The plan of a filter on all three columns followed by its literal pool; planLength is
// the plan's part.
fltest::Bytes FilterBytes(size_t* planLength) {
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
  *planLength = p.size();
  return both;
}

Novem_PredicateFilter* FilterOnAllColumns() {
  size_t planLength = 0;
  const fltest::Bytes both = FilterBytes(&planLength);
  return new Novem_PredicateFilter(static_cast<unsigned short>(planLength),
                                   static_cast<unsigned short>(both.size() - planLength),
                                   both.data());
}

// A predicate array's wire entries from a little-endian ASCII sender: operator word,
// 12 bytes of column name, 64 bytes of value.
fltest::Bytes ArrayEntries(std::initializer_list<std::pair<const char*, const char*>> entries) {
  fltest::Bytes bytes;
  for (const auto& [column, value] : entries) {
    fltest::Bytes entry(NOVEM_PRED_ENTRY, 0);
    entry[0] = IntfEQ;
    memcpy(entry.data() + 2, column, strlen(column));
    memcpy(entry.data() + 14, value, strlen(value));
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
  return bytes;
}

constexpr uint32_t kLittleEndianAscii = 0x00000001;

// The arrival of thresholds from the server, traced at level ALL.
std::string ArrivalTraceOf(uint16_t type, uint16_t planLength, uint16_t literalLength,
                           const fltest::Bytes& bytes) {
  Novem_RPX_ThresholdsXmit xmit{type,
                                planLength,
                                literalLength,
                                static_cast<uint16_t>(bytes.size()),
                                static_cast<uint16_t>(bytes.size()),
                                bytes.data()};
  Novem_RPX_Thresholds local = nullptr;
  std::string text;
  {
    qtest::TraceCapture trace(nullptr);
    EXPECT_EQ(RAS1_Configure("ALL"), 0);
    Novem_RPX_Thresholds_from_xmit_rep(kLittleEndianAscii, &xmit, &local);
    RAS1_Configure("NONE");
    text = trace.Text();
  }
  EXPECT_NE(local, nullptr);
  Novem_RPX_Thresholds_free(&local);
  return text;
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

// A threshold replaced on a running request (an override) is traced as the dump shows it:
// masked for a secret column, as it was for a plain one.
TEST(SecretThresholds, AReplacedThresholdOfASecretColumnIsTracedMasked) {
  auto* manager = new BuiltinManager<SecretsRequest>("APP", "SECRETR");
  ASSERT_EQ(TableManager::RegisterWithManager(manager), 0);
  Novem_PredicateArray* predicate = Thresholds({{IntfEQ, "NAME", "HOST"},
                                                {IntfEQ, "CONTEXT", "CTX-PW-0000"},
                                                {IntfEQ, "USERPASSWD", "UPW-0000"}});
  ContextInfo context{1, 0};
  ASSERT_EQ(manager->AddRequest(Detail(IntfEvent, 60000, "SECRETS", "", predicate), &context), 0);
  vexo* request = vexo::UseHandle(context.agentRequestId);
  ASSERT_NE(request, nullptr);
  std::string text;
  {
    qtest::TraceCapture trace(nullptr);
    ASSERT_EQ(RAS1_Configure("ALL"), 0);
    predicate->ModifyPredicate(request, "CONTEXT", "CTX-PW-4711", 11);
    predicate->ModifyPredicate(request, "USERPASSWD", "UPW-0815", 8);
    predicate->ModifyPredicate(request, "NAME", "OTHER", 5);
    RAS1_Configure("NONE");
    text = trace.Text();
  }
  request->Drop();
  for (const char* leak : kLeaks) EXPECT_EQ(text.find(leak), std::string::npos) << leak << text;
  EXPECT_NE(text.find("Replace CONTEXT threshold with ********"), std::string::npos) << text;
  EXPECT_NE(text.find("Replace NAME threshold with OTHER"), std::string::npos) << text;
}

// As thresholds arrive no request holds them, so the table's secret marks are not known
// yet: the arrival dump shows no threshold's value, of whatever column.
TEST(SecretThresholds, ArrivalDumpBeforeAnyRequestShowsNoValue) {
  size_t planLength = 0;
  const fltest::Bytes filter = FilterBytes(&planLength);
  const std::string filterTrace =
      ArrivalTraceOf(2, static_cast<uint16_t>(planLength),
                     static_cast<uint16_t>(filter.size() - planLength), filter);
  const std::string arrayTrace = ArrivalTraceOf(
      1, 3, 0,
      ArrayEntries({{"NAME", "HOST"}, {"CONTEXT", "CTX-PW-4711"}, {"USERPASSWD", "UPW-0815"}}));
  for (const std::string* trace : {&filterTrace, &arrayTrace}) {
    for (const char* leak : kLeaks)
      EXPECT_EQ(trace->find(leak), std::string::npos) << leak << *trace;
    EXPECT_NE(trace->find("********"), std::string::npos) << *trace;
  }
  EXPECT_NE(filterTrace.find("Predicate Filter to Agent"), std::string::npos) << filterTrace;
  EXPECT_NE(arrayTrace.find("<CONTEXT,1,11,********>"), std::string::npos) << arrayTrace;
  // Once a request holds them, its plain columns show as before.
  EXPECT_NE(DumpOf("SECRETB", FilterOnAllColumns()).find("<8>HOST    ,8>"), std::string::npos);
}

// The filter engine's line per compare (this program runs with QLB_TRACEFILTER=ALL) shows no
// value of a column the table marks secret once a request holds the filter.
TEST(SecretThresholds, CompareTraceOfARequestMasksTheTablesSecretColumns) {
  auto* manager = new BuiltinManager<SecretsRequest>("APP", "SECRETC");
  ASSERT_EQ(TableManager::RegisterWithManager(manager), 0);
  // The engine takes its traced compares when the filter is made while trace is on.
  ASSERT_EQ(RAS1_Configure("ALL"), 0);
  Novem_PredicateFilter* predicate = FilterOnAllColumns();
  RAS1_Configure("NONE");
  ContextInfo context{1, 0};
  ASSERT_EQ(manager->AddRequest(Detail(IntfEvent, 60000, "SECRETS", "", predicate), &context), 0);
  vexo* request = vexo::UseHandle(context.agentRequestId);
  ASSERT_NE(request, nullptr);
  char row[kRow];
  memset(row, ' ', sizeof row);
  memcpy(row, "HOST", 4);
  memcpy(row + 8, "CTX-PW-4711", 11);
  memcpy(row + 40, "UPW-0815", 8);
  std::string text;
  {
    qtest::TraceCapture trace(nullptr);
    ASSERT_EQ(RAS1_Configure("ALL"), 0);
    request->CheckForException(row);
    RAS1_Configure("NONE");
    text = trace.Text();
  }
  request->Drop();
  for (const char* leak : kLeaks) EXPECT_EQ(text.find(leak), std::string::npos) << leak << text;
  EXPECT_NE(text.find("CONTEXT"), std::string::npos) << text;
  // The plain column's compare shows its value as before.
  EXPECT_NE(text.find("484F5354"), std::string::npos) << text;
}

// A plain column wide enough for a take-action command.
constexpr uint32_t kCommandRow = 256;
const BuiltinColumn kCommandColumns[] = {{"command", "COMMAND", 0, 256, IntfChar}};

class CommandRequest : public BuiltinRequest {
 public:
  CommandRequest(StartDetail start, ContextInfo* context, TableManager* manager)
      : BuiltinRequest(std::move(start), context, manager, "commands_base", kCommandColumns, 1,
                       kCommandRow, 1) {}
  int TakeSample() override { return 0; }
};

// A filter of one compare of the command column with the value.
Novem_PredicateFilter* FilterOnTheCommand(const std::string& value) {
  fltest::PlanBuilder plan;
  fltest::PoolBuilder pool;
  fltest::PlanElement e;
  e.op = 4;  // EQ
  e.logical = 0;
  e.col = 0;
  e.colLen = kCommandColumns[0].length;
  e.type = 452;
  e.lit2 = 1;
  e.valueLen = static_cast<int16_t>(value.size());
  e.name = kCommandColumns[0].upper;
  plan.add(e);
  pool.text(1, value.c_str());
  plan.record(kCommandRow);
  fltest::Bytes both = plan.bytes();
  const fltest::Bytes literals = pool.bytes();
  const size_t planLength = both.size();
  both.insert(both.end(), literals.begin(), literals.end());
  return new Novem_PredicateFilter(static_cast<unsigned short>(planLength),
                                   static_cast<unsigned short>(both.size() - planLength),
                                   both.data());
}

// The agent's own lines of a threshold dump (the filter engine traces its own).
std::string AgentLinesOf(const std::string& trace) {
  std::string lines;
  size_t at = 0;
  for (size_t end; (end = trace.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = trace.substr(at, end - at);
    if (line.find("predicates.cpp") != std::string::npos) lines += line + "\n";
  }
  return lines;
}

// A plain column's value that is a command: its secret entries are masked in the dump's line
// and its hex dump, in every form, for a filter and a threshold array.
TEST(SecretThresholds, SecretEntriesOfAPlainCommandAreMaskedInTheDump) {
  auto* manager = new BuiltinManager<CommandRequest>("APP", "SECRETX");
  ASSERT_EQ(TableManager::RegisterWithManager(manager), 0);
  // The forms in commands that each fit the column, and a threshold array.
  std::vector<Novem_Predicate*> predicates;
  std::string command = "run";
  for (const char* form : qtest::kSecretForms) {
    const std::string next = command + " arg " + form;
    if (next.size() >= kCommandRow) {
      predicates.push_back(FilterOnTheCommand(command));
      command = "run arg " + std::string(form);
    } else {
      command = next;
    }
  }
  predicates.push_back(FilterOnTheCommand(command));
  predicates.push_back(Thresholds({{IntfEQ, "COMMAND", "run PSWD=(S3cret Zq3) PWD=S3cret"}}));
  for (Novem_Predicate* predicate : predicates) {
    ContextInfo context{1, 0};
    ASSERT_EQ(manager->AddRequest(Detail(IntfEvent, 60000, "SECRETS", "", predicate), &context), 0);
    vexo* request = vexo::UseHandle(context.agentRequestId);
    ASSERT_NE(request, nullptr);
    std::string dump;
    {
      qtest::TraceCapture trace(nullptr);
      ASSERT_EQ(RAS1_Configure("ALL"), 0);
      request->DumpThresholds();
      RAS1_Configure("NONE");
      dump = AgentLinesOf(trace.Text());
    }
    request->Drop();
    EXPECT_NE(dump.find("COMMAND"), std::string::npos) << dump;
    EXPECT_NE(dump.find("run "), std::string::npos) << dump;
    EXPECT_FALSE(qtest::ShowsSecret(dump)) << dump;
    EXPECT_EQ(dump.find("53336372"), std::string::npos) << "\"S3cr\" in hex\n" << dump;
  }
}

}  // namespace
}  // namespace agenttest
