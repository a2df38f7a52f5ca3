// The service operations that pass a probe's call on to one of the host's objects: the
// probe object itself, or a pair of its request context.
#include "host_calls.h"
#include "qfn/ras1.h"
#include "qlbcore/probe.h"

using qlbcore::probes::CallHost;
using qlbcore::probes::ContextOf;
using qlbcore::probes::kPairMismatch;

namespace {

constexpr int kMostAttributesForAttributes = SQL1_MAX_PATH_ATTRIBUTES;
constexpr int kMostAttributesForRequests = SQL1_MAX_REQUEST_ATTRIBUTES;

PRB1_HostObject* AsObject(PRB1_ProbeObject* probe) {
  return probe != nullptr ? &probe->header : nullptr;
}

// A call on a pair of the probe's request context; no context, no call.
template <typename Pair, typename... Args>
int32_t OnContext(PRB1_ProbeObject* probe, Pair pair, int vector, int operation, Args... args) {
  PRB1_RequestContext* context = ContextOf(probe);
  if (context == nullptr) return kPairMismatch;
  return CallHost(context->*pair, vector, operation, args...);
}

bool CountFits(RAS1_EPB* trace, int32_t count, int32_t limit) {
  if (count <= limit && count >= 0) return true;
  if (qfn::RAS1_Level(trace) & RAS1_ERROR)
    RAS1_Printf(trace, __LINE__, "Invalid Attribute Count: %d Exceeds Maximum of %d",
                static_cast<int>(count), static_cast<int>(limit));
  return false;
}

}  // namespace

extern "C" {

int32_t PRB11_EmitValue(uint32_t handle, PRB1_ProbeObject* probe, void* a, void* b) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  return flow.Exit(__LINE__, CallHost(handle, AsObject(probe), 5, 7, a, b));
}

int32_t PRB11_EmitEmpty(uint32_t handle, PRB1_ProbeObject* probe) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  return flow.Exit(__LINE__, CallHost(handle, AsObject(probe), 5, 8));
}

int32_t PRB11_ProduceValue(uint32_t handle, PRB1_ProbeObject* probe, void* a, void* b) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  return flow.Exit(__LINE__, CallHost(handle, AsObject(probe), 5, 4, a, b));
}

int32_t PRB11_ProduceColumnInfo(uint32_t handle, PRB1_ProbeObject* probe, void* a) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  return flow.Exit(__LINE__, CallHost(handle, AsObject(probe), 5, 10, a));
}

int32_t PRB11_EmitRow(uint32_t, PRB1_ProbeObject* probe, void* a, void* b, void* c) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  return flow.Exit(__LINE__, OnContext(probe, &PRB1_RequestContext::rowEmitter, 1, 16, a, b, c));
}

int32_t PRB11_EmitTimeStamp(uint32_t, PRB1_ProbeObject*) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_OK));
}

int32_t PRB11_GetParmA(uint32_t, PRB1_ProbeObject* probe, void* a, void* b) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  return flow.Exit(__LINE__, OnContext(probe, &PRB1_RequestContext::request, 1, 8, a, b));
}

int32_t PRB11_GetReqAttribute(uint32_t, PRB1_ProbeObject* probe, void* name, void* place) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  return flow.Exit(__LINE__, OnContext(probe, &PRB1_RequestContext::request, 1, 9, name, place));
}

int32_t PRB11_GetParmAInfo(uint32_t, PRB1_ProbeObject* probe, void* a, void* place) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  unsigned char* address = nullptr;
  int32_t status = OnContext(probe, &PRB1_RequestContext::request, 1, 13, a, &address);
  if (status == SQL1_OK && place != nullptr)
    *static_cast<unsigned char**>(place) = address != nullptr ? address + 8 : nullptr;
  return flow.Exit(__LINE__, status);
}

int32_t PRB11_GetViewStorage(uint32_t, PRB1_ProbeObject* probe, void* a, void* b) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  return flow.Exit(__LINE__, OnContext(probe, &PRB1_RequestContext::storage, 1, 3, a, b));
}

int32_t PRB11_GetSampleStorage(uint32_t, PRB1_ProbeObject* probe, void* a, void* b) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  return flow.Exit(__LINE__, OnContext(probe, &PRB1_RequestContext::storage, 1, 4, a, b));
}

int32_t ResetFilterList(uint32_t, PRB1_ProbeObject* probe) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  PRB1_RequestContext* context = ContextOf(probe);
  if (context == nullptr) return flow.Exit(__LINE__, kPairMismatch);
  if (context->filterList.object == nullptr) return flow.Exit(__LINE__, int32_t{SQL1_OK});
  return flow.Exit(__LINE__, CallHost(context->filterList, 1, 1));
}

