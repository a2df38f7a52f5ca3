// Status codes of the SNMP manager and their mapping from engine codes.
#pragma once

#include <cstdint>

namespace gnxhost {

// Every manager call returns one of these (0 is success).
enum : int32_t {
  SNMP_MGR_OK = 0,
  SNMP_MGR_FAILED = -1,
  SNMP_MGR_MISMATCH = -2,  // masked addresses differ; no MIB object for an identifier
  SNMP_MGR_NO_MEMORY = -4,
  SNMP_MGR_NOT_OID = -9,
  SNMP_MGR_BAD_PREFIX = -10,
  SNMP_MGR_BAD_VALUE = -10,  // a value the engine cannot hold
  SNMP_MGR_UNKNOWN_SYNTAX = -12,
  SNMP_MGR_TIMEOUT = -18,
  SNMP_MGR_WRONG_PDU_TYPE = -21,
  SNMP_MGR_OUT_OF_RANGE = -41,
  SNMP_MGR_UNKNOWN_USER = -63,
  SNMP_MGR_UNSUPPORTED_SECLEVEL = -64,
  SNMP_MGR_WRONG_DIGEST = -65,
  SNMP_MGR_DECRYPTION_ERROR = -68,
  SNMP_MGR_MISSING_ARGUMENT = -69,
  SNMP_MGR_BAD_LENGTH = -70,
  SNMP_MGR_UNKNOWN_FAMILY = -73,
  SNMP_MGR_BAD_CONFIG_ENTRY = -74,
  SNMP_MGR_SOCKET_FAILED = -75,
  SNMP_MGR_CONFIG_UNREADABLE = -76,
  SNMP_MGR_ENGINE_FAILED = -99,
};

// Maps a code the engine returned onto the manager's codes: the ones the manager shares
// pass unchanged, the engine's buffer and binding-count exhaustion become -4, all others -99.
int32_t snmpReturnCodeCheck(int32_t engineCode);

}  // namespace gnxhost
