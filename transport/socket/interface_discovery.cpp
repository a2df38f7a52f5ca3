#include "interface_discovery.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ip_address.h"
#include "qfn/bss1.h"
#include "socket_descriptor.h"
#include "socket_names.h"
#include "socket_trace.h"

QTRB_TRACE_UNIT();

namespace qtrb {

namespace {

constexpr uint32_t MAX_NAME_ADDRESSES = 128;
constexpr size_t MAX_LIST_TOKEN = 32;

void wildcard(QTRB_ipfb_t& family, unsigned char* native) {
  std::memset(native, 0, 28);
  std::memcpy(native, &family.native_family, 2);
}

// A socket of the family bound to `native` (its port updated), or null.
QTRB_asd_t* bound_socket(QTRB_ipfb_t& family, int type, unsigned char* native, bool reuse,
                         bool listen) {
  QTRB_asd_t* asd;
  if (QTRB_SocketNewASD(&asd, &family, type) != 0) return nullptr;
  asd->asdFlags |= ASD_NO_DEFAULT_INTERFACE;
  int on = 1;
  if (reuse) setsockopt(asd->socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  uint32_t length = family.native_length;
  QTR1_stc_t status = asd->vector->bind(asd, native, length);
  if (status == 0 && listen) status = asd->vector->listen(asd, -1);
  if (status == 0) status = asd->vector->get_local(asd, native, length, &length);
  if (status != 0) {
    QTRB_SocketDestroy(asd);
    return nullptr;
  }
  return asd;
}

void register_name(QTRB_anchor_t& anchor, QTRB_ipfb_t& family, const std::string& name,
                   uint32_t flags, const std::string& source) {
  static QTRB_slot_t slots[MAX_NAME_ADDRESSES];  // used only while the anchor is built, once
  uint32_t count =
      QTRB_HostByName(&anchor.lock, name.c_str(), MAX_NAME_ADDRESSES, slots, family.native_family);
  if (count == 0) {
    QTRB_TRACE(0x80, "Unable to obtain %s address: %s\n", family.label, name.c_str());
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    std::string label = source + ":" + std::to_string(i);
    if (register_address(family, slots[i], flags, label.c_str()) != nullptr) flags &= ~IF_DEFAULT;
  }
}

// List keywords match over their whole length, in any case.
bool keyword(const std::string& token, const char* word) {
  return token.size() == std::strlen(word) && BSS1_Match(word, token.c_str(), token.size()) == 0;
}

// One entry of the interface list, with its prefixes already taken off.
void list_entry(QTRB_anchor_t& anchor, QTRB_ipfb_t& family, const std::string& name, char prefix,
                bool additive) {
  const bool bypass = prefix == '-';
  uint32_t klass = keyword(name, "*local")      ? IF_LOCAL
                   : keyword(name, "*loopback") ? IF_LOOPBACK
                                                : 0;
  if (klass != 0) {
    if (bypass) {
      family.exclusion |= klass;
    } else {
      family.exclusion &= ~klass;
      family.selection |= klass;
      if (additive) family.selection |= IF_SOURCE_SYSTEM | IF_SOURCE_HOSTNAME | IF_SOURCE_LIST;
    }
  } else {
    std::string host = name == "*" ? family.host_name : name;
    if (name == "*" && !family.has_host_name) return;
    uint32_t flags = IF_SOURCE_LIST | (bypass ? IF_BYPASS : 0) | (prefix == '!' ? IF_DEFAULT : 0);
    register_name(anchor, family, host, flags, "list(" + name + ")");
  }
  if (!bypass && (!additive || family.selection != 0)) family.selection |= IF_SOURCE_LIST;
}

}  // namespace

void read_interface_list(QTRB_anchor_t& anchor, QTRB_ipfb_t& family, const char* list) {
  const char* cursor = list;
  size_t remaining = std::strlen(list);
  const char* token;
  size_t length;
  char prefix = 0;
  bool additive = false;
  while (BSS1_Tokenize(&cursor, &remaining, &token, &length, nullptr) == 0) {
    if (length > 0 && (token[0] == '-' || token[0] == '+' || token[0] == '!')) {
      prefix = token[0];
      ++token;
      --length;
      if (prefix == '+') additive = true;
      if (length == 0) continue;  // a lone prefix applies to the next token
    }
    if (length < MAX_LIST_TOKEN)
      list_entry(anchor, family, std::string(token, length), prefix, additive);
    prefix = 0;
  }
}

namespace {

void register_system_addresses(QTRB_ipfb_t& family) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  int index = 0;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != family.native_family) continue;
    unsigned char native[28] = {};
    std::memcpy(native, entry->ifa_addr, family.native_length);
    set_port(native, 0);
    std::string label = "winsock:" + std::to_string(index++);
    register_address(family, native, IF_SOURCE_SYSTEM, label.c_str());
  }
  freeifaddrs(list);
}

