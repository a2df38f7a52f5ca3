// The catalog cache's order and lookups, the table filters, and the connection pool's
// hand-out order, waiting and refusals.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <tuple>

#include "qysdb/catalog.h"
#include "qysdb/cnx_pool.h"
#include "qysdb/database.h"

namespace {

// Joins the names without a separator, so tables with one-letter names read as their walk order.
std::string Walk(const JQWhTable_List& list) {
  std::string names;
  for (const auto& table : list.records()) names += table->name();
  return names;
}

TEST(QysCatalogCache, WalkOrderAndLookups) {
  JQWhTable_List list;
  EXPECT_EQ(nullptr, list.queryTable("A"));
  for (const char* name : {"A", "B", "C", "D"}) list.insert(std::make_unique<JQWhTable>("S", name));
  // The first table keeps the head and each later one goes in right behind it: A, then AB, then
  // ACB, then ADCB.
  EXPECT_EQ("ADCB", Walk(list));
  list.insert(std::make_unique<JQWhTable>("OTHER", "SALES"));
  // Inserted later, this SALES stands before the one of schema OTHER in the walk, and a lookup by
  // name alone stops at it.
  list.insert(std::make_unique<JQWhTable>("S", "SALES"));
  ASSERT_NE(nullptr, list.queryTable("SALES"));
  EXPECT_EQ("S", list.queryTable("SALES")->schema()) << "the first met in walk order";
  EXPECT_EQ(nullptr, list.queryTable("Sales")) << "lookups are case-sensitive";

  auto columns = std::make_unique<JQWhColumn_List>();
  EXPECT_EQ(nullptr, columns->queryColumn("X"));
  columns->insert(std::make_unique<JQWhColumn>("X", "INTEGER", 4, 10));
  // Of the 200 letters 128 are kept, so the lookup below with exactly 128 finds the column.
  columns->insert(std::make_unique<JQWhColumn>(std::string(200, 'L').c_str(), "CHAR", 1, 8));
  ASSERT_NE(nullptr, columns->queryColumn("X"));
  EXPECT_EQ(4, columns->queryColumn("X")->getSQLType());
  EXPECT_NE(nullptr, columns->queryColumn(std::string(128, 'L').c_str()))
      << "names hold 128 characters";
  list.queryTable("A")->setColumnList(std::move(columns));
}

// The first filter answers 213 for a name that ends in an underscore and one of the capitals H, D,
// W, M, Q or Y. A_HH has two letters after the underscore, cpu_d a small one and H no underscore,
// so they pass. The second answers 214 for names that begin with BIN$, and BIN without the dollar
// sign passes. Every name runs through both.
TEST(QysCatalogCache, TableFilters) {
  struct Case {
    const char* name;
    JQXCode aggregation;
    JQXCode recycle;
  } cases[] = {
      {"WORKLOAD_H", 213, 0}, {"CPU_D", 213, 0}, {"X_W", 213, 0}, {"X_M", 213, 0},
      {"X_Q", 213, 0},        {"X_Y", 213, 0},   {"CPU_X", 0, 0}, {"H", 0, 0},
      {"A_HH", 0, 0},         {"cpu_d", 0, 0},   {"_", 0, 0},     {"BIN$X", 0, 214},
      {"BIN$", 0, 214},       {"BIN", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.aggregation, JQDBCBase::notAggregationTableFilter(c.name)) << c.name;
    EXPECT_EQ(c.recycle, JQDBCBase::notOracleInternalTableFilter(c.name)) << c.name;
  }
}

TEST(QysCnxPool, SizeBelowOneGivesOneSlot) {
  for (int32_t size : {0, -5}) EXPECT_EQ(1, JQCnxPool(size).size());
}

TEST(QysCnxPool, LowestFreeSlotFirst) {
  JQCnxPool pool(3);
  JQCnxBase* a = pool.getCnx();
  JQCnxBase* b = pool.getCnx();
  JQCnxBase* c = pool.getCnx();
  EXPECT_EQ(pool.slot(0), a);
  EXPECT_EQ(pool.slot(1), b);
  EXPECT_EQ(pool.slot(2), c);
  pool.returnCnx(b);
  EXPECT_EQ(QYS_CNX_FREE, b->getStatus());
  EXPECT_EQ(b, pool.getCnx());
  // Slot 1 comes back before slot 0, so a pool that handed out connections in the order of their
  // return would give b first.
  pool.returnCnx(b);
  pool.returnCnx(a);
  EXPECT_EQ(a, pool.getCnx()) << "slot 0 returned after slot 1 is handed out first";
  EXPECT_EQ(b, pool.getCnx());
}

TEST(QysCnxPool, FourthCallerWaitsForAReturn) {
  JQCnxPool pool(3);
  JQCnxBase* held[3] = {pool.getCnx(), pool.getCnx(), pool.getCnx()};
  // The flag holds the main thread until the fourth caller's thread runs. Without it the 200
  // milliseconds could pass before that thread had started, and the timeout would prove nothing.
  std::atomic<bool> started{false};
  auto fourth = std::async(std::launch::async, [&] {
    started = true;
    return pool.getCnx();
  });
  while (!started) std::this_thread::yield();
  EXPECT_EQ(std::future_status::timeout, fourth.wait_for(std::chrono::milliseconds(200)));
  // Leaves an error text and context on the connection, so that the checks after its return have
  // something to find if they were kept.
  held[1]->setErrorMessage("last error");
  held[1]->setErrorContext(5, "node", "APP", "TABLE", "ATTR");
  pool.returnCnx(held[1]);
  ASSERT_EQ(std::future_status::ready, fourth.wait_for(std::chrono::seconds(10)));
  JQCnxBase* got = fourth.get();
  EXPECT_EQ(held[1], got);
  EXPECT_EQ("", got->getErrorMessage()) << "a returned connection forgets its last export";
  // Both start with values that a cleared context does not have, so 0 and null show that
  // getErrorContext wrote them.
  int32_t rows = -1;
  const char* table = "x";
  got->getErrorContext(&rows, nullptr, nullptr, &table, nullptr);
  EXPECT_EQ(0, rows);
  EXPECT_EQ(nullptr, table);
}

// A caller finds every connection reserved for the whole of the pool's wait: it is refused
// with 210 once the wait is over, not held for good; a return within the wait still serves it.
TEST(QysCnxPool, ACallerWaitsNoLongerThanThePoolsWait) {
  setenv("QYS_CNX_POOL_WAIT_SECONDS", "1", 1);  // this case runs in a process of its own
  JQCnxPool pool(1);
  JQCnxBase* held = pool.getCnx();
  ASSERT_NE(nullptr, held);
  auto waiter = std::async(std::launch::async, [&] {
    JQXCode status = 0;
    const auto start = std::chrono::steady_clock::now();
    JQCnxBase* got = pool.getCnx(&status);
    return std::make_tuple(got, status, std::chrono::steady_clock::now() - start);
  });
  // Thirty seconds bound the test itself: a pool that waits without end fails here. The measured
  // wait must then lie between the configured second and a generous 20, which leaves room for a
  // slow machine.
  ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(30)))
      << "the wait has no end";
  const auto [got, status, waited] = waiter.get();
  EXPECT_EQ(nullptr, got);
  EXPECT_EQ(QYS_NO_CONNECTION_LEFT, status);
  EXPECT_GE(waited, std::chrono::seconds(1));
  EXPECT_LT(waited, std::chrono::seconds(20));

  auto served = std::async(std::launch::async, [&] { return pool.getCnx(); });
  // Gives the second caller time to begin waiting, while staying far inside the pool's one second,
  // so the return meets a waiter.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pool.returnCnx(held);
  ASSERT_EQ(std::future_status::ready, served.wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(held, served.get());
}

