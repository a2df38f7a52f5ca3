// The peers of the driver's end-to-end tests: the location brokers (the brokers' peer
// program) and a data-server double entered there as the hub's data server SRVR01, in the
// sender mode asked for, over an SQLite file; and the real qlbtool run against them.
#pragma once

#include <sqlite3.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"

namespace qlbtool_test {

constexpr int kSeconds = 30;
constexpr auto kBrokerWait = std::chrono::seconds(240);
inline const char* const kServerObject = "5e3d67a8d345.02.81.00.e7.48.00.00.00";  // SRVR01

// The rows every end-to-end test reads.
inline const char* const kRowsScript =
    "CREATE TABLE rowsets(id INTEGER, statement TEXT);"
    "CREATE TABLE t(name TEXT, n INTEGER, k TEXT);"
    "INSERT INTO t VALUES('alpha', 1, 'a'), ('beta', 22, 'b'), ('gamma', 333, 'g'),"
    "  ('it''s', 4444, 'i');"
    "CREATE TABLE big(id INTEGER, label TEXT);"
    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 10000)"
    "  INSERT INTO big SELECT i, 'row' || i FROM c;"
    "CREATE TABLE u(word TEXT);"
    "INSERT INTO u VALUES('caf\xc3\xa9'), ('na\xc3\xafve'), ('plain');";

