// Configuration entries of the SNMP manager: one agent each, with its address, version and
// community or SNMPv3 user, and the file that lists them one a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "gnxhost/snmp_address.h"

namespace gnxhost {

inline constexpr size_t kSnmpCommunityMax = 255;
inline constexpr size_t kSnmpUserMax = 32;
inline constexpr size_t kSnmpPasswordMax = 64;
inline constexpr size_t kSnmpKeyMax = 40;  // hexadecimal digits

struct snmpConfigV1V2 {
  snmpTransportAddress target;
  uint16_t port;
  char community[kSnmpCommunityMax + 1];
};

// A text field full to its width carries no terminator; readers bound it by the width.
struct snmpConfigV3 {
  snmpTransportAddress target;
  int32_t port;
  char userName[kSnmpUserMax];
  char authPassword[kSnmpPasswordMax];
  char privPassword[kSnmpPasswordMax];
  int16_t securityLevel;  // 0 noAuthNoPriv, 1 authNoPriv, 2 authPriv
  int16_t authProtocol;   // 0 none, 1 HMAC-MD5, 2 HMAC-SHA
  char authKey[kSnmpKeyMax + 1];
  int16_t privProtocol;  // 0 none, 1 DES, 2 CBC-DES
  char privKey[kSnmpKeyMax + 1];
};

struct snmpConfigEntry {
  int32_t version;  // 1 SNMPv1, 2 SNMPv2c, 3 SNMPv3
  union {
    snmpConfigV1V2 v1v2;
    snmpConfigV3 v3;
  };
  snmpConfigEntry* previous;
  snmpConfigEntry* next;
};

// Releases a list from its head, walking the next links.
void plfmSnmpReleaseConfiguration(snmpConfigEntry* head);

struct snmpConfigListDeleter {
  void operator()(snmpConfigEntry* head) const { plfmSnmpReleaseConfiguration(head); }
};
using snmpConfigList = std::unique_ptr<snmpConfigEntry, snmpConfigListDeleter>;

// Reads the file into a new list (none when it holds no entry): 0, or -69, -74, -76, -4
// with no list. Every invalid line ends the whole file with its message logged.
int32_t plfmSnmpSetupConfiguration(const char* fileName, snmpConfigEntry** list);

int32_t plfmSnmpOpenConfig(const char* fileName, std::FILE** file);
void plfmSnmpCloseConfig(std::FILE* file);

// Token checks of one line; they rewrite defaults ("-") and keywords in place (a level or
// protocol word becomes its number). 0 or -74 with the message logged.
int32_t plfmSnmpValidateBaseParms(int line, std::string& host, std::string& port,
                                  std::string& version);
int32_t plfmSnmpValidateV1V2Parms(int line, std::string& community);
int32_t plfmSnmpValidateV3Parms(int line, std::string& user, std::string& password,
                                std::string& securityLevel, std::string& authProtocol,
                                std::string& authKey, std::string& privProtocol,
                                std::string& privKey);

// Appends the readable text of an entry (secrets masked) to the text in the buffer.
void dumpConfigEntry(const snmpConfigEntry* entry, char* buffer, size_t size);

}  // namespace gnxhost
