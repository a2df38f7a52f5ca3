// A filter-engine predicate whose end of sample asks for rows of missing items: the
// collected rows are replaced by one row per item not seen, for the agent's own node.
#include "agent_test.h"
#include "plan_builder.h"
#include "qfn/ras1.h"
#include "qgn/node.h"
#include "qgn/status.h"
#include "qtest/trace_capture.h"

namespace agenttest {
namespace {

constexpr uint32_t kRow = 80;
constexpr int16_t kItem = 20;  // ITEM, char 8
constexpr int16_t kOrigin = 40;  // ORIGINNODE, char 32

class ItemRequest : public vexo {
 public:
  ItemRequest(StartDetail d, ContextInfo* c, TableManager* m) : vexo(std::move(d), c, m) {
    SetRowSize(kRow);
    SetAllocationDefault(1);
  }
  void PrintSelf() override {}
  int TakeSample() override {
    for (const std::string& item : items) {
      std::vector<char> row(kRow, ' ');
      memcpy(row.data() + kItem, item.data(), item.size());
      if (CheckForException(row.data())) InsertRow(row.data());
    }
    return 0;
  }
  int NumColumns() override { return 3; }
  int GetColumnInfo(ColumnInfo* info, int index) override {
    static const ColumnInfo kColumns[] = {{"COUNT", 0, 4, IntfLong},
                                          {"ITEM", kItem, 8, IntfChar},
                                          {"ORIGINNODE", kOrigin, 32, IntfChar}};
    if (index < 0 || index > 2) return VEXO_ST_NO_CLOSE;
    *info = kColumns[index];
    return 0;
  }
  int ColumnIsException(char*, const char*, _IntfOper, const char*) override { return 0; }
  std::vector<std::string> items;
};

class ItemManager : public TableManager {
 public:
  ItemManager() : TableManager("APP", "ITEMS") {}
  vexo* CreateRequest(StartDetail d, ContextInfo* c) override {
    return new ItemRequest(std::move(d), c, this);
  }
};

Novem_PredicateFilter* SearchFor(const std::vector<std::string>& values) {
  fltest::PlanBuilder plan;
  fltest::PoolBuilder pool;
  fltest::PlanElement e;
  e.op = 33;  // a search list over ITEM
  e.function = 12;
  e.col = kItem;
  e.colLen = 8;
  e.type = 452;
  e.lit2 = 1;
  e.name = "ITEM";
  plan.record(kRow).add(e);
  std::vector<fltest::PoolBuilder::SearchValue> list;
  for (const std::string& v : values) list.push_back({v});
  pool.search(1, list, 0, kItem);
  fltest::Bytes p = plan.bytes();
  fltest::Bytes l = pool.bytes();
  fltest::Bytes both(p);
  both.insert(both.end(), l.begin(), l.end());
  return new Novem_PredicateFilter(static_cast<unsigned short>(p.size()),
                                   static_cast<unsigned short>(l.size()), both.data());
}

TEST(MissingRows, UnseenItemsBecomeRowsOfTheAgentsNode) {
  auto* table = new ItemManager();
  ASSERT_EQ(TableManager::RegisterWithManager(table), 0);
  Novem_PredicateFilter* predicate = SearchFor({"ABC     ", "ABD     ", "ZZZZZZZZ"});
  ASSERT_EQ(predicate->Valid(), 1);
  EXPECT_EQ(predicate->PrefilterStatus(), 0);
  StartDetail d = Detail(IntfEvent, 60000, "MISSING", "", predicate);
  ContextInfo context{1, 0};
  ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
  auto* r = static_cast<ItemRequest*>(vexo::UseHandle(context.agentRequestId));
  ASSERT_NE(r, nullptr);
  r->items = {"ABD", "QQQ"};
  ASSERT_EQ(r->DriveDataCollection(), 0);
  std::vector<std::string> items;
  for (uint32_t i = 0; i < r->NumDataItems(); ++i) {
    items.push_back(std::string(r->Data(static_cast<int>(i)) + kItem, 8));
    EXPECT_EQ(Field(r->Data(static_cast<int>(i)), kOrigin, 32), Novem_GetOriginnode());
  }
  EXPECT_EQ(items, (std::vector<std::string>{"ABC     ", "ZZZZZZZZ"}));
  // Every item seen: no rows.
  r->ClearCount();
  r->items = {"ABC", "ABD", "ZZZZZZZZ"};
  ASSERT_EQ(r->DriveDataCollection(), 0);
  EXPECT_EQ(r->NumDataItems(), 0u);
  // The filter hands out its element; a character value comes without its blanks.
  FLT1_FILTERINFO* info = nullptr;
  r->ResetFilterIndex();
  ASSERT_EQ(r->GetFilterInfo(&info), 0);
  EXPECT_STREQ(info->columnName, "ITEM");
  // The trace dump names the element.
  // Other threads of the process (the transport's) trace too while the capture is set.
  qtest::TraceCapture trace(nullptr);
  ASSERT_EQ(RAS1_Configure("ALL"), 0);
  r->DumpThresholds();
  RAS1_Configure("NONE");
  EXPECT_TRUE(trace.Has("<ITEM,"));
  r->Drop();
}

TEST(MissingRows, BrokenPlanTurnsFilteringOffAndRefusesPrefilterRequests) {
  auto* table = new ItemManager();
  ASSERT_EQ(TableManager::RegisterWithManager(table), 0);
  const unsigned char garbage[16] = {1, 2, 3};
  auto* broken = new Novem_PredicateFilter(8, 8, garbage);
  EXPECT_EQ(broken->Valid(), 0);
  StartDetail d = Detail(IntfEvent, 60000, "", "PREFILT()", broken);
  ContextInfo context{1, 0};
  EXPECT_EQ(static_cast<uint32_t>(table->AddRequest(std::move(d), &context)),
            VEXO_ST_BAD_PREFILTER);
  EXPECT_TRUE(Gone(context.agentRequestId));
}

}  // namespace
}  // namespace agenttest
