#include "tests/slapd_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "qtest/free_port.h"
#include "qtest/test_directory.h"

namespace qbscore::test {

std::string peer_script_dir() {
  if (const char* d = getenv("QUENDAL_LDAP_PEER_DIR")) return d;
#ifdef QUENDAL_LDAP_PEER_DIR
  return QUENDAL_LDAP_PEER_DIR;
#else
  return "tests/peers/ldap";
#endif
}

std::string fill(std::string text, const std::string& key, const std::string& value) {
  const std::string marker = "@" + key + "@";
  for (size_t p; (p = text.find(marker)) != std::string::npos;) text.replace(p, marker.size(), value);
  return text;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Slapd::Slapd(const std::string& name, const std::string& suffix, const std::string& ldif, bool with_tls,
             const std::string& default_referral) {
  dir_ = qtest::FreshDirectory(name);
  if (dir_.empty()) return;
  std::string scripts = peer_script_dir();
  if (with_tls) {
    std::string cmd = "sh '" + scripts + "/gen_certs.sh' '" + cert_dir() + "'";
    if (system(cmd.c_str()) != 0) return;
  }
  std::ofstream(dir_ + "/seed.ldif") << ldif;
  for (int attempt = 0; attempt < 3 && !ok_; ++attempt) {
    port_ = qtest::FreeLoopbackPort();
    tls_port_ = with_tls ? qtest::FreeLoopbackPort() : 0;
    std::string cmd = "sh '" + scripts + "/start_slapd.sh' '" + dir_ + "' '" + suffix + "' " + std::to_string(port_) + " " +
                      std::to_string(tls_port_) + " '" + cert_dir() + "' '" + dir_ + "/seed.ldif' '" + default_referral + "'";
    ok_ = system(cmd.c_str()) == 0;
    if (!ok_) {
      std::string stop = "sh '" + scripts + "/stop_slapd.sh' '" + dir_ + "'";
      (void)system(stop.c_str());
    }
  }
}

Slapd::~Slapd() {
  if (dir_.empty()) return;
  std::string stop = "sh '" + peer_script_dir() + "/stop_slapd.sh' '" + dir_ + "'";
  (void)system(stop.c_str());
}

std::string Slapd::url() const { return "ldap://127.0.0.1:" + std::to_string(port_) + "/"; }

}  // namespace qbscore::test
