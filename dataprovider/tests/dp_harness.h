// Test harness of the data provider: agent definitions whose groups are served by a
// test-only query class with scripted rows, real framework table managers and requests,
// and a record of every row handed to a request's AddData.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_host/request_info.h"
#include "gnxhost_host/thread_pool_status.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/clock.h"
#include "gnxhost_runtime/generic_agent.h"
#include "gnxhost_runtime/thread_pool.h"
#include "qgn/predicate.h"
#include "qgn/remote_manager.h"

namespace dptest {

// A clock the test moves.
class ManualClock : public gnxhost::Clock {
 public:
  gnxhost::DpTime now() const override {
    std::lock_guard<std::mutex> guard(mutex_);
    return {seconds_, 0};
  }
  void set(int64_t seconds) {
    std::lock_guard<std::mutex> guard(mutex_);
    seconds_ = seconds;
  }
  void advance(int64_t seconds) {
    std::lock_guard<std::mutex> guard(mutex_);
    seconds_ += seconds;
  }

 private:
  mutable std::mutex mutex_;
  int64_t seconds_ = 0;
};

// One value of a scripted row, in the order of the group's plain attributes.
using Value = std::variant<int32_t, int64_t, uint64_t, double, std::string>;
struct ScriptedRow {
  std::vector<Value> values;
};

// The test-only query class: each collection serves the next scripted set of rows (the
// last one again when the script runs out).
class ScriptedQueryClass : public gnxhost::ResultsManager {
 public:
  ScriptedQueryClass(const char* application, const char* group, int32_t object_type = 99)
      : ResultsManager(application, group, object_type) {}
  // A subnode's copy: same attributes, a script of its own.
  ScriptedQueryClass(const ScriptedQueryClass& source, const char* key)
      : ResultsManager(source, key) {}
  ZJClientClass* subnodeCopy(const char* key, void*) override {
    return new ScriptedQueryClass(*this, key);
  }
  // The class named as read by this one (join, rollup and filter sources), or none.
  gnxhost::ZJClientClass* refers_to = nullptr;
  void* getQueryReferences() override;
  // Request information handed over, by request identifier.
  void setRequestInfo(const char* id, std::unique_ptr<gnxhost::RequestInfo> info) override;
  void removeRequestInfo(const char* id) override;
  std::map<std::string, gnxhost::RequestInfoList> requestInfo() {
    std::lock_guard<std::mutex> guard(mutex_);
    return request_info_;
  }
  // Every list handed over, taken back or not, by request identifier.
  std::map<std::string, gnxhost::RequestInfoList> requestInfoSeen() {
    std::lock_guard<std::mutex> guard(mutex_);
    return request_info_seen_;
  }
  int removedRequestInfo() {
    std::lock_guard<std::mutex> guard(mutex_);
    return removed_;
  }
  void push(std::vector<ScriptedRow> rows) {
    std::lock_guard<std::mutex> guard(mutex_);
    script_.push_back(std::move(rows));
  }
  int collections() {
    std::lock_guard<std::mutex> guard(mutex_);
    return collections_;
  }
  // Collections whose context is a text (the configuration commands' rescans) keep it.
  bool record_text_contexts = false;
  std::vector<std::string> contexts() {
    std::lock_guard<std::mutex> guard(mutex_);
    return contexts_;
  }
  // Runs while a collection holds the collection mutex (tests of the trylock path).
  std::function<void()> during_collection;

  void internalCollectData(void*) override;
  void printResults() override {}
  const char* getPerfObjectName() override { return "scripted"; }
  int32_t getPerfObjectStatus() override { return status; }
  int32_t getPerfErrorCode() override { return error; }
  std::unique_ptr<gnxhost::ResultInstance> makeRow(const ScriptedRow& row);

  int32_t status = 0;
  int32_t error = 0;

