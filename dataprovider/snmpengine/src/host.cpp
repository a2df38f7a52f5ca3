// The host's callback table and the engine mutex.
#include "gnxhost/snmp_host.h"

namespace gnxhost {
namespace {

snmpHostCallbacks& HostTable() {
  static snmpHostCallbacks table;
  return table;
}

}  // namespace

void snmp_register_host(const snmpHostCallbacks* callbacks) {
  SnmpEngineLock lock(snmp_engine_mutex());
  HostTable() = callbacks ? *callbacks : snmpHostCallbacks{};
}

const snmpHostCallbacks& snmp_host() { return HostTable(); }

std::recursive_mutex& snmp_engine_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace gnxhost
