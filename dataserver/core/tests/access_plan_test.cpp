// Access plans end to end through a path of the data-manager stand-in: statement kinds
// and normalisation, the estimates of a request's statement block, EBCDIC statements made
// by iconv, dropping plans, and the plans the requester's end takes with it.
#include "qlbcore/access_plan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data_manager.h"
#include "qlbcore/requester.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace {

using datamanager::DataManager;

class AccessPlans : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = qtest::FreshDirectory("access_plans");
    ASSERT_FALSE(directory_.empty());
    datamanager::Settings settings;
    settings.database = directory_ + "/server.db";
    settings.notifySockets = {{"ip:#127.0.0.1", 1918}};
    DataManager::Instance().Configure(settings);
    SQL1_Credentials logon{};
    std::memcpy(logon.userId, "X", 1);
    std::memcpy(logon.password, "secret", 6);
    ASSERT_EQ(qlbsqcrp("RPX:{SOCKET=ip:127.0.0.1[4321]} JQ/DS:{SERVER=S}", &logon, &path_, 128,
                       &DataManager::Initialise, &DataManager::Terminate),
              0);
  }
  void TearDown() override {
    if (path_.object != nullptr) {
      EXPECT_EQ(DestroyPath(SQL1_HandleWord(path_), Path()), 0);
    }
  }
  SQL1_Path* Path() { return reinterpret_cast<SQL1_Path*>(path_.object); }
  SQL1_AccessPlan* PlanOf(const SQL1_HANDLE& handle) {
    return reinterpret_cast<SQL1_AccessPlan*>(handle.object);
  }
  SQL1_HANDLE Make(const std::string& statement) {
    SQL1_HANDLE plan{};
    EXPECT_EQ(Prepare(SQL1_HandleWord(path_), Path(), statement.c_str(), &plan), 0) << statement;
    return plan;
  }
  // Builds a statement block of the plans and frees it again; the status and the set.
  int32_t Estimate(const std::vector<SQL1_HANDLE>& plans, SQL1_VariableSet* set,
                   std::string* block = nullptr) {
    SQL1_BufferDescriptor descriptors[SQL1_BUILD_DESCRIPTORS] = {};
    const int32_t status =
        sql1cp(static_cast<uint32_t>(plans.size()), plans.data(), set, descriptors);
    if (status == 0 && block != nullptr) {
      uint32_t total = 0;
      std::memcpy(&total, descriptors[0].address, 4);
      block->assign(static_cast<const char*>(descriptors[0].address) + 4, total);
      EXPECT_EQ(descriptors[0].allocated, plans.size() * 4 + 4 + total);
    }
    if (status == 0) {
      EXPECT_EQ(DestroyPool(descriptors, set), 0);
    }
    return status;
  }
  std::string directory_;
  SQL1_HANDLE path_{};
};

