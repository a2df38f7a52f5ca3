// The entries of the engine as the thin engine libraries forward them to the core, each
// with the name of the library the call came through.
#pragma once

#include "gnxhost_logmonitor/log_monitor_engine.h"

extern "C" {

int FakeEngineCore_LoadMetafile(const char* library, QAVP_Handle handle, const char* mdl,
                                int length_with_zero);
int FakeEngineCore_StartCommonProvider(const char* library, QAVP_Handle* handle, int provider_type);
int FakeEngineCore_StopCommonProvider(const char* library, QAVP_Handle handle);
int FakeEngineCore_RegisterStatusCallback(const char* library, QAVP_Handle handle,
                                          QAVP_StatusCallback callback);
int FakeEngineCore_RegisterDataCallback(const char* library, QAVP_Handle handle,
                                        QAVP_DataCallback callback);

}  // extern "C"
