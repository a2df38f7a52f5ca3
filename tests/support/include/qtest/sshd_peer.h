// A private sshd on 127.0.0.1 for tests and benchmarks of the SSH connector: its own host key,
// configuration, pid file and authorized client key in a directory of the caller's, run in
// the foreground on a free port, with the SSH library linked into a library directory under
// the name the connector loads. Its sessions get an empty home of their own, so that what the
// machine's user runs at each shell start (and writes to standard error, which a session's
// terminal mixes into the output) stays out of the runs. Ended when the object goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/peer_on_free_port.h"

namespace qtest {

constexpr const char* kLibssh2 = "/usr/lib/x86_64-linux-gnu/libssh2.so.1";

// The standard output of `sh -c line`, "" when it could not run.
inline std::string ShellOutput(const std::string& line) {
  std::optional<std::string> output = RunProgram({"sh", "-c", line}, "");
  return output ? *output : "";
}

struct SshdOptions {
  std::string directory;                 // existing and empty: keys, configuration, pid file,
                                         // lib/, home/
  std::string library_name;              // the SSH library's name under <directory>/lib;
                                         // empty: no library there (the caller has one)
  std::string client_passphrase;         // of the client key; empty for none
  std::string config_lines;              // login methods and anything else, one setting a line
  std::vector<std::string> environment;  // "NAME=value" added to sshd's
  std::vector<std::string> more_tools;   // programs the caller needs besides sshd and ssh-keygen
};

class SshdPeer {
 public:
  SshdPeer() = default;
  SshdPeer(const SshdPeer&) = delete;
  SshdPeer& operator=(const SshdPeer&) = delete;
  ~SshdPeer() { Stop(5); }

  // Makes the keys and configuration and starts sshd; "" once it says it listens, otherwise
  // why it did not.
  std::string Start(const SshdOptions& options) {
    std::vector<std::string> tools = {"/usr/sbin/sshd", "/usr/bin/ssh-keygen", kLibssh2};
    tools.insert(tools.end(), options.more_tools.begin(), options.more_tools.end());
    for (const std::string& tool : tools)
      if (access(tool.c_str(), F_OK) != 0)
        return tool + " is missing (openssh-server, openssh-client, libssh2-1-dev)";
    if (options.directory.empty()) return "no directory for sshd";
    mkdir("/run/sshd", 0755);  // sshd's privilege separation directory
    dir_ = options.directory;
    std::string passphrase = options.client_passphrase.empty() ? "''" : options.client_passphrase;
    std::string link = options.library_name.empty() ? std::string()
                                                    : " && ln -s " + std::string(kLibssh2) + " " +
                                                          dir_ + "/lib/" + options.library_name;
    if (ShellOutput("ssh-keygen -q -t ed25519 -N '' -f " + dir_ +
                    "/host_key && ssh-keygen -q -t ed25519 -N " + passphrase + " -f " + dir_ +
                    "/client_key && cp " + dir_ + "/client_key.pub " + dir_ +
                    "/authorized_keys && mkdir " + dir_ + "/lib " + home() + link +
                    " && echo ok") != "ok\n")
      return "could not make the keys";
    std::string sha1 = ShellOutput("cut -d' ' -f2 " + dir_ + "/host_key.pub | base64 -d | sha1sum");
    if (sha1.size() < 40) return "no fingerprint of the host key";
    fingerprint_ = sha1.substr(0, 40);

    // sshd says when it listens; a port taken between the choice and its bind ends it,
    // and another port is tried.
    bool ran = true;
    process_ = StartOnFreePorts(1, SOCK_STREAM, [&](const std::vector<uint16_t>& ports) {
      std::unique_ptr<ChildProcess> process;
      if (!ran) return process;
      port_ = ports[0];
      std::ofstream(dir_ + "/sshd_config")
          << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << dir_
          << "/host_key\nPidFile " << dir_ << "/sshd.pid\nAuthorizedKeysFile " << dir_
          << "/authorized_keys\nStrictModes no\nPermitRootLogin yes\nSetEnv HOME=" << home() << "\n"
          << options.config_lines;
      // Its log goes to the pipe the test reads (sh puts standard error there first).
      std::vector<std::string> command = {
          "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", "/usr/sbin/sshd", "-D",
          "-e",      "-f", dir_ + "/sshd_config"};
      process = std::make_unique<ChildProcess>(command, options.environment);
      ran = process->started();
      const std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(port_);
      if (!ran || process->WaitFor(listening, 30).empty()) process.reset();
      return process;
    });
    if (!ran) return "sshd could not be run";
    if (!process_) return "sshd did not start";
    // The log is read on, so that sshd never waits on a full pipe.
    stopping_ = false;
    drain_ = std::thread([this] { Drain(); });
    return "";
  }

