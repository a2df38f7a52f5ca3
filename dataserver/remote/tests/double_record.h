// What the tests of the request base over the remote requester share: the data-server
// double's record of calls, the rows the sqlite3 program prints, and the package routines
// a path made with qlbsqcrp starts the requester with.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qlbcore/global_store.h"
#include "qlbcore/interfaces.h"
#include "qlbreq/paths.h"
#include "qtest/child_process.h"

namespace qlbreq_test {

// The double's lines since the last record: the command "normal" is answered in order.
inline std::vector<std::string> DoubleRecord(qtest::ChildProcess& peer) {
  peer.Send("normal");
  std::vector<std::string> lines;
  for (std::string line; (line = peer.ReadLine(10)) != "OK normal";) {
    if (line.empty()) {
      ADD_FAILURE() << "the double stopped answering";
      break;
    }
    lines.push_back(line);
  }
  return lines;
}

// How often the record shows a call of the operation.
inline int Calls(const std::vector<std::string>& record, int operation) {
  int n = 0;
  for (const std::string& line : record) n += line == "CALL op=" + std::to_string(operation);
  return n;
}

// The rows the sqlite3 program prints for the query, one "value|value" line each.
inline std::vector<std::string> Sqlite3Prints(const std::string& db, const std::string& query) {
  const std::optional<std::string> out =
      qtest::RunProgram({"sqlite3", "-separator", "|", db, query}, "", 20);
  EXPECT_TRUE(out.has_value()) << "sqlite3 did not run (the sqlite3 package is needed)";
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; out && (end = out->find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(out->substr(at, end - at));
  return lines;
}

// The requester's packages for qlbsqcrp: the interfaces' and the remote paths'.
inline int32_t StartPackages(SQL1_GlobalStore*) {
  if (int32_t status = vpi11int(); status != 0 && status != 4) return status;
  return vpa11int();
}
inline void EndPackages(SQL1_GlobalStore*) {
  vpa11trm();
  vpi11trm();
}

}  // namespace qlbreq_test
