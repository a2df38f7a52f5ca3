// The partitioned-data-set FTP double (ftp_pds.py) started by a test: its host tree, its
// mode and certificates; the port it listens on and the commands it received. A missing
// Python package fails the start with the package's name.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/test_directory.h"

namespace ftp_pds {

constexpr char kPython[] = "/usr/bin/python3";

// Empty when the double can run; otherwise what is missing.
inline std::string MissingPackages() {
  std::string missing;
  if (!qtest::RunProgram({kPython, "-c", "import pyftpdlib"}, "", 30))
    missing += "python3-pyftpdlib ";
  if (!qtest::RunProgram({kPython, "-c", "import OpenSSL"}, "", 30)) missing += "python3-openssl ";
  return missing;
}

struct PeerOptions {
  std::string mode = "pds";
  bool plain = false;
  std::string certificate;
  std::string key;
  std::vector<std::string> refuse;
  std::string password;
  std::string address = "127.0.0.1";  // "::1" for IPv6
};

class FtpPdsPeer {
 public:
  // root: the host's catalog directory; state: where the port and the command log go.
  FtpPdsPeer(const std::string& root, const std::string& state, const PeerOptions& options)
      : state_(state) {
    std::filesystem::remove(state_ + "/port");
    std::filesystem::remove(state_ + "/commands.log");
    std::string script =
        std::string(std::getenv("QUENDAL_SOURCE_DIR")) + "/tests/peers/ftp_pds/ftp_pds.py";
    std::vector<std::string> arguments{kPython,  script, "--dir",  state_,
                                       "--root", root,   "--mode", options.mode};
    if (options.plain) arguments.push_back("--plain");
    arguments.insert(arguments.end(), {"--address", options.address});
    if (!options.certificate.empty())
      arguments.insert(arguments.end(), {"--cert", options.certificate, "--key", options.key});
    for (const std::string& member : options.refuse)
      arguments.insert(arguments.end(), {"--refuse", member});
    process_ = std::make_unique<qtest::ChildProcess>(
        arguments, std::vector<std::string>{"FTP_PDS_PASSWORD=" + options.password});
    for (int i = 0; i < 400 && !std::filesystem::exists(state_ + "/port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(state_ + "/port");
    in >> port_;
  }

  int port() const { return port_; }
  std::string Commands() const {
    std::ifstream in(state_ + "/commands.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string state_;
  std::unique_ptr<qtest::ChildProcess> process_;
  int port_ = 0;
};

}  // namespace ftp_pds
