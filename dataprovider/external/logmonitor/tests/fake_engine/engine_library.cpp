// One engine library as the log monitor loads it: the five entries bound by name, each
// forwarded to the core with this library's name. FAKE_ENGINE_LIBRARY names the library;
// FAKE_ENGINE_WITHOUT_STOP leaves QAVP_StopCommonProvider out.
#include "engine_core.h"

#define FAKE_ENGINE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_ENGINE_EXPORT int QAVP_LoadMetafile(QAVP_Handle handle, const char* mdl,
                                         int length_with_zero) {
  return FakeEngineCore_LoadMetafile(FAKE_ENGINE_LIBRARY, handle, mdl, length_with_zero);
}

FAKE_ENGINE_EXPORT int QAVP_StartCommonProvider(QAVP_Handle* handle, int provider_type) {
  return FakeEngineCore_StartCommonProvider(FAKE_ENGINE_LIBRARY, handle, provider_type);
}

#ifndef FAKE_ENGINE_WITHOUT_STOP
FAKE_ENGINE_EXPORT int QAVP_StopCommonProvider(QAVP_Handle handle) {
  return FakeEngineCore_StopCommonProvider(FAKE_ENGINE_LIBRARY, handle);
}
#endif

FAKE_ENGINE_EXPORT int QAVP_RegisterStatusCallback(QAVP_Handle handle,
                                                   QAVP_StatusCallback callback) {
  return FakeEngineCore_RegisterStatusCallback(FAKE_ENGINE_LIBRARY, handle, callback);
}

FAKE_ENGINE_EXPORT int QAVP_RegisterDataCallback(QAVP_Handle handle, QAVP_DataCallback callback) {
  return FakeEngineCore_RegisterDataCallback(FAKE_ENGINE_LIBRARY, handle, callback);
}
