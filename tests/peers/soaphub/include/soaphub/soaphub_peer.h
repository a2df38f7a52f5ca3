// The SOAP-hub double (soaphub.py) as a child process of a test or benchmark: started on
// a free loopback port with the hub tables and dialect of tests/fixtures, its records in
// a fresh directory of the test's own.
#pragma once

#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/test_directory.h"

namespace soaphub {

inline const std::string kFixtures = SOAPHUB_FIXTURES;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SoapHubPeer {
 public:
  // mode: "answer" or one of the double's failing modes. With a certificate and key the
  // hub speaks https. tables: the SQL file of the hub tables, when not the fixtures' own;
  // answers: a file of answers scripted per statement (the double's --answers).
  explicit SoapHubPeer(const std::string& mode = "answer", const std::string& certificate = "",
                       const std::string& key = "", const std::string& tables = "",
                       const std::string& answers = "")
      : record_(qtest::FreshDirectory("soaphub-" + mode)),
        program_(Arguments(record_, mode, certificate, key, tables, answers)) {
    port_ = program_.ReadLine();
  }
  ~SoapHubPeer() {
    program_.Signal(SIGTERM);
    program_.Finish(5, SIGKILL);
  }
  SoapHubPeer(const SoapHubPeer&) = delete;
  SoapHubPeer& operator=(const SoapHubPeer&) = delete;

  // Empty when the double did not start.
  const std::string& port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + port_ + "///malvo/soap"; }
  const std::string& record() const { return record_; }
  // The n-th body the double received (from 1), and its record of the request.
  std::string body(int n) const {
    return ReadFile(record_ + "/body-" + std::to_string(n) + ".xml");
  }
  std::string request(int n) const {
    return ReadFile(record_ + "/request-" + std::to_string(n) + ".json");
  }

 private:
  static std::vector<std::string> Arguments(const std::string& record, const std::string& mode,
                                            const std::string& certificate, const std::string& key,
                                            const std::string& tables, const std::string& answers) {
    std::vector<std::string> arguments = {
        "python3",
        "-u",
        SOAPHUB_PROGRAM,
        "--tables",
        tables.empty() ? kFixtures + "/soaphub/hub_tables.sql" : tables,
        "--dialect",
        kFixtures + "/hub_dialect.txt",
        "--record",
        record,
        "--mode",
        mode};
    if (!certificate.empty())
      arguments.insert(arguments.end(), {"--certificate", certificate, "--key", key});
    if (!answers.empty()) arguments.insert(arguments.end(), {"--answers", answers});
    return arguments;
  }

  std::string record_;
  qtest::ChildProcess program_;
  std::string port_;
};

}  // namespace soaphub
