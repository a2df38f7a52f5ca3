// Certificates for tests of secure connections, made at run time with the openssl
// command in a directory of the test's own, so that no key material lives in the tree.
//
// An authority signs a certificate for this host (localhost, 127.0.0.1 and ::1), one for
// another host name and a client certificate; a second authority, trusted by nobody,
// signs a certificate for this host too. Keys are owner-only files.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/test_directory.h"

namespace qtest {

class TestCertificates {
 public:
  TestCertificates() {
    dir_ = FreshDirectory("certificates");
    if (dir_.empty()) {
      error_ = "no directory for the certificates";
      return;
    }
    if (!Authority("ca", "Quendal test authority") ||
        !Authority("rogue", "Untrusted test authority") ||
        !Leaf("server", "ca", "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", "serverAuth") ||
        !Leaf("other", "ca", "elsewhere.invalid", "DNS:elsewhere.invalid", "serverAuth") ||
        !Leaf("untrusted", "rogue", "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1",
              "serverAuth") ||
        !Leaf("client", "ca", "quendal test client", "DNS:client.invalid", "clientAuth"))
      return;
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& directory() const { return dir_; }

  std::string authority() const { return dir_ + "/ca.pem"; }
  // Certificate and key files of a leaf: "server", "other", "untrusted" or "client".
  std::string certificate(const std::string& leaf) const { return dir_ + "/" + leaf + ".pem"; }
  std::string key(const std::string& leaf) const { return dir_ + "/" + leaf + ".key"; }

  // The settings of the transport's SSL module for a process that serves (and trusts)
  // with these certificates.
  std::vector<std::string> ServerSettings(const std::string& leaf = "server") const {
    return {"QTRBE_CERTIFICATE=" + certificate(leaf), "QTRBE_KEY=" + key(leaf),
            "QTRBE_CAFILE=" + authority()};
  }

 private:
  bool Run(const std::string& command) {
    if (RunProgram({"sh", "-c", "cd '" + dir_ + "' && " + command + " 2>&1"}, "", 60)) return true;
    error_ = "openssl failed: " + command;
    return false;
  }

  bool Authority(const std::string& name, const std::string& subject) {
    if (!Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
             "-subj '/CN=" +
             subject + "' -keyout " + name + ".key -out " + name +
             ".pem "
             "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign"))
      return false;
    chmod((dir_ + "/" + name + ".key").c_str(), 0600);
    return true;
  }

  bool Leaf(const std::string& name, const std::string& issuer, const std::string& common,
            const std::string& alternatives, const std::string& usage) {
    std::ofstream(dir_ + "/" + name + ".ext")
        << "basicConstraints=CA:FALSE\nsubjectAltName=" << alternatives
        << "\nextendedKeyUsage=" << usage << "\n";
    if (!Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=" + common +
             "' -keyout " + name + ".key -out " + name + ".csr") ||
        !Run("openssl x509 -req -in " + name + ".csr -CA " + issuer + ".pem -CAkey " + issuer +
             ".key -CAcreateserial -days 2 -extfile " + name + ".ext -out " + name + ".pem"))
      return false;
    chmod((dir_ + "/" + name + ".key").c_str(), 0600);
    return true;
  }

  std::string dir_;
  std::string error_;
};

}  // namespace qtest
