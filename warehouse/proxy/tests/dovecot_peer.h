// A Dovecot POP3 server of the test's own: its configuration, a passwd file with one
// mailbox user and a Maildir under the test directory, run as nobody on a free loopback
// port (or on a given address, inside a network namespace when one is given), without
// chroots and with or without TLS.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/network_namespace.h"
#include "qtest/peer_on_free_port.h"

namespace mailpeer {

inline constexpr const char* kMailUser = "mailuser";
inline constexpr const char* kMailPassword = "Mb-Pa55-w0rd!z";

class DovecotPeer {
 public:
  // Returns "" or why the server could not be started. certificate and key, when given,
  // switch TLS on (STLS); otherwise "ssl = no".
  std::string Start(const std::string& dir, const std::string& address = "127.0.0.1",
                    const std::string& certificate = "", const std::string& key = "",
                    const qtest::NetworkNamespace* inside = nullptr) {
    if (access("/usr/sbin/dovecot", X_OK) != 0)
      return "/usr/sbin/dovecot missing (package dovecot-pop3d)";
    dir_ = dir;
    // Dovecot's sockets need a short path.
    char base[] = "/tmp/qdvXXXXXX";
    if (mkdtemp(base) == nullptr) return "no directory for dovecot's sockets";
    base_ = base;
    chmod(base, 0755);
    for (const char* sub :
         {"", "/state", "/Maildir", "/Maildir/new", "/Maildir/cur", "/Maildir/tmp"})
      mkdir((dir + sub).c_str(), 0755);
    std::ofstream(dir + "/passwd") << kMailUser << ":{PLAIN}" << kMailPassword << "\n";
    // Serving once it listens on the port itself: a port another process took before
    // dovecot's bind ends dovecot, and another port is tried.
    bool ran = true;
    server_ = qtest::StartOnFreePorts(1, SOCK_STREAM, [&](const std::vector<uint16_t>& ports) {
      std::unique_ptr<qtest::ChildProcess> server;
      if (!ran) return server;
      port_ = ports[0];
      WriteConfiguration(address, certificate, key);
      std::vector<std::string> program{"/usr/sbin/dovecot", "-F", "-c", dir_ + "/dovecot.conf"};
      server = std::make_unique<qtest::ChildProcess>(inside ? inside->Exec(program) : program);
      ran = server->started();
      if (!ran || !qtest::WaitUntilHolds(*server, SOCK_STREAM, port_, 20)) server.reset();
      return server;
    });
    if (!ran) return "dovecot did not start";
    if (!server_) return "dovecot did not listen on a port of its own";
    return "";
  }
  void Stop() {
    server_.reset();
    if (!base_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(base_, ignored);
      base_.clear();
    }
  }
  ~DovecotPeer() { Stop(); }

  // Puts a message into the mailbox as if it had been delivered.
  void Deliver(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/Maildir/new/" + name;
    std::ofstream(path, std::ios::binary) << text;
    ChownToNobody(path);
  }
  // The messages in the mailbox, by file name.
  std::vector<std::string> Waiting() const {
    std::vector<std::string> names;
    for (const char* sub : {"/Maildir/new", "/Maildir/cur"})
      for (const auto& entry : std::filesystem::directory_iterator(dir_ + sub))
        names.push_back(entry.path().filename().string());
    return names;
  }
  uint16_t port() const { return port_; }

 private:
  void WriteConfiguration(const std::string& address, const std::string& certificate,
                          const std::string& key) {
    const std::string& dir = dir_;
    std::ofstream conf(dir + "/dovecot.conf");
    conf << "protocols = pop3\nlisten = " << address << "\nbase_dir = " << base_
         << "\nstate_dir = " << dir
         << "/state\ndefault_internal_user = nobody\ndefault_internal_group = nogroup\n"
            "default_login_user = nobody\nfirst_valid_uid = 0\nauth_mechanisms = plain\n"
         << "log_path = " << dir << "/dovecot.log\nmail_location = maildir:" << dir << "/Maildir\n"
         << "mail_uid = nobody\nmail_gid = nogroup\n";
    if (certificate.empty()) {
      conf << "ssl = no\ndisable_plaintext_auth = no\n";
    } else {
      conf << "ssl = required\nssl_cert = <" << certificate << "\nssl_key = <" << key << "\n";
    }
    conf << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << dir << "/passwd\n}\n"
         << "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" << dir << "\n}\n"
         << "service pop3-login {\n  inet_listener pop3 {\n    address = " << address
         << "\n    port = " << port_
         << "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n  chroot =\n}\nservice anvil {\n  "
            "chroot =\n}\nservice imap-login {\n  chroot "
            "=\n}\n";
    conf.close();
    ChownToNobody(dir);
    ChownToNobody(base_);
  }
  static void ChownToNobody(const std::string& path) {
    if (chown(path.c_str(), 65534, 65534) != 0) return;
    if (std::filesystem::is_directory(path))
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        if (chown(entry.path().c_str(), 65534, 65534) != 0) return;
  }

  std::string dir_;
  std::string base_;
  uint16_t port_ = 0;
  std::unique_ptr<qtest::ChildProcess> server_;
};

}  // namespace mailpeer
