// Fuzz entry of the SNMP message decoder: received datagrams of every version go through
// the decoder with users at every security level (their keys derived once), and whatever
// decodes is encoded again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_message.h"
#include "gnxhost/snmp_usm.h"

using namespace gnxhost;

namespace {

// The fields not set here stay zero from the braces, the engine id among them. Both passwords go
// through strlen, so a user without one passes "" and never null; the protocol may be null, which
// stands for no authentication or no privacy. The strings are handed over as pointer and length.
void AddUser(const char* name, const char* auth, const char* auth_password, const char* priv,
             const char* priv_password) {
  snmpUsmUserConfig c{};
  c.user_name = reinterpret_cast<const uint8_t*>(name);
  c.user_name_length = static_cast<uint32_t>(std::strlen(name));
  c.auth_password = reinterpret_cast<const uint8_t*>(auth_password);
  c.auth_password_length = static_cast<uint32_t>(std::strlen(auth_password));
  c.priv_password = reinterpret_cast<const uint8_t*>(priv_password);
  c.priv_password_length = static_cast<uint32_t>(std::strlen(priv_password));
  c.auth_protocol = auth;
  c.priv_protocol = priv;
  c.storage_type = 2;
  c.row_status = 1;
  snmp_usm_add_user(&c);
}

// The message points into its own object, at community and peer, so a copied or moved Receiver
// would still refer to the old one. The engine is configured before the users are added because
// SNMPv3 keys are localized to an engine id.
struct Receiver {
  snmpMessage message{};
  uint8_t community[kSnmpCommunityCapacity] = {};
  snmpTDomainAddress peer{};

  Receiver() {
    const uint8_t id[] = {0x80, 0x00, 0x7e, 0xd9, 0x05, 0x7f, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01};
    snmpEngineConfig config{};
    config.flags = SNMP_ROLE_PER_MESSAGE;
    config.learning = 1;
    config.engine_id_length = sizeof id;
    std::memcpy(config.engine_id, id, sizeof id);
    config.max_message_size = 8192;
    config.boots = 1;
    snmp_engine_configure(&config);
    snmp_init_framework_mib();
    AddUser("noauth", nullptr, "", nullptr, "");
    AddUser("md5auth", "1.3.6.1.6.3.10.1.1.2", "md5password", nullptr, "");
    AddUser("md5user", "1.3.6.1.6.3.10.1.1.2", "md5password", "1.3.6.1.6.3.10.1.2.2", "md5privpass");
    AddUser("shauser", "1.3.6.1.6.3.10.1.1.3", "shapassword", "1.3.6.1.6.3.10.1.2.2", "shaprivpass");
    snmp_init_message(&message);
    message.community = community;
    message.community_capacity = kSnmpCommunityCapacity;
    // Few bindings, so that the binding limit is reached too.
    message.pdu = snmp_alloc_pdu(SNMP_VERSION_3, 64);
    message.trap = snmp_alloc_trap_pdu(64);
    // Both capacities repeat the 64 given to the two allocations above; change all of them
    // together, since the decoder is told its room only through these fields.
    message.pdu_capacity = message.trap_capacity = 64;
    peer.domain = SNMP_TDOMAIN_UDP;
    peer.address.family = SNMP_FAMILY_IPV4;
    message.address = &peer;
  }
};

}  // namespace

// One Receiver serves the whole process, so the message record is reused from input to input,
// along with the users and the engine set up by its constructor.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Receiver* receiver = new Receiver();
  if (size > 65536) return 0;
  // The buffer takes a mutable pointer while the fuzzer's input is const, so the decoder works on
  // a copy of exactly the input's size.
  std::vector<uint8_t> octets(data, data + size);
  snmpBuffer buffer{octets.data(), static_cast<uint32_t>(octets.size()), 0};
  snmpMessage& m = receiver->message;
  if (snmp_decode_message(&m, &buffer) != 0) return 0;
  // Whatever decoded is answered: the encoder meets the decoded records.
  std::vector<uint8_t> out(4096);
  snmpSendBuffer send{out.data(), static_cast<uint32_t>(out.size()), nullptr, 0};
  // A v1 trap is held in m.trap, so the type is tested before m.pdu is looked at. With 64 slots, a
  // count of 65 would keep the type it was decoded with.
  if (m.pdu_type != SNMP_PDU_TRAP_V1 && m.pdu->binding_count <= m.pdu->binding_capacity) {
    m.pdu_type = SNMP_PDU_RESPONSE;
  }
  // The result is ignored: an input may have 65536 octets and the output has 4096, so running out
  // of room is an ordinary outcome.
  snmp_encode_message(&send, &m);
  return 0;
}
