// The data-server double of the SOAP benchmarks: an SQLite file of rowsets and a table t
// of rows ('row' || i, i), the double serving it for the program's life (a UTF-8 server
// that does not check user ids, answering on its runtime's own port as a hub would), and
// the hub entry whose path leads to it.
#pragma once

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qbench/scratch.h"
#include "qsoap/hub.h"
#include "qtest/child_process.h"

namespace soapbench {

// The file of rows 1 to rows in a fresh directory of the tag, or "" when it was not made.
inline std::string MakeDatabase(const std::string& tag, int rows) {
  const std::string path = qbench::ScratchDirectory(tag) + "/rows.db";
  sqlite3* handle = nullptr;
  if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) return std::string();
  const std::string sql =
      "CREATE TABLE rowsets(id INTEGER, statement TEXT);"
      "CREATE TABLE t(name TEXT, n INTEGER);"
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
      std::to_string(rows) + ") INSERT INTO t SELECT 'row' || i, i FROM k;";
  const bool made = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(handle);
  return made ? path : std::string();
}

struct Double {
  Double(const char* program, const std::string& database) {
    if (database.empty()) return;
    process = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{
        program, "-db", database, "-calls", "no", "-version", "360", "-reserved1", "16777488",
        "-relay", "no"});
    const std::string ready = process->WaitFor("READY port=", 20);
    if (ready.empty()) return;
    std::thread([child = process.get()] {
      while (!child->Ended()) child->ReadLine(1);
    }).detach();
    hub = std::make_unique<WSQL_Hub>("HUB_BENCH", "soap", "bench", nullptr);
    hub->setServerPath(("ip:127.0.0.1[" + ready.substr(std::strlen("READY port=")) + "]").c_str(),
                       "HUB_BENCH");
  }
  std::unique_ptr<qtest::ChildProcess> process;
  std::unique_ptr<WSQL_Hub> hub;
};

}  // namespace soapbench
