// Shared pieces of the log monitor's tests: a clock the test moves, settings answered from
// a table, groups with their metrics, the rows of a result set as texts, and the fake
// engine reset before every case.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_engine_control.h"
#include "gnxhost_logmonitor/log_monitor_query_class.h"
#include "gnxhost_logmonitor/source_result_instance.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/clock.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/utf8_string.h"
#include "qlogfmt/format_settings.h"
#include "table_settings.h"

namespace logmonitor_test {

using gnxhost::LogMonitorQueryClass;

class ManualClock : public gnxhost::Clock {
 public:
  gnxhost::DpTime now() const override { return {seconds, 0}; }
  void Advance(int64_t by) { seconds += by; }
  int64_t seconds = 1'700'000'000;
};

using logfmt_test::TableSettings;

struct MetricSpec {
  const char* name;
  const char* metric_name;
  int32_t raw_type;
};

inline void AddMetrics(LogMonitorQueryClass& query, const std::vector<MetricSpec>& metrics) {
  for (const MetricSpec& spec : metrics) {
    auto* metric = new gnxhost::Metric();
    metric->setPortavaName(spec.name);
    metric->setMetricName(spec.metric_name);
    metric->setRawMetricType(spec.raw_type);
    query.addMetric(metric);
  }
}

// An MDL text whose table is the group LOGS, watching one file.
inline std::string SimpleMdl(const std::string& table = "LOGS",
                             const std::string& file = "/var/log/app.log") {
  return "//APPL XDPLOG\n//NAME " + table + " S 300 @Log records\n//SOURCE FILE '" + file +
         "'\n//ATTRIBUTES ';'\nmsg S 200\ncount C 999999\n";
}

inline std::string ValueText(const gnxhost::ResultMetric& value) {
  std::unique_ptr<gnxhost::UTF8String> owned;
  gnxhost::UTF8String* text = value.toUTF8String(&owned);
  return text && text->getUTF8Value() ? text->getUTF8Value() : "";
}

using Row = std::vector<std::string>;

// Each row as its source followed by its values.
inline std::vector<Row> Rows(gnxhost::ListCursor cursor) {
  std::vector<Row> rows;
  for (; cursor.hasMoreElements(); cursor.setToNext()) {
    auto* row = static_cast<gnxhost::ResultInstance*>(cursor.getCurrentElement());
    auto* sourced = dynamic_cast<gnxhost::SourceResultInstance*>(row);
    Row values{sourced ? sourced->getSource() : "?"};
    for (gnxhost::ListCursor v = row->getMetricCursor(); v.hasMoreElements(); v.setToNext())
      values.push_back(ValueText(*static_cast<gnxhost::ResultMetric*>(v.getCurrentElement())));
    rows.push_back(values);
  }
  return rows;
}

inline void SetProperty(const char* name, const char* value) {
  gnxhost::ConfigMap::instance().setConfigurationProperty(name, value);
}

// A row from the engine's thread through the registered data callback.
inline int SendRow(const char* table, const char* source, const char* description,
                   const std::vector<QAVP_AttributePair>& pairs, const char* application = "XDP") {
  return FakeEngine_SendRow(application, table, source, description, pairs.data(),
                            static_cast<int>(pairs.size()));
}

class FakeEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeEngine_Reset(); }
};

}  // namespace logmonitor_test