int32_t PRB11_GetFilterListCount(uint32_t, PRB1_ProbeObject* probe, void* place) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  PRB1_RequestContext* context = ContextOf(probe);
  if (context == nullptr) return flow.Exit(__LINE__, kPairMismatch);
  if (context->filterList.object == nullptr) {
    if (place != nullptr) *static_cast<int32_t*>(place) = 0;
    return flow.Exit(__LINE__, int32_t{SQL1_OK});
  }
  return flow.Exit(__LINE__, CallHost(context->filterList, 1, 2, place));
}

int32_t PRB11_Advise(uint32_t, PRB1_ProbeObject* probe, void* a) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  return flow.Exit(__LINE__, OnContext(probe, &PRB1_RequestContext::advice, 1, 5, a));
}

int32_t PRB11_ProduceAltFilter(uint32_t, PRB1_ProbeObject* probe, uintptr_t* first,
                               uintptr_t* second, uintptr_t* third, uintptr_t* fourth,
                               int16_t value1, int16_t value2) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  PRB1_RequestContext* context = ContextOf(probe);
  if (context == nullptr) return flow.Exit(__LINE__, kPairMismatch);
  if (context->alternativeFilter.object == nullptr) {
    for (uintptr_t* place : {first, second, third, fourth})
      if (place != nullptr) *place = 0;
    return flow.Exit(__LINE__, int32_t{SQL1_OK});
  }
  return flow.Exit(__LINE__, CallHost(context->alternativeFilter, 5, 3, first, second, third,
                                      fourth, value1, value2));
}

int32_t PRB11_GetAttributes(uint32_t, PRB1_ProbeObject* probe, int32_t type, int32_t* count,
                            void* a, void* b) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (count == nullptr) return flow.Exit(__LINE__, int32_t{SQL1_OK});
  if (!CountFits(&trace, *count, SQL1_MAX_ATTRIBUTES))
    return flow.Exit(__LINE__, int32_t{SQL1_BAD_ATTRIBUTE_COUNT});
  switch (type) {
    case 2:
      if (!CountFits(&trace, *count, kMostAttributesForAttributes))
        return flow.Exit(__LINE__, int32_t{SQL1_BAD_ATTRIBUTE_COUNT});
      return flow.Exit(__LINE__,
                       OnContext(probe, &PRB1_RequestContext::attributes, 1, 8, count, a, b));
    case 4:
      if (!CountFits(&trace, *count, kMostAttributesForRequests))
        return flow.Exit(__LINE__, int32_t{SQL1_BAD_ATTRIBUTE_COUNT});
      return flow.Exit(__LINE__,
                       OnContext(probe, &PRB1_RequestContext::request, 1, 10, count, a, b));
    case 5:
      if (!CountFits(&trace, *count, kMostAttributesForRequests))
        return flow.Exit(__LINE__, int32_t{SQL1_BAD_ATTRIBUTE_COUNT});
      return flow.Exit(__LINE__,
                       OnContext(probe, &PRB1_RequestContext::rowEmitter, 1, 16, count, a, b));
    default:
      return flow.Exit(__LINE__, int32_t{SQL1_NOT_SUPPORTED});
  }
}

int32_t PRB1_GetIndex(uint32_t handle, PRB1_HostObject* object, void* argument) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (object == nullptr) return flow.Exit(__LINE__, int32_t{PRB1_NO_ELEMENT});
  return flow.Exit(__LINE__, CallHost(handle, object, 1, 3, argument));
}

int32_t PRB1_GetAsynchParm(uint32_t, PRB1_ProbeObject* probe, int32_t* asynchronous) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  static const char kName[] = "AsynchType";
  const int32_t* value = nullptr;
  int32_t status = OnContext(probe, &PRB1_RequestContext::request, 1, 9, kName, &value);
  if (status != SQL1_OK || value == nullptr)
    return flow.Exit(__LINE__, int32_t{PRB1_NOT_SUPPORTED});
  if (asynchronous != nullptr) *asynchronous = *value != 1 ? 1 : 0;
  return flow.Exit(__LINE__, int32_t{SQL1_OK});
}

int32_t vsl11cnr(uint32_t, PRB1_ProbeObject* probe) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  PRB1_RequestContext* context = ContextOf(probe);
  if (context == nullptr || context->producers == nullptr)
    return flow.Exit(__LINE__, int32_t{SQL1_OK});
  PRB11_ServiceVector* vector = qlbcore::probes::ServiceVector();
  PRB11_Op0 emitEmpty =
      vector != nullptr && vector->emitEmpty != nullptr ? vector->emitEmpty : PRB11_EmitEmpty;
  for (int32_t i = 0; i < context->producerCount; ++i) {
    const PRB1_HostPair& producer = context->producers[i];
    if (emitEmpty(producer.handle, reinterpret_cast<PRB1_ProbeObject*>(producer.object)) != 0)
      return flow.Exit(__LINE__, int32_t{PRB1_NULL_ROW_REFUSED});
  }
  return flow.Exit(__LINE__, int32_t{SQL1_OK});
}

}  // extern "C"
