// Test support: a small attribute table whose rows the test supplies, a remote manager that
// records what would go to the server, and helpers to start requests and wait for passes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qgn/builtin_tables.h"
#include "qgn/predicate.h"
#include "qgn/remote_manager.h"
#include "qgn/request.h"
#include "qgn/status.h"
#include "qgn/table_manager.h"
#include "qgn/timer.h"

namespace agenttest {

// Row of the fake table (56 bytes).
struct FakeRow {
  std::string origin;  // ORIGINNODE, char 32 at 0
  std::string name;    // NAME, char 16 at 32
  int32_t value = 0;   // VALUE, long at 48
  uint32_t count = 0;  // COUNT, ulong at 52
};
inline constexpr uint32_t kFakeRowSize = 56;

inline std::vector<char> Encode(const FakeRow& r) {
  std::vector<char> row(kFakeRowSize, ' ');
  memcpy(row.data(), r.origin.data(), std::min<size_t>(r.origin.size(), 32));
  memcpy(row.data() + 32, r.name.data(), std::min<size_t>(r.name.size(), 16));
  for (int i = 0; i < 4; ++i) row[48 + i] = static_cast<char>(static_cast<uint32_t>(r.value) >> (8 * i));
  for (int i = 0; i < 4; ++i) row[52 + i] = static_cast<char>(r.count >> (8 * i));
  return row;
}

inline std::string Field(const char* row, size_t offset, size_t length) {
  std::string text(row + offset, length);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// What the fake table's TakeSample offers; shared by every request of the table.
struct FakeSource {
  std::mutex mutex;
  std::vector<FakeRow> rows;
  bool fail = false;  // TakeSample raises a fault
  int passes = 0;
  int takeMs = 0;  // how long each collection takes
};

class FakeRequest : public vexo {
 public:
  FakeRequest(StartDetail start, ContextInfo* context, TableManager* manager, FakeSource* source)
      : vexo(std::move(start), context, manager), source_(source) {
    SetRowSize(kFakeRowSize);
    SetAllocationDefault(2);
  }
  void PrintSelf() override {}
  int TakeSample() override;
  int NumColumns() override { return 4; }
  int GetColumnInfo(ColumnInfo* info, int index) override {
    static const ColumnInfo kColumns[] = {{"ORIGINNODE", 0, 32, IntfChar},
                                          {"NAME", 32, 16, IntfChar},
                                          {"VALUE", 48, 4, IntfLong},
                                          {"COUNT", 52, 4, IntfUlong}};
    if (index < 0 || index >= 4) return VEXO_ST_NO_CLOSE;
    *info = kColumns[index];
    return 0;
  }
  int ColumnIsException(char* row, const char* column, _IntfOper op, const char* value) override {
    if (strcmp(column, "ORIGINNODE") == 0) return IsException(op, row, value, 32);
    if (strcmp(column, "NAME") == 0) return IsException(op, row + 32, value, 16);
    if (strcmp(column, "VALUE") == 0) {
      int32_t v;
      memcpy(&v, row + 48, 4);
      return IsException(op, v, value);
    }
    if (strcmp(column, "COUNT") == 0) {
      uint32_t v;
      memcpy(&v, row + 52, 4);
      return IsException(op, v, value);
    }
    return 0;
  }

 private:
  FakeSource* source_;
};

class FakeManager : public TableManager {
 public:
  FakeManager(const char* application, const char* table, FakeSource* source)
      : TableManager(application, table), source_(source) {}
  vexo* CreateRequest(StartDetail start, ContextInfo* context) override {
    if (refuse) return nullptr;
    return new FakeRequest(std::move(start), context, this, source_);
  }
  bool refuse = false;

 private:
  FakeSource* source_;
};

// One sample as the server would receive it.
struct SentSample {
  uint32_t proxyRequestId;
  uint32_t rowSize;
  std::vector<std::vector<char>> rows;
  std::chrono::system_clock::time_point at{};  // when the send began
};

// Records samples and stop reports instead of sending them.
class RecordingManager : public RemoteManager {
 public:
  // Connected, as after registration with a server; Connected(0) plays a lost connection.
  RecordingManager() { ActiveProxyConnection(1); }
  void Connected(int active) { ActiveProxyConnection(active); }
  int Sample(DataSample* sample, ContextInfo* context) override {
    std::function<void(uint32_t)> during;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      SentSample s{context->proxyRequestId, sample->rowSize, {}, std::chrono::system_clock::now()};
      for (uint32_t i = 0; i < sample->rowCount; ++i) {
        const char* row = reinterpret_cast<const char*>(sample->rows) + static_cast<size_t>(i) * sample->rowSize;
        s.rows.emplace_back(row, row + sample->rowSize);
      }
      samples_.push_back(std::move(s));
      changed_.notify_all();
      during = duringSample_;
    }
    // Runs while the sender still waits for this call, as a slow server makes it wait.
    if (during) during(context->proxyRequestId);
    return sampleStatus;
  }
  int Stopped(ContextInfo* context, unsigned long status) override {
    std::lock_guard<std::mutex> guard(mutex_);
    stops_.emplace_back(context->proxyRequestId, static_cast<uint32_t>(status));
    changed_.notify_all();
    return 0;
  }
  void sendFailed() override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++reconnects_;
  }
  std::vector<SentSample> Samples() {
    std::lock_guard<std::mutex> guard(mutex_);
    return samples_;
  }
  std::vector<std::pair<uint32_t, uint32_t>> Stops() {
    std::lock_guard<std::mutex> guard(mutex_);
    return stops_;
  }
  int Reconnects() {
    std::lock_guard<std::mutex> guard(mutex_);
    return reconnects_;
  }
  // Waits until the predicate over the samples holds (at most the time-out).
  bool WaitFor(const std::function<bool(const std::vector<SentSample>&)>& done, int seconds = 8) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, std::chrono::seconds(seconds), [&] { return done(samples_); });
  }
  int sampleStatus = 0;
  // Called on the sender's thread after each recorded sample, before the send returns.
  void DuringSample(std::function<void(uint32_t proxyRequestId)> call) {
    std::lock_guard<std::mutex> guard(mutex_);
    duringSample_ = std::move(call);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SentSample> samples_;
  std::vector<std::pair<uint32_t, uint32_t>> stops_;
  int reconnects_ = 0;
  std::function<void(uint32_t)> duringSample_;
};

