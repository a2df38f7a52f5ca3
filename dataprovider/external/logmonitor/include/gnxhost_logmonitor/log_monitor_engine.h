// The calling interface of the metafile engine library that the log monitor loads at run
// time: five entry points bound by name, and the two callbacks through which the engine
// reports records and the state of the logs it watches.
#pragma once

extern "C" {

// The engine's handle of a started provider; 0 while none is started.
typedef void* QAVP_Handle;

// Provider type of log files.
enum { QAVP_PROVIDER_FILE = 2 };

// One attribute of an engine row. The value may be null.
struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

// One parsed record: at most 127 pairs. The result is ignored.
typedef int (*QAVP_DataCallback)(const char* application, const char* table, const char* source,
                                 const char* description, const QAVP_AttributePair* pairs,
                                 int count);
// A source (one monitored log) came online (status 1) or went offline (status 0).
typedef int (*QAVP_StatusCallback)(const char* application, const char* table, const char* source,
                                   int status);

// The entry points, in the order they are looked up.
typedef int (*QAVP_LoadMetafileFn)(QAVP_Handle handle, const char* mdl, int length_with_zero);
typedef int (*QAVP_StartCommonProviderFn)(QAVP_Handle* handle, int provider_type);
typedef int (*QAVP_StopCommonProviderFn)(QAVP_Handle handle);
typedef int (*QAVP_RegisterStatusCallbackFn)(QAVP_Handle handle, QAVP_StatusCallback callback);
typedef int (*QAVP_RegisterDataCallbackFn)(QAVP_Handle handle, QAVP_DataCallback callback);

}  // extern "C"
