// The manager configuration file: one agent entry a line, read into a linked list.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "call_trace.h"
#include "gnxhost_manager/snmp_mgr_address.h"
#include "gnxhost_manager/snmp_mgr_config.h"
#include "gnxhost_manager/snmp_mgr_log.h"
#include "gnxhost_manager/snmp_mgr_status.h"
#include "qfn/regular_file.h"

namespace gnxhost {
namespace {

constexpr size_t kLineMax = 2047;
constexpr size_t kTokenMax = 10;  // tokens beyond the tenth are ignored

std::vector<std::string> Tokens(const char* line) {
  std::vector<std::string> tokens;
  const char* separators = " \t\r\n";
  const char* at = line + std::strspn(line, separators);
  while (*at && tokens.size() < kTokenMax) {
    const size_t length = std::strcspn(at, separators);
    tokens.emplace_back(at, length);
    at += length;
    at += std::strspn(at, separators);
  }
  return tokens;
}

// Copies text into a field of its width, terminated when it is shorter.
template <size_t N>
void Store(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

int32_t TooFew(int line) {
  char text[128];
  std::snprintf(text, sizeof text, "Invalid config entry, line %d: too few parameters", line);
  plfmSnmpLogMessage(SNMP_LOG_ERROR, text);
  return SNMP_MGR_BAD_CONFIG_ENTRY;
}

// Checks one line's tokens and builds its entry; a line of three tokens gives none.
int32_t ParseLine(int line, std::vector<std::string>& tokens, snmpConfigEntry** entry) {
  *entry = nullptr;
  if (tokens.size() < 3) return TooFew(line);
  int32_t rc = plfmSnmpValidateBaseParms(line, tokens[0], tokens[1], tokens[2]);
  if (rc != SNMP_MGR_OK) return rc;
  const bool v3 = tokens[2] == "snmpv3";
  if (tokens.size() == 3) return SNMP_MGR_OK;
  if (!v3) tokens.resize(4);
  if (tokens.size() != 4 && tokens.size() != 10) return TooFew(line);
  if (v3 != (tokens.size() == 10)) return TooFew(line);
  rc = v3 ? plfmSnmpValidateV3Parms(line, tokens[3], tokens[4], tokens[5], tokens[6], tokens[7],
                                    tokens[8], tokens[9])
          : plfmSnmpValidateV1V2Parms(line, tokens[3]);
  if (rc != SNMP_MGR_OK) return rc;

  auto* made = new (std::nothrow) snmpConfigEntry{};
  if (!made) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "Could not allocate storage for a config entry");
    return SNMP_MGR_NO_MEMORY;
  }
  snmpTransportAddress target{};
  plfmSnmpStrToAddr(&target, tokens[0].c_str());
  const long port = std::strtol(tokens[1].c_str(), nullptr, 0);
  if (v3) {
    made->version = 3;
    made->v3.target = target;
    made->v3.port = static_cast<int32_t>(port);
    Store(made->v3.userName, tokens[3]);
    Store(made->v3.authPassword, tokens[4]);
    Store(made->v3.privPassword, tokens[4]);
    made->v3.securityLevel = static_cast<int16_t>(std::atoi(tokens[5].c_str()));
    made->v3.authProtocol = static_cast<int16_t>(std::atoi(tokens[6].c_str()));
    Store(made->v3.authKey, tokens[7]);
    made->v3.privProtocol = static_cast<int16_t>(std::atoi(tokens[8].c_str()));
    Store(made->v3.privKey, tokens[9]);
  } else {
    made->version = tokens[2] == "snmpv1" ? 1 : 2;
    made->v1v2.target = target;
    made->v1v2.port = static_cast<uint16_t>(port);
    Store(made->v1v2.community, tokens[3]);
  }
  *entry = made;
  return SNMP_MGR_OK;
}

}  // namespace

void plfmSnmpReleaseConfiguration(snmpConfigEntry* head) {
  CallTrace trace("plfmSnmpReleaseConfiguration");
  while (head) {
    snmpConfigEntry* next = head->next;
    // Secrets do not outlive the entry in freed memory.
    explicit_bzero(head, sizeof *head);
    delete head;
    head = next;
  }
}

int32_t plfmSnmpOpenConfig(const char* fileName, std::FILE** file) {
  CallTrace trace("plfmSnmpOpenConfig");
  *file = fileName ? qfn::OpenRegularStream(fileName) : nullptr;
  if (!*file) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "Cannot open config file for reading");
    return SNMP_MGR_CONFIG_UNREADABLE;
  }
  return SNMP_MGR_OK;
}

void plfmSnmpCloseConfig(std::FILE* file) {
  CallTrace trace("plfmSnmpCloseConfig");
  if (!file) {
    plfmSnmpLogMessage(SNMP_LOG_TRACE, "config file is NULL");
    return;
  }
  std::fclose(file);
}

int32_t plfmSnmpSetupConfiguration(const char* fileName, snmpConfigEntry** list) {
  CallTrace trace("plfmSnmpSetupConfiguration");
  if (!fileName) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "configFileName is NULL");
    return SNMP_MGR_MISSING_ARGUMENT;
  }
  if (!list) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "configList is NULL");
    return SNMP_MGR_MISSING_ARGUMENT;
  }
  *list = nullptr;
  std::FILE* file = nullptr;
  int32_t rc = plfmSnmpOpenConfig(fileName, &file);
  if (rc != SNMP_MGR_OK) return rc;

  snmpConfigList built;
  snmpConfigEntry* tail = nullptr;
  char line[kLineMax + 1];
  int lineNumber = 0;
  while (std::fgets(line, sizeof line, file)) {
    ++lineNumber;
    if (line[0] == '#') continue;
    std::vector<std::string> tokens = Tokens(line);
    if (tokens.empty()) continue;
    snmpConfigEntry* entry = nullptr;
    rc = ParseLine(lineNumber, tokens, &entry);
    if (rc != SNMP_MGR_OK) break;
    if (!entry) continue;
    entry->previous = tail;
    if (tail) {
      tail->next = entry;
    } else {
      built.reset(entry);
    }
    tail = entry;
  }
  plfmSnmpCloseConfig(file);
  if (rc != SNMP_MGR_OK) {
    // No partial list survives, and the log file goes with the list as at termination.
    built.reset();
    plfmSnmpSetLogFile(nullptr);
    return rc;
  }
  *list = built.release();
  return SNMP_MGR_OK;
}

}  // namespace gnxhost
