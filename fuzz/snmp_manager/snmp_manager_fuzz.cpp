// Fuzz entry of the SNMP manager configuration reader: the input is a whole file, read from
// memory through its /proc path; whatever list comes back is dumped and released.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "gnxhost_manager/snmp_mgr_config.h"
#include "gnxhost_manager/snmp_mgr_log.h"

using namespace gnxhost;

namespace {
void Quiet(int, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (snmpSetLogFunction(Quiet), snmpSetLogLevel(0), true);
  (void)quiet;
  const int fd = memfd_create("snmp_manager_config", 0);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  snmpConfigEntry* list = nullptr;
  if (plfmSnmpSetupConfiguration(path, &list) == 0) {
    snmpConfigList owned(list);
    for (const snmpConfigEntry* entry = list; entry; entry = entry->next) {
      char text[1024] = "";
      dumpConfigEntry(entry, text, sizeof text);
    }
  } else if (list) {
    __builtin_trap();  // a failed read leaves no list
  }
  close(fd);
  return 0;
}
