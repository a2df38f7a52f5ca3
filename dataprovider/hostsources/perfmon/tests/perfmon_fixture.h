// Helpers of the performance counter source's tests: counter attributes, rows, and
// processes with names of their own.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost/query_class.h"
#include "gnxhost/query_class_metric.h"
#include "gnxhost/result_instance.h"
#include "gnxhost/result_metric.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"

namespace gnxhost::perfmon_test {

inline QueryClassMetric* CounterAttribute(const char* counter, bool key = false, int scale = 0,
                                          int precision = 0) {
  auto* metric = new QueryClassMetric();
  metric->setPortavaName(counter);
  metric->setMetricName(counter);
  metric->setIsKey(key);
  metric->setScale(scale);
  metric->setPrecision(precision);
  return metric;
}

struct Row {
  std::string name;
  const ResultInstance* instance;
  const ResultMetric* value(const char* attribute) const {
    return instance->getResultMetric(attribute);
  }
};

// The rows of the group's last collection.
inline std::vector<Row> Rows(const QueryClass& group) {
  std::vector<Row> rows;
  for (ListCursor c = group.getResultInstanceCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* row = static_cast<const ResultInstance*>(c.getCurrentElement());
    rows.push_back({row->getInstanceName(), row});
  }
  return rows;
}

// Processes running program (sleep by default) under a command name of their own.
class NamedProcesses {
 public:
  NamedProcesses(const std::string& name, int count, const std::string& target = "/bin/sleep",
                 std::vector<std::string> arguments = {"60"}) {
    std::string dir = qtest::NamedDirectory("programs_" + name, true);
    std::string program = dir + "/" + name;
    std::filesystem::create_symlink(target, program);
    for (int i = 0; i < count; ++i) {
      std::vector<std::string> argv = {program};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      children_.push_back(std::make_unique<qtest::ChildProcess>(argv));
    }
    // The kernel gives each its command name at exec.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  bool started() const {
    for (const auto& child : children_)
      if (!child->started()) return false;
    return true;
  }
  qtest::ChildProcess& operator[](size_t i) { return *children_[i]; }
  size_t size() const { return children_.size(); }

 private:
  std::vector<std::unique_ptr<qtest::ChildProcess>> children_;
};

}  // namespace gnxhost::perfmon_test
