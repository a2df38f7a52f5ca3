// The host's registration of its routines in the provider's communication handle.
#include <exception>

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/provider_api.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB register_trace = {"register_callbacks", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// The parts of one registration call's texts.
struct CallbackKind {
  const char* name;         // "Data", "Match", "Status"
  const char* notProvided;  // trace for a null routine
  const char* handleLine;   // last banner line, padded to the banner's edge
};

constexpr CallbackKind kData = {
    "Data", "***Error: Data callback function not provided\n",
    "***** Invalid GNX handle @%p cannot be used                    *****\n"};
constexpr CallbackKind kMatch = {
    "Match", "***Error: Match callback function not provided\n",
    "***** Invalid GNX handle @%p cannot be used                     *****\n"};
constexpr CallbackKind kStatus = {
    "Status", "***Error: Status callback function not provided\n",
    "***** Invalid GNX handle @%p cannot be used                      *****\n"};

void Banner(const CallbackKind& kind, const char* what, void* handle) {
  RUNTIME_ERROR(register_trace,
                "*******************************************************************\n");
  RUNTIME_ERROR(register_trace,
                "***** Register %s Callback Execution Exception Handler           *****\n",
                kind.name);
  RUNTIME_ERROR(register_trace, "***** Register %s Callback Function - %s *****\n", kind.name,
                what);
  RUNTIME_ERROR(register_trace, kind.handleLine, handle);
  RUNTIME_ERROR(register_trace,
                "*******************************************************************\n");
}

// The handle's communication handle for a routine, or the call's result in *result.
DCHcomm* FindCommHandle(void* handle, const void* routine, const CallbackKind& kind, int* result) {
  if (handle == nullptr) {
    RUNTIME_ERROR(register_trace, "***Error: GNX handle not provided\n");
    *result = QAVP_PROVIDER_NO_HANDLE;
    return nullptr;
  }
  DP_Anchor* anchor = *static_cast<DP_Anchor**>(handle);
  if (anchor == nullptr) {
    RUNTIME_ERROR(register_trace, "***Error: GNX handle @%p does not contain DP_Anchor pointer\n",
                  handle);
    *result = QAVP_PROVIDER_BAD_HANDLE;
    return nullptr;
  }
  if (routine == nullptr) {
    RUNTIME_ERROR(register_trace, kind.notProvided);
    *result = QAVP_PROVIDER_NO_ROUTINE;
    return nullptr;
  }
  DCHcomm* comm = anchor->CommHandle;
  if (comm == nullptr) {
    RUNTIME_ERROR(register_trace,
                  "***Error: CommHandle not assigned in DP_Anchor pointer @%p for GNX handle @%p\n",
                  static_cast<void*>(anchor), handle);
    *result = QAVP_PROVIDER_BAD_HANDLE;
  }
  return comm;
}

template <typename Routine>
int Register(void* handle, Routine routine, std::atomic<Routine> DCHcomm::*field,
             const CallbackKind& kind) {
  try {
    int result = QAVP_PROVIDER_STARTED;
    DCHcomm* comm = FindCommHandle(handle, reinterpret_cast<const void*>(routine), kind, &result);
    if (comm != nullptr) (comm->*field).store(routine);
    return result;
  } catch (const std::exception& error) {
    Banner(kind, error.what(), handle);
  } catch (...) {
    Banner(kind, "EXCEPTION Code: -1", handle);
  }
  return QAVP_PROVIDER_BAD_HANDLE;
}

}  // namespace

int QAVP_RegisterDataCallback(void* handle, QAVP_DataCallbackRoutine routine) {
  return Register(handle, routine, &DCHcomm::pDataCallbackFunc, kData);
}

int QAVP_RegisterStatusCallback(void* handle, QAVP_StatusCallbackRoutine routine) {
  return Register(handle, routine, &DCHcomm::pStatusCallbackFunc, kStatus);
}

int QAVP_RegisterMatchCallback(void* handle, QAVP_MatchCallbackRoutine routine) {
  return Register(handle, routine, &DCHcomm::pMatchCallbackFunc, kMatch);
}