void trace_family(const QTRB_ipfb_t& family) {
  if (!QTRB_TRACED(0x100)) return;
  RAS1_Printf(&qtrb_unit_, __LINE__, "%s interface(s): '%.*s', mask=0x%02X:0x%02X\n", family.label,
              static_cast<int>(family.host_name.size()), family.host_name.c_str(), family.selection,
              family.exclusion);
  uint32_t sequence = 0;
  for (const QTRB_interface_t& record : family.interfaces) {
    char text[64];
    QTRB_AddrToString(record.address, text, sizeof text);
    if (record.alias == 0) {
      RAS1_Printf(
          &qtrb_unit_, __LINE__, "%40s: source=%s, seq=%u, mask=0x%02X%s%s%s%s\n", text,
          record.source.c_str(), sequence++, record.flags, record.flags & IF_LOCAL ? ", local" : "",
          record.flags & IF_LOOPBACK ? ", loopback" : "",
          record.flags & IF_BYPASS ? ", bypass" : "", record.flags & IF_DEFAULT ? ", default" : "");
    } else {
      RAS1_Printf(&qtrb_unit_, __LINE__, "%40s: source=%s, seq=%u\n", "", record.source.c_str(),
                  sequence);
    }
  }
}

// Tries up to 32 times to bind family `a` to a free port and `b` to the same
// port, for datagram and stream sockets alike.
bool ports_coexist(QTRB_ipfb_t& a, QTRB_ipfb_t& b) {
  bool datagram = false, stream = false;
  for (int attempt = 0; attempt < 32 && !(datagram && stream); ++attempt) {
    int type = attempt % 2 == 0 ? QTRB_DATAGRAM : QTRB_STREAM;
    unsigned char first[28], second[28];
    wildcard(a, first);
    QTRB_asd_t* one = bound_socket(a, type, first, false, false);
    if (one == nullptr) continue;
    wildcard(b, second);
    set_port(second, port_of(first));
    QTRB_asd_t* two = bound_socket(b, type, second, false, false);
    if (two != nullptr) {
      (type == QTRB_DATAGRAM ? datagram : stream) = true;
      QTRB_SocketDestroy(two);
    }
    QTRB_SocketDestroy(one);
  }
  return datagram && stream;
}

}  // namespace

QTRB_interface_t* register_address(QTRB_ipfb_t& family, const void* native, uint32_t flags,
                                   const char* label) {
  RAS1_FUNCTION("QTR");
  const auto* bytes = static_cast<const unsigned char*>(native);
  if (family.native_family == AF_INET) {
    if (is_wildcard(native)) return nullptr;
    if (bytes[4] == 127) flags |= IF_LOOPBACK;
  } else {
    static constexpr unsigned char LOOPBACK6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(bytes + 8, LOOPBACK6, 16) == 0) flags |= IF_LOOPBACK;
    if (bytes[8] == 0xFE && (bytes[9] & 0xC0) == 0x80) flags |= IF_LOCAL;
  }

  auto primary = family.interfaces.end();
  auto insertion = family.interfaces.end();
  bool have_insertion = false;
  for (auto it = family.interfaces.begin(); it != family.interfaces.end(); ++it) {
    if (it->alias != 0) continue;
    if (primary == family.interfaces.end() && same_host(it->address, native)) primary = it;
    bool named = it->flags & (IF_SOURCE_HOSTNAME | IF_SOURCE_LIST);
    if (!have_insertion && !(flags & IF_LOOPBACK) && (!named || (it->flags & IF_BYPASS)) &&
        (it->flags & IF_CLASS) != (flags & IF_CLASS)) {
      insertion = it;
      have_insertion = true;
    }
  }

  QTRB_interface_t record{};
  std::memcpy(record.address, native, family.native_length);
  record.source = label;
  if (primary != family.interfaces.end()) {
    record.alias = primary->alias + 1;
    family.interfaces.insert(std::next(primary), record);
    primary->flags |= flags;
    return &*primary;
  }
  record.flags = flags;
  auto placed = family.interfaces.insert(insertion, record);
  ++family.interface_count;
  if (!(flags & IF_CLASS)) ++family.routable_count;
  return &*placed;
}