struct Run {
  int status = -1;
  std::string output;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each driver run gets a double of its own (RunDriver), so that the commands one run gives
// it leave the others alone; the double serves callers of several processes at once.
class DriverPeers {
 public:
  // sender: le, be or ebcdic. calls: the double reports every call, and the test reads
  // its lines (else it would block once its pipe is full).
  explicit DriverPeers(const std::string& sender, bool calls = false)
      : sender_(sender), calls_(calls) {
    dir_ = qtest::FreshDirectory("qlbtool-peers-" + sender);
    db_ = dir_ + "/rows.db";
    sqlite3* handle = nullptr;
    if (sqlite3_open(db_.c_str(), &handle) != SQLITE_OK) {
      why_ = "cannot make the SQLite file";
      return;
    }
    const int made = sqlite3_exec(handle, kRowsScript, nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    if (made != SQLITE_OK) {
      why_ = "cannot fill the SQLite file";
      return;
    }
    // The brokers take ports of their own beside the one given, which the brokers of
    // another test on this machine may hold a while: tried again for up to kBrokerWait.
    const auto deadline = std::chrono::steady_clock::now() + kBrokerWait;
    for (;;) {
      const uint16_t port = qtest::FreeLoopbackPort(SOCK_DGRAM);
      env_ = {"QRP_LLBLIST=ip.udp:127.0.0.1[" + std::to_string(port) + "]",
              "QRP_GLBSITES=/nonexistent/glb_site.txt"};
      brokers_ = std::make_unique<qtest::ChildProcess>(
          std::vector<std::string>{QLB_BROKER_PEER, "broker"}, env_);
      if (brokers_->WaitFor("READY", kSeconds) == "READY " + std::to_string(port)) break;
      why_ = "the brokers did not start: " + brokers_->seen();
      brokers_.reset();
      if (std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    ready_ = StartServer();
  }
  ~DriverPeers() { StopServer(); }

  // A new double in the brokers (the one before taken out first).
  // What the doubles started from now on are given: more arguments, and commands sent
  // once each is ready (each answered "OK <command>").
  void SetServer(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& commands) {
    serverArguments_ = arguments;
    serverCommands_ = commands;
  }

  bool StartServer() {
    StopServer();
    std::vector<std::string> argv{QLB_DATASERVER_DOUBLE,
                                  "-db",
                                  db_,
                                  "-sender",
                                  sender_,
                                  "-broker",
                                  "qlbtool",
                                  "-broker-object",
                                  kServerObject,
                                  "-calls",
                                  calls_ ? "yes" : "no"};
    argv.insert(argv.end(), serverArguments_.begin(), serverArguments_.end());
    double_ = std::make_unique<qtest::ChildProcess>(argv, env_);
    if (double_->WaitFor("BROKER", kSeconds) != "BROKER status=0") {
      why_ = "the double was not entered in the brokers: " + double_->seen();
      return false;
    }
    const std::string ready = double_->WaitFor("READY port=", kSeconds);
    if (ready.empty()) {
      why_ = "the double did not start";
      return false;
    }
    port_ = ready.substr(std::strlen("READY port="));
    for (const std::string& command : serverCommands_) {
      double_->Send(command);
      if (double_->WaitFor("OK " + command, kSeconds).empty()) {
        why_ = "the double did not take " + command;
        return false;
      }
    }
    return true;
  }
  void StopServer() {
    if (double_ == nullptr) return;
    double_->Send("quit");
    double_->Finish(10);
    double_.reset();
  }

  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }
  const std::string& db() const { return db_; }
  const std::string& port() const { return port_; }
  qtest::ChildProcess& server() { return *double_; }
  const std::vector<std::string>& environment() const { return env_; }

  // qlbtool with the arguments, SQLLIB naming library, run in a directory of its own.
  std::unique_ptr<qtest::ChildProcess> Start(const std::vector<std::string>& arguments,
                                             const std::string& library,
                                             const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{QLBTOOL_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> all = env_;
    all.push_back("SQLLIB=" + library);
    all.insert(all.end(), env.begin(), env.end());
    const std::string cwd = qtest::FreshDirectory("qlbtool-cwd");
    return std::make_unique<qtest::ChildProcess>(argv, all, cwd);
  }

  // One run of the driver to its end, against a double of its own.
  Run RunDriver(const std::vector<std::string>& arguments, const std::string& library,
                const std::vector<std::string>& env = {}, const std::string& input = "",
                int seconds = 60) {
    Run run;
    if (!StartServer()) {
      run.output = why_;
      return run;
    }
    auto child = Start(arguments, library, env);
    if (!child->Exchange(input, &run.output, seconds)) run.output += "\n[did not end in time]";
    run.status = child->Finish(seconds);
    return run;
  }

 private:
  std::string sender_;
  bool calls_;
  std::vector<std::string> serverArguments_, serverCommands_;
  std::string dir_, db_, port_, why_ = "the peers were not started";
  std::vector<std::string> env_;
  std::unique_ptr<qtest::ChildProcess> brokers_, double_;
  bool ready_ = false;
};

// What the sqlite3 program prints for a query on the file, one "a|b" line a row.
inline std::string Sqlite3Rows(const std::string& db, const std::string& query) {
  auto out = qtest::RunProgram({"sqlite3", db, query}, "");
  return out ? *out : "[sqlite3 could not run]";
}

// The rows a driver printed (between the request banner and the row count), their
// columns split at blanks and joined with "|", as the sqlite3 program writes them.
inline std::string DriverRows(const std::string& output) {
  std::string rows;
  std::istringstream lines(output);
  std::string line;
  bool inRows = false;
  while (std::getline(lines, line)) {
    if (line.rfind("/*********************************************/", 0) == 0) {
      inRows = true;
      continue;
    }
    if (line.find("Row Count:") != std::string::npos || line.rfind("Rowset ", 0) == 0 ||
        line.rfind("SAMPLE ", 0) == 0) {
      inRows = line.rfind("Rowset ", 0) == 0 && line.find("Row Count") == std::string::npos;
      continue;
    }
    if (!inRows || line.find_first_not_of(' ') == std::string::npos) continue;
    if (line.rfind("/**", 0) == 0 || line.rfind("Sample-ready exit", 0) == 0) continue;
    std::istringstream words(line);
    std::string word, row;
    while (words >> word) row += (row.empty() ? "" : "|") + word;
    rows += row + "\n";
  }
  return rows;
}

}  // namespace qlbtool_test
