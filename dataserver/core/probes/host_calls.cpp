// Finding a host object's operations, and the records a probe's object leads to.
#include "host_calls.h"

namespace qlbcore::probes {

SQL1_Entry HostOperation(const PRB1_HostObject* object, int vector, int operation) {
  if (object == nullptr || object->descriptor == nullptr || vector < 1 ||
      vector > PRB1_HOST_VECTORS || operation < 0)
    return nullptr;
  const SQL1_Vector* table = object->descriptor->vectors[vector - 1];
  if (table == nullptr || table->entries == nullptr ||
      static_cast<uint32_t>(operation) >= table->count)
    return nullptr;
  return table->entries[operation];
}

PRB1_RequestContext* ContextOf(const PRB1_ProbeObject* probe) {
  if (probe == nullptr || probe->link == nullptr) return nullptr;
  return probe->link->context;
}

PRB11_ServiceVector* ServiceVector() {
  void** block = _ctx1ab != nullptr ? static_cast<void**>(*_ctx1ab) : nullptr;
  return block != nullptr ? static_cast<PRB11_ServiceVector*>(block[SQL1_SLOT_PROBE_SERVICES])
                          : nullptr;
}

const char* TableName(const PRB1_SampleKey* sampleKey) {
  if (sampleKey == nullptr) return "";
  return reinterpret_cast<const char*>(&sampleKey->word[PRB1_SK_TABLE_NAME]);
}

}  // namespace qlbcore::probes
