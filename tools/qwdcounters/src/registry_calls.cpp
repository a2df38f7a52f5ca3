#include "src/registry_calls.h"

namespace qwdc {

int32_t RegistryCalls::Connect(const char* machine, QREG_HKEY root, QREG_HKEY* key) {
  return QREG_ConnectRegistry(machine, root, key);
}

int32_t RegistryCalls::Open(QREG_HKEY parent, const char* path, QREG_HKEY* key) {
  return QREG_OpenKey(parent, path, QREG_KEY_READ, key);
}

int32_t RegistryCalls::Query(QREG_HKEY key, const char* name, uint32_t* type, void* data,
                             uint32_t* length) {
  return QREG_QueryValue(key, name, type, data, length);
}

int32_t RegistryCalls::Close(QREG_HKEY key) {
  // A root handed out by a connection is not a key of ours to close.
  if (key == QREG_HKEY_LOCAL_MACHINE || key == QREG_HKEY_CURRENT_USER) return QREG_SUCCESS;
  return QREG_CloseKey(key);
}

RegistryCalls& SystemRegistry() {
  static RegistryCalls calls;
  return calls;
}

}  // namespace qwdc