// The waiter must still be waiting after a null and a foreign connection are returned, and must
// wake for the pool's own. The pool has one slot, so a wrongly accepted return would show as an
// early result.
TEST(QysCnxPool, RefusedReturnsWakeNoOne) {
  JQCnxPool pool(1);
  JQCnxPool other(1);
  JQCnxBase* mine = pool.getCnx();
  JQCnxBase* foreign = other.getCnx();
  auto waiter = std::async(std::launch::async, [&] { return pool.getCnx(); });
  pool.returnCnx(nullptr);
  pool.returnCnx(foreign);
  EXPECT_EQ(QYS_CNX_RESERVED, foreign->getStatus()) << "a connection of another pool is left alone";
  EXPECT_EQ(std::future_status::timeout, waiter.wait_for(std::chrono::milliseconds(200)));
  pool.returnCnx(mine);
  ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(10)));
  EXPECT_EQ(mine, waiter.get());
  pool.returnCnx(mine);
  // The second return finds the connection free already; the next getCnx still hands it out as
  // usual.
  pool.returnCnx(mine);
  EXPECT_EQ(QYS_CNX_FREE, mine->getStatus()) << "a double return changes nothing";
  EXPECT_EQ(mine, pool.getCnx());
}

// A connection that was not opened answers 212 both when asked for its state and when closed.
TEST(QysCnxPool, NewConnectionsAreClosedAndFree) {
  JQCnxPool pool(2);
  EXPECT_EQ(212u, pool.slot(0)->isNUll());
  EXPECT_EQ(QYS_CNX_FREE, pool.slot(1)->getStatus());
  EXPECT_EQ(212u, pool.slot(0)->disconnect()) << "closing a connection never opened";
}

}  // namespace