// A start request's details; instructions and thresholds are handed over to the request.
inline StartDetail Detail(_IntfSampleType type, uint32_t intervalMs, const char* situation,
                          const char* instructions, Novem_Predicate* predicate = nullptr) {
  StartDetail d;
  d.detail.sampleType = type;
  d.detail.interval = intervalMs;
  strncpy(d.detail.situationName, situation, sizeof(d.detail.situationName) - 1);
  d.instructions = std::make_unique<char[]>(strlen(instructions) + 1);
  strcpy(d.instructions.get(), instructions);
  d.predicate.reset(predicate);
  return d;
}

// Thresholds as the server sends them: {operator, column, value}.
struct Threshold {
  uint16_t oper;
  const char* column;
  const char* value;
};
inline Novem_PredicateArray* Thresholds(std::initializer_list<Threshold> list) {
  std::vector<unsigned char> bytes(list.size() * NOVEM_PRED_ENTRY, 0);
  size_t i = 0;
  for (const Threshold& t : list) {
    unsigned char* e = bytes.data() + i++ * NOVEM_PRED_ENTRY;
    e[0] = static_cast<unsigned char>(t.oper);
    e[1] = static_cast<unsigned char>(t.oper >> 8);
    strncpy(reinterpret_cast<char*>(e + 2), t.column, 12);
    strncpy(reinterpret_cast<char*>(e + 14), t.value, 64);
  }
  return new Novem_PredicateArray(static_cast<int>(list.size()), bytes.data());
}

// A private directory below the test root.
inline std::filesystem::path TestDir(const std::string& name) {
  const char* root = getenv("QUENDAL_TEST_ROOT");
  std::filesystem::path dir = std::filesystem::path(root != nullptr ? root : "/tmp") /
                              ("agentcore_" + name + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline bool WaitUntil(const std::function<bool()>& done, int seconds = 8) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Whether the request of a handle has ended (a check that finds it drops its pin again).
inline bool Gone(uint32_t handle) {
  vexo* request = vexo::UseHandle(handle);
  if (request == nullptr) return true;
  request->Drop();
  return false;
}

// The framework with a recording server connection and running timers.
class AgentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The operations log goes to the test's own directory unless the test names one.
    setenv("VEXO_LOG_PATH", TestDir("log").c_str(), 0);
    RemoteManager::Install(&server);
    while (JQRA_enable_timer() > 0) {
    }
  }
  void TearDown() override {}
  RecordingManager& server = *new RecordingManager();  // outlives the timer thread
};

}  // namespace agenttest
