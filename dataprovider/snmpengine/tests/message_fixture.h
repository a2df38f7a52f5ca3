// A message record with its PDU, trap record and buffers, as the tests build and read them.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost/snmp_message.h"

namespace snmp_test {

// Owns its PDU and trap record, while m points at the community buffer and the peer address inside
// this same object.
struct MessageRecord {
  gnxhost::snmpMessage m{};
  uint8_t community[gnxhost::kSnmpCommunityCapacity] = {};
  gnxhost::snmpTDomainAddress peer{};

  explicit MessageRecord(uint32_t bindings = gnxhost::kSnmpMaxBindings) {
    // Runs before the assignments below, so it can't wipe the pointers and capacities they set.
    gnxhost::snmp_init_message(&m);
    m.community = community;
    m.community_capacity = gnxhost::kSnmpCommunityCapacity;
    m.pdu = gnxhost::snmp_alloc_pdu(gnxhost::SNMP_VERSION_3, bindings);
    // The slots are allocated but count as unused, so the first Add fills slot 0.
    m.pdu->binding_count = 0;
    m.trap = gnxhost::snmp_alloc_trap_pdu(bindings);
    m.pdu_capacity = bindings;
    m.trap_capacity = bindings;
    m.address = &peer;
    peer.domain = gnxhost::SNMP_TDOMAIN_UDP;
    peer.address.family = gnxhost::SNMP_FAMILY_IPV4;
    peer.address.address[0] = 127;
    peer.address.address[3] = 1;
  }
  ~MessageRecord() {
    gnxhost::snmp_free_pdu(m.pdu);
    gnxhost::snmp_free_trap_pdu(m.trap);
  }
  // A copy's m would still point into the original object, and both destructors would free the
  // same PDU and trap record.
  MessageRecord(const MessageRecord&) = delete;
  MessageRecord& operator=(const MessageRecord&) = delete;

  // The text must fit kSnmpCommunityCapacity; the length isn't checked here.
  void SetCommunity(const std::string& text) {
    std::memcpy(community, text.data(), text.size());
    m.community_length = static_cast<uint32_t>(text.size());
  }
  // Copies into a buffer of the message and points the field at it, so the caller's text may go
  // away afterwards. The text must fit the buffer. The length comes from size(), which keeps zero
  // octets in engine ids.
  static void Set(const std::string& text, uint8_t* buffer, uint8_t** pointer, uint32_t* length) {
    std::memcpy(buffer, text.data(), text.size());
    *pointer = buffer;
    *length = static_cast<uint32_t>(text.size());
  }
  void SetEngineId(const std::vector<uint8_t>& id) {
    Set(std::string(id.begin(), id.end()), m.engine_id_buffer, &m.engine_id, &m.engine_id_length);
  }
  void SetUser(const std::string& user) { Set(user, m.user_name_buffer, &m.user_name, &m.user_name_length); }
  void SetContextEngineId(const std::vector<uint8_t>& id) {
    Set(std::string(id.begin(), id.end()), m.context_engine_id_buffer, &m.context_engine_id,
        &m.context_engine_id_length);
  }
  // Adds a binding; value null means NULL.
  void Add(const char* oid, gnxhost::snmpContainer* value = nullptr) {
    // Takes the next free slot and counts it. A record takes no more bindings than its constructor
    // was given.
    gnxhost::snmpBinding& b = m.pdu->bindings[m.pdu->binding_count++];
    // The slot may still hold containers from the allocation; they are freed before their pointers
    // are replaced.
    gnxhost::snmp_free_container(b.oid);
    gnxhost::snmp_free_container(b.value);
    b.oid = gnxhost::snmp_create_oid_container(oid);
    // The pointer itself is stored, so the value passes to the PDU and the caller must not free
    // it.
    b.value = value ? value : gnxhost::snmp_create_value_container(nullptr, 0, gnxhost::SNMP_TYPE_NULL, 0);
  }
  void Request(int32_t version, uint8_t type, uint32_t request_id) {
    // Version and type are kept both in the message and in its PDU, and this sets the two alike.
    m.version = version;
    m.pdu_type = type;
    m.pdu->version = version;
    m.pdu->type = type;
    m.pdu->request_id = request_id;
  }
  void V3(uint32_t msg_id, int32_t level, const std::string& user, const std::vector<uint8_t>& engine_id,
          int32_t boots, int32_t time) {
    m.msg_id = msg_id;
    // The largest UDP payload over IPv4: 65535 less 20 octets of IP header and 8 of UDP header.
    m.msg_max_size = 65507;
    m.security_model = 3;
    m.security_level = level;
    // Only the reportable bit is set. Authentication and privacy are asked for through
    // security_level.
    m.msg_flags = 0x04;
    SetUser(user);
    SetEngineId(engine_id);
    m.engine_boots = boots;
    m.engine_time = time;
  }
};

// Encodes into a fresh buffer; the octets on success, empty otherwise (rc tells why).
inline std::vector<uint8_t> Encode(gnxhost::snmpMessage* m, int32_t* rc, uint32_t capacity = 4096) {
  std::vector<uint8_t> buffer(capacity);
  gnxhost::snmpSendBuffer send{buffer.data(), capacity, nullptr, 0};
  *rc = gnxhost::snmp_encode_message(&send, m);
  if (*rc != 0) return {};
  // Copies from send.start, since the message need not begin at the buffer's first octet, and does
  // so before the buffer goes away.
  return std::vector<uint8_t>(send.start, send.start + send.length);
}

// The octets come by value, so the decoder works on a copy and a test's saved message stays as it
// was.
inline int32_t Decode(MessageRecord* record, std::vector<uint8_t> octets, uint32_t flags = 0) {
  gnxhost::snmpBuffer buffer{octets.data(), static_cast<uint32_t>(octets.size()), flags};
  return gnxhost::snmp_decode_message(&record->m, &buffer);
}

}  // namespace snmp_test
