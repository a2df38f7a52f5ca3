// A private PostgreSQL server on 127.0.0.1 for tests: a cluster made by initdb in a
// directory of the caller's, run by postgres as the unprivileged user nobody (setpriv),
// on a free loopback port, its socket in the same directory, fsync off. One superuser with
// a password; stopped by its pid when the object goes.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/peer_on_free_port.h"

namespace qtest {

class PostgresPeer {
 public:
  PostgresPeer() = default;
  PostgresPeer(const PostgresPeer&) = delete;
  PostgresPeer& operator=(const PostgresPeer&) = delete;
  ~PostgresPeer() { Stop(); }

  // "" once the server accepts connections, otherwise why it does not.
  std::string Start(const std::string& directory, const std::string& superuser,
                    const std::string& password) {
    directory_ = directory;
    superuser_ = superuser;
    password_ = password;
    std::optional<std::string> bin = RunProgram({"pg_config", "--bindir"}, "", 20);
    if (!bin || bin->empty()) return "pg_config is missing (package postgresql)";
    bindir_ = bin->substr(0, bin->find_last_not_of("\n ") + 1);
    for (const char* tool : {"/initdb", "/postgres", "/pg_isready"})
      if (access((bindir_ + tool).c_str(), X_OK) != 0)
        return bindir_ + tool + " is missing (package postgresql)";
    if (access("/usr/bin/setpriv", X_OK) != 0) return "setpriv is missing (package util-linux)";
    passwd* nobody = getpwnam("nobody");
    group* nogroup = getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr) return "no user nobody or group nogroup";
    std::string data = directory_ + "/data";
    std::string sockets = directory_ + "/run";
    std::string passwordFile = directory_ + "/pw";
    mkdir(directory_.c_str(), 0755);
    { std::ofstream(passwordFile) << password << "\n"; }
    if (chmod(directory_.c_str(), 0755) != 0 || mkdir(data.c_str(), 0700) != 0 ||
        chown(data.c_str(), nobody->pw_uid, nogroup->gr_gid) != 0 ||
        mkdir(sockets.c_str(), 0700) != 0 ||
        chown(sockets.c_str(), nobody->pw_uid, nogroup->gr_gid) != 0 ||
        chown(passwordFile.c_str(), nobody->pw_uid, nogroup->gr_gid) != 0)
      return "cannot prepare " + data;
    std::optional<std::string> made = RunProgram(
        AsNobody({bindir_ + "/initdb", "-D", data, "-U", superuser, "--pwfile=" + passwordFile,
                  "-E", "UTF8", "--locale=C", "--auth-local=trust", "--auth-host=scram-sha-256"}),
        "", 120);
    unlink(passwordFile.c_str());
    if (!made) return "initdb failed";
    // The server must be this one: a port taken between the choice and its bind ends it
    // while another test's server may answer there, so it is checked to run still when the
    // port answers, and another port is tried when it ended.
    std::string log = directory_ + "/postgres.log";
    bool timedOut = false;
    server_ = StartOnFreePorts(1, SOCK_STREAM, [&](const std::vector<uint16_t>& ports) {
      std::unique_ptr<ChildProcess> server;
      if (timedOut) return server;
      port_ = ports[0];
      std::string line;
      for (const std::string& word : AsNobody(
               {bindir_ + "/postgres", "-D", data, "-p", std::to_string(port_), "-k", sockets, "-c",
                "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c", "max_connections=30"}))
        line += ShellWord(word) + " ";
      server = std::make_unique<ChildProcess>(
          std::vector<std::string>{"sh", "-c", "exec " + line + ">" + ShellWord(log) + " 2>&1"});
      if (!server->started()) return std::unique_ptr<ChildProcess>();
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < deadline) {
        bool ready = RunProgram({bindir_ + "/pg_isready", "-q", "-h", "127.0.0.1", "-p",
                                 std::to_string(port_)},
                                "", 10)
                         .has_value();
        if (kill(server->pid(), 0) != 0 ||
            waitpid(server->pid(), nullptr, WNOHANG) == server->pid())
          return std::unique_ptr<ChildProcess>();  // ended: its port was taken, say
        if (ready && Listens(log, port_)) return server;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      timedOut = true;
      return std::unique_ptr<ChildProcess>();
    });
    if (server_) return "";
    if (timedOut) return "postgres did not accept connections within 60 s; see " + log;
    return "postgres ended; see " + log;
  }

  // Runs SQL through psql as the superuser over loopback, unaligned and without headers,
  // fields split by the separator; the output, or none on failure.
  std::optional<std::string> Psql(const std::string& sql, const std::string& database = "postgres",
                                  const std::string& separator = "|") const {
    ChildProcess psql(
        {"psql", "-X", "-q", "-A", "-t", "-F", separator, "-v", "ON_ERROR_STOP=1", "-h",
         "127.0.0.1", "-p", std::to_string(port_), "-U", superuser_, "-d", database, "-c", sql},
        {"PGPASSWORD=" + password_});
    std::string output;
    if (!psql.started() || !psql.Exchange("", &output, 60) || psql.Finish(60) != 0)
      return std::nullopt;
    return output;
  }

  uint16_t port() const { return port_; }

  void Stop() {
    if (!server_) return;
    server_->Signal(SIGTERM);
    server_->Finish(20);
    server_.reset();
  }

 private:
  // The server's log says it listens on the port (and not another test's server there).
  static bool Listens(const std::string& log, uint16_t port) {
    std::ifstream in(log);
    std::string line;
    std::string listening = "listening on IPv4 address \"127.0.0.1\", port " + std::to_string(port);
    while (std::getline(in, line))
      if (line.find(listening) != std::string::npos) return true;
    return false;
  }

  static std::vector<std::string> AsNobody(std::vector<std::string> command) {
    std::vector<std::string> full = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                     "--clear-groups"};
    full.insert(full.end(), command.begin(), command.end());
    return full;
  }
  static std::string ShellWord(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

  std::string directory_, superuser_, password_, bindir_;
  uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> server_;
};

}  // namespace qtest
