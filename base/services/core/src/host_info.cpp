#include "host_info.h"

#include <cstring>

#include "host_address.h"
#include "qbs_trace.h"
#include "qbscore/host.h"
#include "qfn/bss1.h"

using qbs::kTraceError;
using qbs::kTraceFlow;

namespace {

constexpr std::size_t kInfoMax = 16;

char g_info[32];
char g_address[288];
char g_location[8];
int32_t g_gate = 0;

void copy_into(char* field, std::size_t size, const std::string& text) {
  std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

void HOST1_InitializeInfo() {
  char type[65] = {};
  char version[65] = {};
  int type_length = BSS1_Info(BSS1_INFO_OSTYPE, type, sizeof type);
  int version_length = BSS1_Info(BSS1_INFO_OSVERS, version, sizeof version);
  QBS_TRACE(kTraceFlow, "BSS1_Info: OSTYPE is <%s> len <%d>; OSVERS is <%s> len <%d>", type, type_length, version,
            version_length);
  if (type_length <= 0) {
    QBS_TRACE(kTraceError, "Unable to get hostinfo values for this OS!");
    return;
  }
  copy_into(g_info, sizeof g_info, qbs::compose_host_info(type, version));
  QBS_TRACE(kTraceFlow, "Using hostinfo string <%s>", g_info);
}

void HOST1_InitializeLocation() { QBS_TRACE(kTraceFlow, "HOST1_GetLocation not implemented!"); }

void HOST1_resolve_address() {
  std::string address = qbs::host_network_address();
  char host[65] = {};
  if (BSS1_Info(BSS1_INFO_SYSID, host, sizeof host) > 0)
    address += std::string("<NM>") + host + "</NM>";
  else
    QBS_TRACE(kTraceError, "Unable to get hostname value for this machine!");
  copy_into(g_address, sizeof g_address, address);
  QBS_TRACE(kTraceFlow, "Using hostaddr of \"%s\"", g_address);
}

void HOST1_Initialize(void*) {
  g_info[0] = g_address[0] = g_location[0] = '\0';
  HOST1_InitializeInfo();
  HOST1_InitializeLocation();
  HOST1_resolve_address();
}

void initialize() { BSS1_InitializeOnce(&g_gate, HOST1_Initialize, nullptr, __FILE__, __LINE__); }

}  // namespace

namespace qbs {

std::string compose_host_info(const std::string& type, const std::string& version) {
  if (type.empty()) return {};
  if (type.size() + 1 + version.size() <= kInfoMax) return type + "~" + version;
  if (type.size() + 1 <= kInfoMax) {
    QBS_TRACE(kTraceFlow, "OS type <%s> & version <%s> strings too large. Using type only.", type.c_str(),
              version.c_str());
    return type + "~";
  }
  QBS_TRACE(kTraceError, "OS type <%s> string too large. Unable to return hostinfo", type.c_str());
  return {};
}

}  // namespace qbs

const char* HOST1_GetInfo() {
  initialize();
  return g_info;
}

const char* HOST1_GetAddress() {
  initialize();
  return g_address;
}

const char* HOST1_GetLocation() {
  initialize();
  return g_location;
}
