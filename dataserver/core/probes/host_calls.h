// Calls on the host's objects: a pair's object must carry the handle's number, and the
// operation must exist in the named vector, before anything is called.
#pragma once

#include <cstdint>

#include "qlbcore/probe.h"

namespace qlbcore::probes {

// Status of a call on a pair that names no usable object.
constexpr int32_t kPairMismatch = SQL1_STALE_HELD_HANDLE;

// Operation `operation` (from 0) of vector `vector` (1 to 5) of the object, or null.
SQL1_Entry HostOperation(const PRB1_HostObject* object, int vector, int operation);

template <typename... Args>
int32_t CallHost(uint32_t handle, PRB1_HostObject* object, int vector, int operation,
                 Args... args) {
  if (object == nullptr || static_cast<int16_t>(handle & 0xFFFFU) != object->number)
    return kPairMismatch;
  SQL1_Entry entry = HostOperation(object, vector, operation);
  if (entry == nullptr) return kPairMismatch;
  using Operation = int32_t (*)(uint32_t, PRB1_HostObject*, Args...);
  return reinterpret_cast<Operation>(entry)(handle, object, args...);
}

template <typename... Args>
int32_t CallHost(const PRB1_HostPair& pair, int vector, int operation, Args... args) {
  return CallHost(pair.handle, pair.object, vector, operation, args...);
}

// The request context a probe's object leads to, or null.
PRB1_RequestContext* ContextOf(const PRB1_ProbeObject* probe);
// The process's service vector (slot 44), or null.
PRB11_ServiceVector* ServiceVector();
// The table name of the sample-key block for traces ("" without one), at most 32 characters.
const char* TableName(const PRB1_SampleKey* sampleKey);

}  // namespace qlbcore::probes
