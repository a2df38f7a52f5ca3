// The engine's communication layer: handles over UDP on IPv4 and IPv6. A UDP endpoint
// is one handle with an IPv4 and an IPv6 socket on one port (IPv6 sockets are IPv6
// only); a send uses the socket of the destination's family.
#pragma once

#include <cstdint>
#include <string>

#include "gnxhost/snmp_address.h"

namespace gnxhost {

// Transport domains of the layer (bit values).
enum : int32_t { SNMP_COMM_DOMAIN_TCP = 1, SNMP_COMM_DOMAIN_UDP = 2 };

// Status codes of the layer.
enum : int32_t {
  SNMP_COMM_OK = 0,
  SNMP_COMM_UNDEFINED = -1,
  SNMP_COMM_DOMAIN_NOT_SUPPORTED = -2,
  SNMP_COMM_DOMAIN_UNKNOWN = -3,
  SNMP_COMM_NO_PORT = -4,
  SNMP_COMM_NO_CONNECTION = -5,
  SNMP_COMM_EOF = -6,
  SNMP_COMM_IO_ERROR = -7,
  SNMP_COMM_INVALID_HANDLE = -8,
  SNMP_COMM_TIMEOUT = -9,
  SNMP_COMM_INVALID_TIMEOUT = -10,
  SNMP_COMM_NO_DESTINATION = -12,
  SNMP_COMM_NOT_INITIALIZED = -15,
  SNMP_COMM_ADDRESS_IN_USE = -17,
  SNMP_COMM_OUT_OF_MEMORY = -18,
  SNMP_COMM_HANDLE_EXISTS = -20,
  SNMP_COMM_INVALID_ARGUMENT = -21,
  SNMP_COMM_RECEIVED = 3,  // await: a datagram was received
};

constexpr uint32_t kSnmpInvalidHandle = 0x0F000000;
constexpr uint32_t kSnmpHandleClassMask = 0xFF000000;
constexpr uint16_t kSnmpNoPort = 0xFFFF;

// One address record per handle. Ports are in network byte order once resolved.
struct snmp_comm_addr {
  int32_t domain = 0;
  std::string local_host;
  int32_t reserved = -1;
  std::string source_service;
  uint16_t source_port = 0;
  std::string source_host;
  snmpTransportAddress source_address{};
  uint16_t destination_port = kSnmpNoPort;
  std::string destination_host;
  snmpTransportAddress destination_address{};
  int socket = -1;   // IPv4
  int socket6 = -1;  // IPv6
  uint32_t handle = kSnmpInvalidHandle;
  uint8_t options = 0;
};

const char* snmp_comm_error_text(int32_t code);
int32_t snmp_comm_init(int32_t domain_mask);
int32_t snmp_comm_term(int32_t domain_mask);
int32_t init_snmp_comm_addr(int32_t domain, snmp_comm_addr* record);
int32_t create_snmp_communication_handle(const snmp_comm_addr* record, uint32_t* handle);
int32_t connect_snmp_communication_handle(const snmp_comm_addr* record, uint32_t* handle);
int32_t close_snmp_communication_handle(uint32_t handle);
int32_t send_snmp_communication_data(uint32_t handle, const uint8_t* data, uint32_t length);
int32_t send_snmp_communication_data_to(uint32_t handle, const snmp_comm_addr* destination,
                                        const uint8_t* data, uint32_t length);
// Time-out in seconds: -1 waits without limit, 0 polls. Handle 0 waits on every UDP
// handle and is replaced by the one that received. Without a buffer the layer's own
// 65535 bytes (of the calling thread, room for any UDP datagram) are used and returned.
int32_t await_snmp_communication_data(uint32_t* handle, int32_t timeout, uint8_t** buffer,
                                      uint32_t capacity, uint32_t* received);
// A handle for the pair of the source record's source part and the destination record's
// destination part in the list of class `list_class`: -20 and the existing handle when
// the pair is there already. The user value (malloc'd or null) then belongs to the layer.
int32_t create_handle_if_not_existing(uint32_t list_class, const snmp_comm_addr* source,
                                      const snmp_comm_addr* destination, void* user_value, uint32_t* handle);

// The destination of a handle: UDP {port (network order), family, 16 address octets},
// TCP the socket in the first word.
struct snmpCommDestId {
  uint8_t octets[84];
};
void get_snmp_communication_dest_id(uint32_t handle, snmpCommDestId* id);

// The record of a handle (a copy), false when there is none.
bool snmp_comm_handle_record(uint32_t handle, snmp_comm_addr* out);
int32_t get_snmp_communication_descriptor(uint32_t handle, int* socket);

}  // namespace gnxhost