void discover_interfaces(QTRB_anchor_t& anchor, QTRB_ipfb_t& family, const char* list_variable,
                         const char* host_variable) {
  RAS1_FUNCTION("QTR");
  const char* list = BSS1_GetEnv(list_variable, nullptr);
  if (list != nullptr && std::strcmp(list, "-") == 0) return;

  const QTR1_avt_t* vector = nullptr;
  void* context = nullptr;
  if (QTR1_QueryFamily(family.family_id, &vector, &context) != 0) return;
  family.vector = vector;
  family.context = context;

  QTRB_asd_t* probe;
  if (QTRB_SocketNewASD(&probe, &family, QTRB_DATAGRAM) != 0) return;
  probe->asdFlags |= ASD_NO_DEFAULT_INTERFACE;

  if (anchor.flags & ANCHOR_REUSEADDR) {
    // Some stacks let two listeners share a port once SO_REUSEADDR is on;
    // there the option would hide a second server, so it stays off.
    unsigned char address[28];
    wildcard(family, address);
    QTRB_asd_t* first = bound_socket(family, QTRB_STREAM, address, true, true);
    QTRB_asd_t* second =
        first != nullptr ? bound_socket(family, QTRB_STREAM, address, true, true) : nullptr;
    if (second != nullptr) {
      family.flags |= FB_NO_REUSEADDR;
      QTRB_TRACE(0x100, "Stack allows duplicate TCP endpoints, SO_REUSEADDR disabled\n");
      QTRB_SocketDestroy(second);
    }
    if (first != nullptr) QTRB_SocketDestroy(first);
  } else {
    family.flags |= FB_NO_REUSEADDR;
  }

  const char* host = BSS1_GetEnv(host_variable, nullptr);
  bool host_from_setting = host != nullptr;
  if (host_from_setting) {
    family.host_name = host;
    family.has_host_name = !family.host_name.empty();
    if (family.has_host_name) {
      family.selection = IF_SOURCE_HOSTNAME;
      register_name(anchor, family, family.host_name, IF_SOURCE_HOSTNAME, "hostname");
    }
  } else {
    char name[513] = {};
    if (gethostname(name, 512) == 0) {
      family.host_name = name;
      family.has_host_name = !family.host_name.empty();
    }
  }

  if (list != nullptr) read_interface_list(anchor, family, list);
  if (!host_from_setting && family.has_host_name)
    register_name(anchor, family, family.host_name, IF_SOURCE_HOSTNAME, "hostname");
  register_system_addresses(family);

  unsigned char loopback[28];
  wildcard(family, loopback);
  if (family.native_family == AF_INET) {
    loopback[4] = 127;
    loopback[7] = 1;
  } else {
    loopback[23] = 1;
  }
  uint32_t length = family.native_length;
  if (probe->vector->bind(probe, loopback, length) == 0)
    register_address(family, loopback, IF_LOOPBACK, "loopback");
  QTRB_SocketDestroy(probe);

  if (family.routable_count != 0 && family.selection == 0 && family.exclusion == 0)
    family.exclusion = IF_CLASS;
  for (QTRB_interface_t& record : family.interfaces)
    if (record.alias == 0 && (record.flags & IF_DEFAULT)) family.default_interface = &record;
  trace_family(family);
}

void settle_coexistence(QTRB_anchor_t& anchor) {
  RAS1_FUNCTION("QTR");
  if (anchor.ipv4.interface_count == 0 || anchor.ipv6.interface_count == 0) return;
  if (ports_coexist(anchor.ipv4, anchor.ipv6)) return;
  const char* force = BSS1_GetEnv("QTRB_FORCE_IPV6", nullptr);
  if (force != nullptr && force[0] != '0' && force[0] != 'n' && force[0] != 'N') {
    QTRB_TRACE(0x100, "IPV6 enabled by QTRB_FORCE_IPV6, IPV6 ports may conflict with IPV4 ports\n");
    return;
  }
  if (ports_coexist(anchor.ipv6, anchor.ipv4)) {
    anchor.ipv6.flags |= FB_ONLY_FIRST;
    return;
  }
  anchor.ipv6.interface_count = 0;
  anchor.ipv6.routable_count = 0;
  anchor.ipv6.interfaces.clear();
  anchor.ipv6.default_interface = nullptr;
  QTRB_TRACE(0x100, "IPV6 disabled due to port conflict with IPV4\n");
}

}  // namespace qtrb

using namespace qtrb;

QTR1_stc_t QTRB_OpenIP(QTRB_ipfb_t* family, uint32_t maximum, QTR1_ad_t** cursor) {
  RAS1_FUNCTION("QTR");
  QTRB_anchor_t& a = discovered_anchor();
  std::lock_guard<std::mutex> hold(a.lock);
  if ((family->flags & FB_ONLY_FIRST) && a.first_opened != nullptr && a.first_opened != family) {
    QTRB_TRACE(0x100, "Address family %s disabled if opened after %s\n", family->label,
               a.first_opened->label);
    return 0;
  }
  auto offer = [&](const QTRB_interface_t& record) -> QTR1_stc_t {
    QTR1_ad_t* slot = *cursor;
    if (slot->length < family->native_length) {
      QTRB_TRACE(0x80, "%p, intLen=%u, afbSockLen=%u\n", static_cast<void*>(slot), slot->length,
                 family->native_length);
      return QTRB_CODE(QTR1_STC_BUFTOOSMALL, 0);
    }
    std::memcpy(slot->bytes, record.address, family->native_length);
    std::memcpy(slot->bytes, &family->native_family, 2);
    slot->length = family->native_length;
    ++*cursor;
    return 0;
  };
  if (family->default_interface == nullptr || maximum == 0) {
    uint32_t offered = 0;
    for (const QTRB_interface_t& record : family->interfaces) {
      if (offered >= maximum) break;
      if (record.alias != 0) continue;
      if (record.flags & (family->exclusion | IF_BYPASS)) continue;
      if (family->selection != 0 && !(record.flags & family->selection)) continue;
      QTR1_stc_t status = offer(record);
      if (status != 0) return status;
      ++offered;
      a.first_opened = family;
    }
    return 0;
  }
  return offer(*family->default_interface);
}
