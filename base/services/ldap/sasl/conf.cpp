// The client configuration file "helmoraldap.conf": where it is found and how it is read.
//
// It is looked for only in the directory named by HELMORALDAP_CONF and in the
// install's configuration directory, never in the working directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "client/client_internal.h"
#include "client/env.h"
#include "client/ldap_settings.h"
#include "qfn/regular_file.h"
#include "sasl/plugin.h"

namespace qbscore {

namespace {

// Finds the configuration file, parses it and keeps its lines for the whole process, where the
// plug-in route looks up mechanisms. ldap_read_conf_file has to succeed before ldap_conf_find can
// match anything. The list is filled once, under the SASL mutex, and not changed afterwards, so
// pointers into it stay valid.
constexpr const char kConfName[] = "helmoraldap.conf";

struct ConfState {
  bool read = false;
  std::vector<ConfLine> lines;
};

// Allocated and never destroyed, so the state can still be used while static objects are torn down
// at exit.
ConfState& conf() {
  static ConfState* c = new ConfState();
  return *c;
}

}  // namespace

// The first directory that holds the file wins. The caller frees the returned path; null means
// neither has it.
char* ldap_locate_conf_file() {
  ldap_debug_printf(LDBG_TRACE, "ldap_locate_conf_file() called\n");
  if (const char* dir = ReadLdapSetting(settings::kConfigurationDirectory);
      dir && *dir && strlen(dir) < 4000) {
    std::string path = std::string(dir) + "/" + kConfName;
    if (file_exists(path.c_str())) return ldap_strdup(path.c_str());
  }
  std::string home;
  if (ldap_home(&home) == 0 && !home.empty()) {
    ldap_debug_printf(LDBG_TRACE, "ldap_get_default_config_path() called\n");
    std::string path = home + "/etc/" + kConfName;
    if (file_exists(path.c_str())) return ldap_strdup(path.c_str());
  }
  return nullptr;
}

// Fields: type, subtype, identifier, path, then an optional routine name and the rest as arguments.
int ldap_process_conf_text(const std::string& text, std::vector<ConfLine>* lines) {
  ldap_debug_printf(LDBG_TRACE, "ldap_process_conf_data()\n");
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The tail of an overlong line is dropped, not carried into the next one.
    if (line.size() > 511) line.resize(511);
    // Only a '#' in the first column marks a comment: " # a b c" is kept as a line of type "#".
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t pos = 0;
    std::string args;
    // Afterwards pos stands just behind the last field taken. "plugin sasl M /lib/m start a b"
    // gives five fields, and "a b" is left for args.
    while (fields.size() < 5) {
      pos = line.find_first_not_of(" \t\r", pos);
      if (pos == std::string::npos) break;
      size_t end = line.find_first_of(" \t\r", pos);
      fields.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
      pos = end == std::string::npos ? line.size() : end;
    }
    if (fields.size() < 4) continue;
    if (fields.size() == 5) {
      // Only spaces are skipped, and args ends at the first tab or carriage return, so inner
      // spaces stay and a CRLF ending is cut off.
      size_t start = line.find_first_not_of(" ", pos);
      if (start != std::string::npos) {
        size_t stop = line.find_first_of("\t\r", start);
        args = line.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
      }
    }
    ConfLine c{fields[0], fields[1], fields[2], fields[3], fields.size() == 5 ? fields[4] : "", args};
    lines->push_back(c);
  }
  return 0;
}

int ldap_read_conf_file() {
  ldap_debug_printf(LDBG_TRACE, "ldap_read_conf_file()\n");
  if (conf().read) return 0;
  if (ldap_create_mutexes() != 0) return LDAP_MUTEX_ERROR;
  ldap_mutex_lock(ldap_sasl_mutex());
  int rc = 0;
  // Asked again under the lock, as another thread may have finished reading meanwhile; a second
  // fill would invalidate lines already handed out.
  if (!conf().read) {
    ldap_debug_printf(LDBG_TRACE, "ldap_open_conf_file()\n");
    char* path = ldap_locate_conf_file();
    FILE* f = path ? qfn::OpenRegularStream(path) : nullptr;
    free(path);
    if (f == nullptr) {
      // The read flag stays false, so a later call tries again.
      rc = 192;
    } else {
      // Content beyond 1 MiB (2048 chunks of 512 bytes) is ignored without an error.
      std::string text;
      char buf[512];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
      fclose(f);
      std::vector<ConfLine> lines;
      rc = ldap_process_conf_text(text, &lines);
      if (rc == 0) {
        conf().lines = std::move(lines);
        conf().read = true;
      }
    }
  }
  ldap_mutex_unlock(ldap_sasl_mutex());
  return rc;
}

int ldap_conf_is_read() { return conf().read ? 1 : 0; }

// Comparison is exact, including case, and the first of duplicate lines wins. The result belongs
// to the stored list.
const ConfLine* ldap_conf_find(const char* type, const char* subtype, const char* id) {
  for (const ConfLine& c : conf().lines) {
    ldap_debug_printf(LDBG_TRACE, "ldap_conf_eval()\n");
    if (c.type == type && c.subtype == subtype && c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace qbscore
