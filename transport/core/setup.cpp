// The registry block (SDB): built once per process with the built-in
// families, and the one-time binding of the transport set-up: driver
// libraries, socket transports, the transport setting, built-in keywords,
// the console command and the interface table.
#include <cstdlib>
#include <cstring>

#include "configuration.h"
#include "console.h"
#include "endpoints.h"
#include "qfn/csv1.h"
#include "qfn/res1.h"
#include "registry.h"

// Families and transports of the other layers, when they are linked in.
#pragma weak QTRI0_AddressFamily
#pragma weak QTR60_AddressFamily
#pragma weak QTRS0_AddressFamily
#pragma weak QTRB0_DefaultRegistration

namespace qtr {

namespace {

void RegisterBuiltinFamily(SDB* sdb, uint16_t index, const char* name,
                           const QTR1_avt_t* (*vector)()) {
  if (vector == nullptr) return;
  if (const QTR1_avt_t* avt = vector()) RegisterFamily(sdb, index, name, nullptr, avt);
}

void ConstructSDB(void* block) {
  auto* sdb = static_cast<SDB*>(block);
  BSS1_InitializeLock(&sdb->registry_lock);
  RAS1_ComponentDebug("QTR_DEBUG=QPY_DEBUG=MOVANTA_DEBUG");
  memset(sdb->header_length, 2, sizeof sdb->header_length);
  sdb->header_length[0x02] = 0;
  RegisterBuiltinFamily(sdb, 2, "ip", QTRI0_AddressFamily);
  RegisterBuiltinFamily(sdb, 4, "ip6", QTR60_AddressFamily);
  RegisterBuiltinFamily(sdb, 11, "sna", QTRS0_AddressFamily);
  RES1_Register(&sdb->ble_class, DestroyLink, "QTR1I_ble_t", strlen("QTR1I_ble_t"));
}

BSS1_Descriptor sdb_descriptor = {sizeof(SDB), ConstructSDB, nullptr, 0, nullptr};

void LoadDriverLibraries(SDB* sdb) {
  TRACE_FUNCTION();
  const char* platform = BSS1_GetEnv("QTR_WAPPC32", "wappc32.dll");
  CSV1_Handle module = nullptr;
  int status = CSV1_Load(&module, platform);
  if (status != 0) {
    if (TraceBoth(kTraceError, kTraceDetail))
      TracePrintf(__LINE__, "LoadLibrary(%s) error %d: %s\n", platform, status,
                  "module cannot be loaded");
    return;
  }
  if (TraceLevel() & kTraceFlow) TracePrintf(__LINE__, "Loaded %s\n", platform);
  sdb->stack_module = module;
  CSV1_Handle driver = nullptr;
  CSV1_Load(&driver, "qtrappc.dll");  // registers its pipe driver as it loads
  sdb->driver_module = driver;
}

void AllocateInterfaceTable(SDB* sdb) {
  uint32_t native = sdb->max_native ? sdb->max_native : 8;
  size_t size = (sizeof(QTR1_ad_t) + native) * kMaxInterfaces;
  auto* raw = static_cast<uint8_t*>(calloc(1, size));
  if (raw == nullptr) abort();
  sdb->descriptors = reinterpret_cast<QTR1_ad_t*>(raw);
  uint8_t* buffers = raw + size;
  for (uint32_t index = 1; index <= kMaxInterfaces; ++index) {
    buffers -= native;
    sdb->descriptors[index - 1] = QTR1_ad_t{native, buffers};
    sdb->icbs[index].descriptor = &sdb->descriptors[index - 1];
  }
}

bool IsYesPrefix(const char* value) {
  size_t length = strlen(value);
  return length > 0 && length < 4 && strncmp(value, "yes", length) == 0;
}

void CloseAtExit() { CloseAllEndpoints(LocateSDB(false)); }

void BindSetup(void* block) {
  TRACE_FUNCTION();
  auto* sdb = static_cast<SDB*>(block);
  sdb->setting = BSS1_GetEnv("QTR_TRANSPORT=QRP_FAMILIES", nullptr);
  IdentifyComponent();
  if (const char* raw = BSS1_GetEnv("QTR_NEWRAWIP4", nullptr); raw && IsYesPrefix(raw))
    sdb->flags.fetch_or(kNewRawIp4);
  LoadDriverLibraries(sdb);
  if (QTRB0_DefaultRegistration != nullptr) QTRB0_DefaultRegistration();
  if (sdb->setting != nullptr) ReadTransportSetting(sdb, sdb->setting);
  ApplyBuiltinKeywords(sdb);
  RegisterConsoleCommand(sdb);
  AllocateInterfaceTable(sdb);
  atexit(CloseAtExit);
  sdb->flags.fetch_or(kSetupBound);
}

}  // namespace

SDB* LocateSDB(bool bind) {
  auto* sdb = static_cast<SDB*>(BSS1_ResolveProcess(&sdb_descriptor, __FILE__, __LINE__));
  if (bind && !(sdb->flags.load() & kSetupBound))
    BSS1_InitializeOnce(&sdb->setup_gate, BindSetup, sdb, __FILE__, __LINE__);
  return sdb;
}

}  // namespace qtr
