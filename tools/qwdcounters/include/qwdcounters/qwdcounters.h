// The entry points of the performance-counter provider library: its registration as an
// in-process server under the classes root of the registry, and its identifiers.
#pragma once

#include <cstdint>

// The class, its interface and its names as the registration writes them.
#define QWDCOUNTERS_CLASS_ID "{9A487EC4-9A47-11D0-8F6E-F44D6C000000}"
#define QWDCOUNTERS_INTERFACE_ID "{9A487EC2-9A47-11D0-8F6E-F44D6C000000}"
#define QWDCOUNTERS_DESCRIPTION "Quendal Counter Support for NT"
#define QWDCOUNTERS_PROGID "Quendal.QWDSRV.KOUNTER1.2"
#define QWDCOUNTERS_VERSION_INDEPENDENT_PROGID "Quendal.QWDSRV.KOUNTER1"

extern "C" {

// Writes the nine keys of the class and its program identifiers, the library's own path
// as InprocServer32. S_OK (0), or SELFREG_E_CLASS (0x80040201) when a key could not be
// written; the others are written all the same.
int32_t DllRegisterServer();
// Deletes the class's tree and the two program identifiers' trees. S_OK (0).
int32_t DllUnregisterServer();

}  // extern "C"
