#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qbscore/metrics.h"
#include "qfn/ras1.h"
#include "qtest/trace_capture.h"

namespace {

struct Figures {
  uint32_t process;
  uint32_t cls;
  uint32_t count;
  const qbsmt_metric_t* metric;
};

Figures read(const char* class_name, const void* address) {
  Figures out{};
  qbsmt_anchor_t* anchor = qbsmtlme();
  if (!anchor) return out;
  out.process = anchor->bytes;
  for (qbsmt_class_t* c = anchor->classes.next; c != &anchor->classes; c = c->next) {
    if (std::string(c->name) != class_name) continue;
    out.cls = c->bytes;
    out.count = c->count;
    void* entry = nullptr;
    if (THB1_Find(c->metrics, nullptr, &address, &entry) == 0) out.metric = static_cast<qbsmt_metric_t*>(entry);
  }
  qbsmtume();
  return out;
}

class QbsStorageMetrics : public ::testing::Test {
 protected:
  void SetUp() override {
    qbsmtint();
    qbsmtswh(1);
  }
  void TearDown() override { qbsmtrls(); }
  int a = 0, b = 0;
};

TEST(QbsStorageMetricsSwitch, OffUnlessTheSettingSaysYes) {
  unsetenv("QLB_INSTRUMENTATION");
  qbsmtint();
  EXPECT_EQ(qbsmtact(), 0);
  int object = 0;
  qbsmtupm(QBSMT_CREATE, &object, "pool", "p", 1, 100, 0, 0);
  qbsmtswh(1);
  EXPECT_EQ(read("pool", &object).count, 0u);  // nothing was recorded while off

  setenv("QLB_INSTRUMENTATION", "yes", 1);
  setenv("QLB_INSTRUMENTATION_ADDRESS", "ENABLED", 1);
  qbsmtswh(0);
  qbsmtint();
  EXPECT_EQ(qbsmtact(), 1);
  EXPECT_EQ(qbsmtadv(), 1);
  qbsmtads(0);
  EXPECT_EQ(qbsmtadv(), 0);
  qbsmtrls();
}

TEST_F(QbsStorageMetrics, OperationsKeepMetricClassAndProcessTotals) {
  qbsmtupm(QBSMT_CREATE, &a, "pool", "first", 1, 100, 0, 0);
  qbsmtupm(QBSMT_GROW, &a, "pool", nullptr, 0, 50, 1, 0);
  qbsmtupm(QBSMT_SHRINK, &a, "pool", nullptr, 0, 30, 0, 1);
  Figures f = read("pool", &a);
  ASSERT_NE(f.metric, nullptr);
  EXPECT_EQ(f.metric->bytes, 120u);
  EXPECT_EQ(f.metric->inserts, 1u);
  EXPECT_EQ(f.metric->deletes, 1u);
  EXPECT_EQ(f.cls, 120u);
  EXPECT_EQ(f.process, 120u);

  qbsmtupm(QBSMT_CREATE, &b, "table", "other", 2, 7, 0, 0);
  qbsmtupm(QBSMT_SET, &a, "pool", nullptr, 0, 10, 4, 5);
  f = read("pool", &a);
  EXPECT_EQ(f.metric->bytes, 10u);
  EXPECT_EQ(f.metric->inserts, 4u);
  EXPECT_EQ(f.cls, 10u);
  EXPECT_EQ(f.process, 17u);

  qbsmtupm(QBSMT_RENAME_SET, &a, "pool", "renamed", 9, 12, 0, 0);
  f = read("pool", &a);
  EXPECT_STREQ(f.metric->name, "renamed");
  EXPECT_EQ(f.metric->id, 9);
  EXPECT_EQ(f.cls, 12u);
  qbsmtupm(QBSMT_RENAME, &a, "pool", nullptr, 3, 999, 0, 0);
  f = read("pool", &a);
  EXPECT_STREQ(f.metric->name, "renamed");
  EXPECT_EQ(f.metric->id, 3);
  EXPECT_EQ(f.metric->bytes, 12u);

  qbsmtupm(QBSMT_DELETE, &a, "pool", nullptr, 0, 0, 0, 0);
  f = read("pool", &a);
  EXPECT_EQ(f.metric, nullptr);
  EXPECT_EQ(f.cls, 0u);
  EXPECT_EQ(f.count, 0u);
  EXPECT_EQ(f.process, 7u);
}

TEST_F(QbsStorageMetrics, RefusedOperationsChangeNothing) {
  qbsmtupm(QBSMT_CREATE, &a, "pool", "first", 1, 100, 0, 0);
  qbsmtupm(QBSMT_CREATE, &a, "pool", "again", 1, 100, 0, 0);  // status 4
  qbsmtupm(7, &a, "pool", nullptr, 0, 100, 0, 0);               // unknown operation
  qbsmtupm(QBSMT_GROW, &b, "pool", nullptr, 0, 100, 0, 0);      // not in the class
  qbsmtupm(QBSMT_GROW, nullptr, "pool", nullptr, 0, 100, 0, 0);
  Figures f = read("pool", &a);
  EXPECT_EQ(f.count, 1u);
  EXPECT_EQ(f.cls, 100u);
  EXPECT_EQ(f.process, 100u);
  EXPECT_STREQ(f.metric->name, "first");

  qbsmtupm(QBSMT_CREATE, &a, "table", "same address", 1, 5, 0, 0);  // other class: a metric of its own
  EXPECT_EQ(read("table", &a).count, 1u);
  EXPECT_EQ(read("pool", &a).process, 105u);
}

TEST_F(QbsStorageMetrics, LongNamesAreCutAndReleaseTurnsMetricsOff) {
  const std::string long_class(70, 'c');
  qbsmtupm(QBSMT_CREATE, &a, long_class.c_str(), std::string(80, 'n').c_str(), 1, 1, 0, 0);
  Figures f = read(long_class.substr(0, 63).c_str(), &a);
  ASSERT_NE(f.metric, nullptr);
  EXPECT_EQ(std::string(f.metric->name), std::string(63, 'n'));
  qtest::TraceCapture trace(nullptr);
  ASSERT_EQ(RAS1_Configure("NONE (COMP:QBS FLOW)"), 0);
  qbsmtrsm();
  const std::string lines = trace.Text();
  EXPECT_NE(lines.find("Storage Metric Snapshot at <"), std::string::npos);
  EXPECT_NE(lines.find("Total Bytes: <1> bytes"), std::string::npos);
  EXPECT_NE(lines.find("  Class name <" + long_class.substr(0, 63) + "> bytes [1]"), std::string::npos);
  EXPECT_NE(lines.find("    Name=<" + std::string(63, 'n') + "> id=[1] bytes=[1]"), std::string::npos);
  EXPECT_NE(lines.find(std::string(81, '-')), std::string::npos);
  qbsmtrls();
  EXPECT_EQ(qbsmtlme(), nullptr);  // finds no anchor and turns metrics off
  EXPECT_EQ(qbsmtact(), 0);
  qbsmtupm(QBSMT_CREATE, &b, "pool", "x", 1, 1, 0, 0);  // off: returns at once
}

}  // namespace
