// The deploy request and status tables driven as the monitoring server drives them:
// requests sampled with thresholds, status rows read from the event request.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent_test.h"
#include "qpl/deploy_service.h"

namespace agenttest {

struct Answer {
  int32_t retval = -1;
  std::string retmsgid, retmsgparm, transid, targetmsn, context;
};

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Thresholds as the server sends them, one entry per value.
inline Novem_PredicateArray* Predicate(const std::vector<Threshold>& list) {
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

class DeployTableFixture : public AgentFixture {
 protected:
  TableManager* Table(const char* name) {
    return RemoteManager::GetManager()->FindTableManager("QPL", name);
  }

  // One sample of a report request with these thresholds.
  Answer Request(const std::vector<Threshold>& values) {
    const uint32_t id = next_++;
    ContextInfo context{id, 0};
    TableManager* table = Table("QNHREQT");
    EXPECT_NE(table, nullptr);
    if (table == nullptr) return {};
    EXPECT_EQ(table->AddRequest(Detail(IntfDemand, 0, "", "", Predicate(values)), &context), 0);
    Answer answer;
    EXPECT_TRUE(server.WaitFor([&](const auto& samples) {
      for (const auto& s : samples)
        if (s.proxyRequestId == id) return true;
      return false;
    }));
    for (const auto& s : server.Samples()) {
      if (s.proxyRequestId != id || s.rows.size() != 1) continue;
      EXPECT_EQ(s.rowSize, kRequestRowSize);
      const char* row = s.rows[0].data();
      memcpy(&answer.retval, row + 3844, 4);
      answer.transid = Field(row, 64, 84);
      answer.retmsgid = Field(row, 3860, 16);
      answer.retmsgparm = Field(row, 3876, 256);
      answer.context = Field(row, 196, 3072);
      answer.targetmsn = Field(row, 4132, 64);
    }
    return answer;
  }

  // Starts an event request on the status table; its rows arrive under the id returned.
  uint32_t WatchStatus() {
    const uint32_t id = next_++;
    ContextInfo context{id, 0};
    EXPECT_EQ(Table("QNHDYST")->AddRequest(Detail(IntfEvent, 0, "", ""), &context), 0);
    return id;
  }

  std::vector<Answer> StatusRows(uint32_t id, size_t count) {
    EXPECT_TRUE(server.WaitFor(
        [&](const auto& samples) {
          size_t n = 0;
          for (const auto& s : samples)
            if (s.proxyRequestId == id) n += s.rows.size();
          return n >= count;
        },
        20))
        << "status rows expected: " << count;
    std::vector<Answer> rows;
    for (const auto& s : server.Samples()) {
      if (s.proxyRequestId != id) continue;
      for (const auto& r : s.rows) {
        Answer a;
        memcpy(&a.retval, r.data() + 164, 4);
        a.transid = Field(r.data(), 64, 84);
        a.retmsgid = Field(r.data(), 168, 16);
        a.retmsgparm = Field(r.data(), 184, 256);
        a.targetmsn = Field(r.data(), 440, 64);
        rows.push_back(a);
      }
    }
    return rows;
  }

  static inline uint32_t next_ = 100;
};

}  // namespace agenttest
