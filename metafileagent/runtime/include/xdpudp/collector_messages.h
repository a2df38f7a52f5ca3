// The messages between a data provider and its data collector: request types and the
// field identifiers they carry. Framing: a 4-byte big-endian total length (itself
// included), then fields of {4-byte length (6 + value), 2-byte id, value}
// (xdpudp/data_field.h). The first field of a request is its type; a reply begins with
// the status field, optionally followed by the handle.
#pragma once

#include <cstdint>

// Field identifiers.
enum {
  QAVP_FIELD_REQUEST_TYPE = 16,
  QAVP_FIELD_STATUS = 17,
  QAVP_FIELD_APPL_NAME = 32,
  QAVP_FIELD_SOURCE_NAME = 34,  // or the subnode, or the provider type name
  QAVP_FIELD_TABLE_NAME = 35,
  QAVP_FIELD_MULTIPLE_SOURCES = 38,
  QAVP_FIELD_HOSTADDR = 40,
  QAVP_FIELD_HOSTINFO = 41,
  QAVP_FIELD_ATTRIBUTES_TYPE = 48,
  QAVP_FIELD_CLEAR_VALUES = 52,
  QAVP_FIELD_TTL = 64,
  QAVP_FIELD_ATTR_NAME = 80,
  QAVP_FIELD_ATTR_VALUE = 81,
  QAVP_FIELD_ATTR_REGISTER = 96,
  QAVP_FIELD_CONTROL = 112,
  QAVP_FIELD_HANDLE = 128,
  QAVP_FIELD_HELP_TEXT = 144,
  QAVP_FIELD_ACTION_KIND = 256,
  QAVP_FIELD_ACTION_ID = 288,
  QAVP_FIELD_ACTION_RESULT = 320,
  QAVP_FIELD_DP_TYPE = 384,
};

// Request types.
enum : uint16_t {
  QAVP_DP_REGISTER = 0x1010,
  QAVP_DP_ONLINE = 0x1015,
  QAVP_DP_UNREGISTER = 0x1020,
  QAVP_DP_OFFLINE = 0x1025,
  QAVP_DP_DATA = 0x1030,
  QAVP_DP_FORMAT_DATA = 0x1038,
  QAVP_DP_WAIT_FOR_ACTION = 0x1040,
  QAVP_DP_PROVIDE_ACTION_RESULT = 0x1050,
  QAVP_DP_PROVIDE_ACTION = 0x1060,
  QAVP_DP_REDRIVE_REPORT = 0x1070,
  QAVP_DP_SET_DEMAND_REPORT_OPTION = 0x1080,
  QAVP_DP_CLEAR_PRIOR_DATA = 0x10A0,
  QAVP_DP_APPL_NAME_LIST = 0x10B0,
  QAVP_DP_REGISTER_LOCAL_DP = 0x10C0,
  QAVP_DP_CANCEL = 0x10FF,
  QAVP_DC_SEND_APPL_NAME_LIST = 0x204C,
};

// Kinds of dp_waitForAction.
enum {
  QAVP_WAIT_AUTOMATION = 1,
  QAVP_WAIT_SITUATION_START = 2,
  QAVP_WAIT_SNMP_RULE = 3,
  QAVP_WAIT_REPORT = 5,
};

// The data sequence a source sends unless its provider set another; 16 marks the
// no-data report, which is sent without attributes.
inline constexpr int32_t kDefaultDataSequence = 17;
inline constexpr int32_t kNoDataSequence = 16;