 private:
  std::mutex mutex_;
  std::vector<std::vector<ScriptedRow>> script_;
  std::map<std::string, gnxhost::RequestInfoList> request_info_;
  std::map<std::string, gnxhost::RequestInfoList> request_info_seen_;
  std::vector<std::string> contexts_;
  int removed_ = 0;
  size_t next_ = 0;
  int collections_ = 0;
};

// A row handed to a request's AddData.
struct HandedRow {
  std::string table;
  uint32_t request;  // the request's proxy id
  std::vector<uint8_t> bytes;
  bool inserted;
};

// Records every AddData call of every harness request.
class RowRecorder {
 public:
  void add(HandedRow row) {
    std::lock_guard<std::mutex> guard(mutex_);
    rows_.push_back(std::move(row));
  }
  std::vector<HandedRow> rows() {
    std::lock_guard<std::mutex> guard(mutex_);
    return rows_;
  }
  std::vector<HandedRow> rowsOf(uint32_t request);
  void clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    rows_.clear();
  }
  void setHandle(uint32_t request, uint32_t handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    handles_[request] = handle;
  }
  void noteDispatch(uint32_t request) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++dispatches_[request];
  }
  int dispatches(uint32_t request) {
    std::lock_guard<std::mutex> guard(mutex_);
    return dispatches_[request];
  }
  uint32_t handle(uint32_t request) {
    std::lock_guard<std::mutex> guard(mutex_);
    return handles_[request];
  }

 private:
  std::mutex mutex_;
  std::vector<HandedRow> rows_;
  std::map<uint32_t, uint32_t> handles_;
  std::map<uint32_t, int> dispatches_;
};
RowRecorder& recorder();

// The request class of the harness: a sample collects the table's query class (when its
// cache has expired) and sends its rows; AddData inserts a demand request's rows and other
// rows that meet the thresholds.
class HarnessRequest : public gnxhost::GenericAgentBase {
 public:
  using GenericAgentBase::GenericAgentBase;
  int TakeSample() override;
  int AddData(char* row, int32_t row_size) override;
  int Dispatch() override;
};

// The framework with a remote manager that records samples instead of sending them.
class RecordingServer : public RemoteManager {
 public:
  RecordingServer() { ActiveProxyConnection(1); }
  int Sample(DataSample* sample, ContextInfo* context) override;
  int Stopped(ContextInfo*, unsigned long) override { return 0; }
  // Rows sent for the request, all samples together.
  std::vector<std::vector<uint8_t>> sentRows(uint32_t request);
  int samples(uint32_t request);

 private:
  std::mutex mutex_;
  std::map<uint32_t, std::vector<std::vector<uint8_t>>> rows_;
  std::map<uint32_t, int> samples_;
};

// Thresholds as the server sends them: {operator, column, value}.
struct Threshold {
  uint16_t oper;
  const char* column;
  const char* value;
};
Novem_PredicateArray* Thresholds(const std::vector<Threshold>& list);

class DataProviderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Reads the definition (the dispatcher records XML errors: none expected) and makes a
  // registered table manager for every group that has metadata and a query class.
  // Requests are the harness's own unless a factory is given.
  void load(const std::string& definition, gnxhost::RequestFactory factory = nullptr);
  ScriptedQueryClass* scripted(const char* group);
  gnxhost::GenericAgentManager* manager(const char* group);
  // Starts a request on the group's table and waits until its first sample was sent.
  // Returns the request's proxy id.
  uint32_t request(const char* group, _IntfSampleType type,
                   const std::vector<Threshold>& thresholds = {});
  // Starts a request and returns without waiting (event requests); instructions as the
  // server writes them ("HIST(...)" makes a history request).
  uint32_t start(const char* group, _IntfSampleType type,
                 const std::vector<Threshold>& thresholds = {}, const char* instructions = "");
  bool waitUntil(const std::function<bool()>& done, int seconds = 10);
  std::vector<std::vector<uint8_t>> handed(uint32_t request);

  ManualClock clock;
  // The pool the thread pool status table reports (none unless a test makes one before load).
  std::unique_ptr<gnxhost::ThreadPool> thread_pool;
  static RecordingServer* server;
  std::vector<std::pair<uint32_t, gnxhost::GenericAgentManager*>> started_;
};

// The bytes as hexadecimal pairs, 16 to a line (readable failure output).
std::string hex(const std::vector<uint8_t>& bytes);

}  // namespace dptest
