// The calls a host makes of the engine: start and stop one data provider inside the
// host process, and register the host's routines that receive the provider's rows and
// the state of its sources. All are bound by name.
#pragma once

#include "xdpudp/exports.h"

extern "C" {

// One attribute of a row handed to the host; the host's own header defines it.
struct QAVP_AttributePair;

// The host's routines. Texts stay valid only during the call; results are ignored.
typedef int (*QAVP_DataCallbackRoutine)(const char* application, const char* table,
                                        const char* source, const char* description,
                                        const QAVP_AttributePair* pairs, int count);
typedef int (*QAVP_StatusCallbackRoutine)(const char* application, const char* table,
                                          const char* source, int status);
// Kept for the host, never called.
typedef void (*QAVP_MatchCallbackRoutine)();

}  // extern "C"

// Results of the calls.
enum {
  QAVP_PROVIDER_STARTED = 0,
  QAVP_PROVIDER_INVALID_TYPE = 1,
  QAVP_PROVIDER_THREAD_FAILED = 2,
  QAVP_PROVIDER_NO_HANDLE_STORAGE = 3,
  QAVP_PROVIDER_NOT_RUNNING = 4,
  QAVP_PROVIDER_NO_HANDLE = 5,
  QAVP_PROVIDER_BAD_HANDLE = 6,
  QAVP_PROVIDER_NO_ROUTINE = 8,
  QAVP_PROVIDER_ALREADY_STARTED = 14,
};

// Starts a provider of the type and stores its handle in *handleSlot (null on failure).
XDPUDP_ENTRY int QAVP_StartCommonProvider(void** handleSlot, int dpType);
// Shuts the provider of the handle down, releases it and frees the handle.
XDPUDP_ENTRY int QAVP_StopCommonProvider(void* handle);
XDPUDP_ENTRY int QAVP_RegisterDataCallback(void* handle, QAVP_DataCallbackRoutine routine);
XDPUDP_ENTRY int QAVP_RegisterStatusCallback(void* handle, QAVP_StatusCallbackRoutine routine);
XDPUDP_ENTRY int QAVP_RegisterMatchCallback(void* handle, QAVP_MatchCallbackRoutine routine);
