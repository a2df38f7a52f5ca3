// A private slapd on loopback for peer tests and the benchmark.
#pragma once

#include <string>

namespace qbscore::test {

class Slapd {
 public:
  // Starts a server for the suffix, seeded with the LDIF text; with_tls adds an
  // ldaps port that presents a certificate for 127.0.0.1 and ldap.test.
  Slapd(const std::string& name, const std::string& suffix, const std::string& ldif, bool with_tls,
        const std::string& default_referral = "");
  ~Slapd();
  Slapd(const Slapd&) = delete;
  Slapd& operator=(const Slapd&) = delete;

  bool ok() const { return ok_; }
  int port() const { return port_; }
  int tls_port() const { return tls_port_; }
  const std::string& dir() const { return dir_; }
  std::string cert_dir() const { return dir_ + "/certs"; }
  std::string url() const;

 private:
  std::string dir_;
  int port_ = 0;
  int tls_port_ = 0;
  bool ok_ = false;
};

// Replaces every "@KEY@" in the text.
std::string fill(std::string text, const std::string& key, const std::string& value);
std::string read_file(const std::string& path);
std::string peer_script_dir();

}  // namespace qbscore::test
