// Test support of the persisted situations: a server connection that records the
// exchange, a fixture with its own situation file and a fake attribute table.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "agent_test.h"
#include "qgn/persist_situation.h"
#include "qtest/hex_fixture.h"

namespace persisttest {

// The recording connection plus the exchange calls.
class ExchangeManager : public agenttest::RecordingManager {
 public:
  int sendRequestListAck(char* node, StoredRequest* list, int count) override {
    std::lock_guard<std::mutex> hold(mutex_);
    acks_.emplace_back(list, list + count);
    ackNode_ = node;
    return 0;
  }
  void finishedPersistExchange() override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++finished_;
  }
  int PersistExchangeInProgress() override { return exchange.load(); }
  std::vector<std::vector<StoredRequest>> Acks() {
    std::lock_guard<std::mutex> hold(mutex_);
    return acks_;
  }
  int Finished() {
    std::lock_guard<std::mutex> hold(mutex_);
    return finished_;
  }
  std::atomic<int> exchange{0};

 private:
  std::mutex mutex_;
  std::vector<std::vector<StoredRequest>> acks_;
  std::string ackNode_;
  int finished_ = 0;
};

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> Fixture(const std::string& name) {
  return qtest::LoadFixture(std::string(PERSIST_FIXTURES) + "/" + name);
}

// A private situation file "sit.str", a recording server and the table KFK.FAKETAB.
class PersistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = agenttest::TestDir(std::string(info->test_suite_name()) + "_" + info->name());
    setenv("VEXO_SIT_PATH", dir_.c_str(), 1);
    setenv("VEXO_SIT_FILE", "sit.str", 1);
    setenv("VEXO_LOG_PATH", dir_.c_str(), 1);
    RemoteManager::Install(&server);
    while (JQRA_enable_timer() > 0) {
    }
    if (RemoteManager::GetManager()->FindTableManager("*", "FAKETAB") == nullptr)
      TableManager::RegisterWithManager(new agenttest::FakeManager("KFK", "FAKETAB", &source));
  }
  std::filesystem::path File() const { return dir_ / "sit.str"; }
  // The process's manager, reading the settings and the file now. Kept for the life of
  // the process, as the timer thread may still hold it.
  PersistSituation* Manager() {
    static std::vector<std::unique_ptr<PersistSituation>>* kept =
        new std::vector<std::unique_ptr<PersistSituation>>();
    kept->push_back(std::make_unique<PersistSituation>());
    PersistSituation::setManager(kept->back().get());
    return kept->back().get();
  }

  std::filesystem::path dir_;
  agenttest::FakeSource& source = *new agenttest::FakeSource();  // outlives the timer thread
  ExchangeManager& server = *new ExchangeManager();
};

// A start of a situation on KFK.FAKETAB as the server's start routine records it.
struct Started {
  TargetTable target{};
  RequestDetail detail{};
  ContextInfo context{};
  std::string instructions;
};

inline Started Situation(const char* name, const char* instructions, uint32_t proxy,
                         const char* table = "FAKETAB", int type = IntfInterval,
                         const char* application = "KFK") {
  Started s;
  strncpy(s.target.applName, application, sizeof s.target.applName);
  strncpy(s.target.tableName, table, sizeof s.target.tableName);
  s.detail.sampleType = static_cast<_IntfSampleType>(type);
  s.detail.interval = 60000;
  strncpy(s.detail.situationName, name, sizeof s.detail.situationName - 1);
  strncpy(s.detail.destinationNode, "HOSTA:KFK", sizeof s.detail.destinationNode - 1);
  s.instructions = instructions != nullptr ? instructions : "";
  s.context = ContextInfo{proxy, proxy + 100};
  return s;
}

// Stores the start (instructions null when the start had none).
inline int Store(PersistSituation* manager, Started& s, Novem_Predicate* predicate = nullptr,
                 bool noInstructions = false) {
  s.detail.instructions = noInstructions ? nullptr : s.instructions.data();
  return manager->storeSituation(&s.detail, &s.target, predicate, &s.context);
}

// A server entry that matches a stored situation without rules, dates or subnode counter.
inline StoredRequest Entry(const char* name, uint32_t proxy, int state = 1,
                           const char* table = "FAKETAB") {
  StoredRequest e{};
  e.proxyRequestId = proxy;
  e.state = state;
  strncpy(e.applName, "KFK", sizeof e.applName - 1);
  strncpy(e.tableName, table, sizeof e.tableName - 1);
  strncpy(e.situationName, name, sizeof e.situationName - 1);
  return e;
}

}  // namespace persisttest
