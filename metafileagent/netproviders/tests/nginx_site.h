// nginx serving a directory of the test's own on 127.0.0.1 (its own prefix, one process,
// `daemon off`): plain http on one free port, and https on two more, one with a
// certificate of the trusted test authority and one whose authority nobody trusts.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_certificates.h"

namespace xdpudp::testing {

class NginxSite {
 public:
  // Serves dir/www; locations are extra lines for the plain server's block.
  NginxSite(const std::filesystem::path& dir, const qtest::TestCertificates& certificates,
            const std::string& locations = "")
      : dir_(dir) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "www");
    std::filesystem::create_directories(dir_ / "tmp");
    qtest::LoopbackSocket probes[] = {qtest::BindLoopback(SOCK_STREAM),
                                      qtest::BindLoopback(SOCK_STREAM),
                                      qtest::BindLoopback(SOCK_STREAM)};
    port_ = probes[0].port;
    trustedPort_ = probes[1].port;
    untrustedPort_ = probes[2].port;
    for (const qtest::LoopbackSocket& probe : probes)
      if (probe.fd >= 0) close(probe.fd);
    std::string d = dir_.string();
    auto tlsServer = [&](int tlsPort, const std::string& leaf) {
      return " server {\n  listen 127.0.0.1:" + std::to_string(tlsPort) + " ssl;\n  root " + d +
             "/www;\n  ssl_certificate " + certificates.certificate(leaf) +
             ";\n  ssl_certificate_key " + certificates.key(leaf) + ";\n }\n";
    };
    std::ofstream(dir_ / "nginx.conf")
        << "daemon off; master_process off; pid " << d << "/nginx.pid; error_log " << d
        << "/error.log;\nevents { worker_connections 64; }\nhttp {\n access_log off;\n"
        << " client_body_temp_path " << d << "/tmp; proxy_temp_path " << d << "/tmp;\n"
        << " fastcgi_temp_path " << d << "/tmp; uwsgi_temp_path " << d << "/tmp; scgi_temp_path "
        << d << "/tmp;\n"
        << " types { text/html html; image/gif gif; image/jpeg jpg; }\n"
        << " server {\n  listen 127.0.0.1:" << port_ << ";\n  root " << d << "/www;\n"
        << locations << " }\n"
        << tlsServer(trustedPort_, "server") << tlsServer(untrustedPort_, "untrusted") << "}\n";
    nginx_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{"nginx", "-p", d, "-c", d + "/nginx.conf"});
    for (int i = 0; i < 100 && !up_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      up_ = qtest::RunProgram({"curl", "-s", "-o", "/dev/null", Base() + "/"}, "").has_value();
    }
  }
  ~NginxSite() {
    nginx_->Finish(5, SIGTERM);
    std::filesystem::remove_all(dir_);
  }
  NginxSite(const NginxSite&) = delete;
  NginxSite& operator=(const NginxSite&) = delete;

  // Whether nginx answered; the text of its error log when it did not.
  bool ok() const { return up_; }
  std::string ErrorLog() const {
    std::ifstream in(dir_ / "error.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path www() const { return dir_ / "www"; }
  const std::filesystem::path& directory() const { return dir_; }
  int port() const { return port_; }
  int trustedPort() const { return trustedPort_; }
  int untrustedPort() const { return untrustedPort_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string TrustedBase() const { return "https://127.0.0.1:" + std::to_string(trustedPort_); }
  std::string UntrustedBase() const {
    return "https://127.0.0.1:" + std::to_string(untrustedPort_);
  }

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  int trustedPort_ = 0;
  int untrustedPort_ = 0;
  std::unique_ptr<qtest::ChildProcess> nginx_;
  bool up_ = false;
};

}  // namespace xdpudp::testing