  // Ends sshd and the sessions it started with SIGTERM, waiting up to the given seconds
  // before SIGKILL.
  void Stop(int seconds) {
    if (!process_) return;
    stopping_ = true;
    if (process_->pid() > 0) kill(-process_->pid(), SIGTERM);
    if (drain_.joinable()) drain_.join();
    process_->Finish(seconds, SIGKILL);
    process_.reset();
  }

  // Waits until a line of sshd's log holds text, up to seconds; whether one did.
  bool WaitForLog(const std::string& text, int seconds) {
    std::unique_lock<std::mutex> hold(log_mutex_);
    return log_changed_.wait_for(hold, std::chrono::seconds(seconds),
                                 [&] { return log_.find(text) != std::string::npos; });
  }
  std::string Log() {
    std::lock_guard<std::mutex> hold(log_mutex_);
    return log_;
  }

  uint16_t port() const { return port_; }
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  const std::string& directory() const { return dir_; }
  // The HOME of the server's sessions: empty, no shell start files.
  std::string home() const { return dir_ + "/home"; }
  // The SHA-1 of the host key as 40 hex digits, and as the fingerprint setting takes it:
  // 20 hex pairs joined by ":".
  const std::string& fingerprint() const { return fingerprint_; }
  std::string FingerprintSetting() const {
    std::string text;
    for (size_t i = 0; i + 1 < fingerprint_.size(); i += 2)
      text += (i ? ":" : "") + fingerprint_.substr(i, 2);
    return text;
  }
  static std::string User() { return getenv("USER") ? getenv("USER") : "root"; }

  // The connector's settings that point it at this server with the client key pair, as
  // "NAME=value" entries.
  std::vector<std::string> ConnectorSettings() const {
    return {"QUENDAL_LIB_DIR=" + dir_ + "/lib",
            "SSH_HOSTNAME=127.0.0.1",
            "SSH_PORT=" + std::to_string(port_),
            "SSH_USERID=" + User(),
            "SSH_PUB_KEYFILE=" + dir_ + "/client_key.pub",
            "SSH_PRIV_KEYFILE=" + dir_ + "/client_key",
            "SSH_FINGERPRINT=" + FingerprintSetting()};
  }
  // The same settings put into this process's environment.
  void SetConnectorSettings() const {
    for (const std::string& entry : ConnectorSettings()) {
      size_t equals = entry.find('=');
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
  }

 private:
  void Drain() {
    while (!process_->OutputEnded() && !stopping_) {
      std::string line = process_->ReadLine(1);
      if (line.empty()) continue;
      std::lock_guard<std::mutex> hold(log_mutex_);
      if (log_.size() < kLogCap) log_ += line + "\n";
      log_changed_.notify_all();
    }
  }

  static constexpr size_t kLogCap = 1 << 20;
  std::string dir_;
  std::string fingerprint_;
  uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
  std::thread drain_;
  std::atomic<bool> stopping_{false};
  std::mutex log_mutex_;
  std::condition_variable log_changed_;
  std::string log_;
};

}  // namespace qtest
