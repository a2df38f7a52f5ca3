// The core's side of the five entries: the engine libraries forward here. Once the engine
// has gone (at exit), every handle has lost its provider.
#include "engine_core.h"

#include "engine.h"

using fake_engine::Engine;

extern "C" int FakeEngineCore_LoadMetafile(const char* library, QAVP_Handle handle, const char* mdl,
                                           int length_with_zero) {
  if (Engine::Ended()) return fake_engine::kHandleWithoutProvider;
  return Engine::Instance().LoadMetafile(library, handle, mdl, length_with_zero);
}

extern "C" int FakeEngineCore_StartCommonProvider(const char* library, QAVP_Handle* handle,
                                                  int provider_type) {
  if (Engine::Ended()) return fake_engine::kHandleWithoutProvider;
  return Engine::Instance().StartCommonProvider(library, handle, provider_type);
}

extern "C" int FakeEngineCore_StopCommonProvider(const char* library, QAVP_Handle handle) {
  if (Engine::Ended()) return fake_engine::kHandleWithoutProvider;
  return Engine::Instance().StopCommonProvider(library, handle);
}

extern "C" int FakeEngineCore_RegisterStatusCallback(const char* library, QAVP_Handle handle,
                                                     QAVP_StatusCallback callback) {
  if (Engine::Ended()) return fake_engine::kHandleWithoutProvider;
  return Engine::Instance().RegisterStatusCallback(library, handle, callback);
}

extern "C" int FakeEngineCore_RegisterDataCallback(const char* library, QAVP_Handle handle,
                                                   QAVP_DataCallback callback) {
  if (Engine::Ended()) return fake_engine::kHandleWithoutProvider;
  return Engine::Instance().RegisterDataCallback(library, handle, callback);
}