// The EBCDIC form of a text, made by the system's iconv; the test fails without it.
std::string Cp037(const std::string& text, const std::string& directory) {
  const std::string input = directory + "/statement.txt";
  FILE* file = std::fopen(input.c_str(), "wb");
  if (file == nullptr) return {};
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  FILE* pipe = popen(("iconv -f ASCII -t CP037 '" + input + "'").c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[256];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  return pclose(pipe) == 0 ? out : std::string{};
}

TEST_F(AccessPlans, KindsNormalisationAndEstimates) {
  struct Case {
    const char* statement;
    int32_t kind;
    const char* normalised;
    uint32_t output, input;
  };
  const Case cases[] = {
      // lower case is no keyword: kind 0 still prepares, and nothing is known of columns
      {"  /* x */ select a from t", 0, "select a from t", 255, 1},
      {"/* x */SELECT A, B FROM T WHERE C = ?", 1, "SELECT A, B FROM T WHERE C = ?", 2, 2},
      {"INSERT INTO T VALUES (?, ?, ?)", 2, "INSERT INTO T VALUES (?, ?, ?)", 3, 4},
      {"INSERT INTO T VALUES(?,?)", 2, "INSERT INTO T VALUES(?,?)", 2, 3},
      {"UPDATE T SET A = 1, B = 2", 3, "UPDATE T SET A = 1, B = 2", 3, 1},
      {"DELETE FROM T WHERE A = ?", 4, "DELETE FROM T WHERE A = ?", 1, 2},
      // a doubled quote stays inside; comment openers and commas inside quotes are text
      {"SELECT 'it''s', \"a\"\"/*b\" FROM T", 1, "SELECT 'it''s', \"a\"\"/*b\" FROM T", 2, 1},
      {"SELECT '/* x */' FROM T", 1, "SELECT '/* x */' FROM T", 1, 1},
      // every blank-like character outside quotes is one blank; inside quotes it stays
      {"SELECT\tA,\n\nB FROM T WHERE C='a\tb'", 1, "SELECT A,  B FROM T WHERE C='a\tb'", 2, 1},
      {"SELECT A /* one, two\n */ FROM T", 1, "SELECT A  FROM T", 1, 1},
      {"SELECT A FROM T WHERE B = 'x\r'", 1, "SELECT A FROM T WHERE B = 'x\r'", 1, 1},
      {"SEL", 0, "SEL", 255, 1},
      {"", 0, "", 255, 1},
      {"/* never closed SELECT", 0, "", 255, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const SQL1_HANDLE handle = Make(c.statement);
    SQL1_AccessPlan* plan = PlanOf(handle);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(std::memcmp(plan->header.eyeCatcher, "VPRP", 4), 0);
    EXPECT_EQ(plan->kind, c.kind);
    EXPECT_STREQ(plan->normalised, c.normalised);
    EXPECT_STREQ(plan->text, c.statement);
    EXPECT_EQ(plan->flags, c.kind != 0 ? SQL1_PLAN_ASCII : 0u);
    EXPECT_EQ(DetermineSqlType(plan), c.kind != 0 ? 0 : SQL1_TYPE_NOT_FOUND);
    SQL1_VariableSet set{};
    std::string block;
    ASSERT_EQ(Estimate({handle}, &set, &block), 0);
    EXPECT_EQ(set.outputCapacity, c.output);
    EXPECT_EQ(set.inputCapacity, c.input);
    EXPECT_EQ(block, std::string(c.statement) + '\0');
    EXPECT_EQ(set.inputDescriptionsMade, nullptr);  // freed by DestroyPool
    EXPECT_EQ(DropPrepare(SQL1_HandleWord(handle), plan), 0);
  }
  EXPECT_EQ(qlbcore::GlobalStore()->planCount, 0u);
}

TEST_F(AccessPlans, RequestLimits) {
  // 300 markers over two statements exceed the 255 variables a request may have.
  std::string many = "SELECT A FROM T WHERE A IN (";
  for (int i = 0; i < 150; ++i) many += i == 0 ? "?" : ",?";
  many += ")";
  const std::vector<SQL1_HANDLE> marked = {Make(many), Make(many)};
  qtest::TraceCapture trace("ALL");
  SQL1_VariableSet set{};
  EXPECT_EQ(Estimate(marked, &set), SQL1_TOO_MANY_VARIABLES);
  EXPECT_TRUE(trace.Has("Not Supported. input/output SQLVARS: 301 - 2 exceed SQL1 limit 255"));
  EXPECT_EQ(Estimate({marked[0]}, &set), 0);
  EXPECT_EQ(set.inputCapacity, 151u);

  std::vector<SQL1_HANDLE> plans;
  for (int i = 0; i < 17; ++i) plans.push_back(Make("DELETE FROM T"));
  EXPECT_EQ(Estimate(plans, &set), SQL1_BAD_ARGUMENT);
  plans.pop_back();
  std::string block;
  EXPECT_EQ(Estimate(plans, &set, &block), 0);
  EXPECT_EQ(set.outputCapacity, 16u);
  EXPECT_EQ(block.size(), 16 * sizeof "DELETE FROM T");
  EXPECT_EQ(Estimate({}, &set), SQL1_BAD_ARGUMENT);
  EXPECT_EQ(sql1cp(1, nullptr, &set, nullptr), SQL1_BAD_ARGUMENT);
  EXPECT_EQ(DestroyPool(nullptr, &set), SQL1_BAD_ARGUMENT);

  // A handle whose number is not the plan's is no plan for a request.
  SQL1_HANDLE stale = plans[0];
  ++stale.number;
  EXPECT_EQ(Estimate({plans[1], stale}, &set), SQL1_INVALID_HANDLE);
}

TEST_F(AccessPlans, EbcdicStatementsAreKnownByTheirKeywords) {
  struct Case {
    const char* ascii;
    int32_t kind;
    uint32_t output, input;
  };
  const Case cases[] = {
      {"SELECT A, B FROM T WHERE C = ?", 1, 2, 2},
      {"  INSERT INTO T VALUES (?, ?)", 2, 2, 3},
      {"UPDATE T SET A = ?, B = 2, C = 3", 3, 4, 2},
      {"DELETE FROM T", 4, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ascii);
    const std::string ebcdic = Cp037(c.ascii, directory_);
    ASSERT_FALSE(ebcdic.empty()) << "iconv -t CP037 is needed and failed";
    ASSERT_NE(ebcdic, c.ascii);
    qtest::TraceCapture trace("ALL");
    const SQL1_HANDLE handle = Make(ebcdic);
    const SQL1_AccessPlan* plan = PlanOf(handle);
    EXPECT_EQ(plan->kind, c.kind);
    EXPECT_EQ(plan->flags, SQL1_PLAN_EBCDIC);
    // The working text begins at the keyword, still in EBCDIC.
    const std::string fromKeyword = ebcdic.substr(ebcdic.find_first_not_of('\x40'));
    EXPECT_EQ(std::string(plan->normalised), fromKeyword);
    // The trace shows the text in ASCII, never the raw bytes.
    EXPECT_TRUE(trace.Has("SQL is ebcdic  len = " + std::to_string(ebcdic.size())));
    EXPECT_TRUE(trace.Has(c.ascii));
    SQL1_VariableSet set{};
    EXPECT_EQ(Estimate({handle}, &set), 0);
    EXPECT_EQ(set.outputCapacity, c.output);
    EXPECT_EQ(set.inputCapacity, c.input);
    EXPECT_TRUE(trace.Has("Query is ebcdic type: " + std::to_string(c.kind)));
  }
  // A long EBCDIC text is traced in pieces; a byte with no ASCII form shows as '?'.
  std::string longText = Cp037("SELECT " + std::string(100, 'A') + " FROM T", directory_);
  longText += '\xFF';
  qtest::TraceCapture trace("ALL");
  Make(longText);
  EXPECT_TRUE(trace.Has("SELECT " + std::string(61, 'A')));
  EXPECT_TRUE(trace.Has(std::string(39, 'A') + " FROM T?"));
}

TEST_F(AccessPlans, HandlesAndTheRequesterEnd) {
  const SQL1_HANDLE first = Make("SELECT A FROM T");
  const SQL1_HANDLE second = Make("DELETE FROM T");
  SQL1_GlobalStore* store = qlbcore::GlobalStore();
  EXPECT_EQ(store->planCount, 2u);
  EXPECT_EQ(store->firstPlan, first.object);
  EXPECT_EQ(store->lastPlan, second.object);
  EXPECT_NE(first.number, second.number);

  // Stale or foreign handles are refused, and nothing changes.
  EXPECT_EQ(DropPrepare(SQL1_HandleWord(first) + 1, PlanOf(first)), SQL1_INVALID_HANDLE);
  EXPECT_EQ(DropPrepare(SQL1_HandleWord(first), nullptr), SQL1_INVALID_HANDLE);
  EXPECT_EQ(DropPrepare(SQL1_HandleWord(path_), reinterpret_cast<SQL1_AccessPlan*>(Path())),
            SQL1_INVALID_HANDLE);
  SQL1_HANDLE none{};
  EXPECT_EQ(Prepare(SQL1_HandleWord(path_) + 1, Path(), "SELECT A FROM T", &none),
            SQL1_INVALID_HANDLE);
  EXPECT_EQ(none.object, nullptr);
  EXPECT_EQ(store->planCount, 2u);
  EXPECT_EQ(Path()->busy, 0u);

  // Through the vectors, as callers reach them.
  SQL1_HANDLE third{};
  auto prepare = reinterpret_cast<decltype(&Prepare)>(SQL1_PathVectorDescriptor.vector->entries[6]);
  EXPECT_EQ(prepare(SQL1_HandleWord(path_), Path(), "UPDATE T SET A = 1", &third), 0);
  auto drop = reinterpret_cast<decltype(&DropPrepare)>(third.object->vector->vector->entries[0]);
  EXPECT_EQ(drop(SQL1_HandleWord(first), PlanOf(first)), 0);
  EXPECT_EQ(store->firstPlan, second.object);
  EXPECT_EQ(store->planCount, 2u);

  // The plans left go with the requester's end; a new requester starts with none.
  EXPECT_EQ(DestroyPath(SQL1_HandleWord(path_), Path()), 0);
  path_ = {};
  EXPECT_EQ(qlbcore::GlobalStore(), nullptr);
  SetUp();
  EXPECT_EQ(qlbcore::GlobalStore()->planCount, 0u);
  EXPECT_EQ(qlbcore::GlobalStore()->firstPlan, nullptr);
}

}  // namespace
