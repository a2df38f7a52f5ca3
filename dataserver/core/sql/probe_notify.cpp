// A server-side object's notification entry, reached by the alias its component gave out.
#include "qfn/anc1.h"
#include "qfn/ras1.h"
#include "qlbcore/notify.h"
#include "qlbcore/sql1.h"

namespace {

constexpr int kNotifyEntry = 7;
using NotifyEntry = int32_t (*)(uint32_t, SQL1_ObjectHeader*, int32_t);

}  // namespace

extern "C" {

int32_t prb1nots(uint32_t, uint32_t, const uint32_t* alias, int32_t kind, int32_t argument) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (kind != 1) return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_BAD_ARGUMENT));
  if (alias == nullptr) return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_STALE_HELD_HANDLE));
  void* address = nullptr;
  if (int status = ANC1_ConvertAlias(*alias, &address)) {
    if (flow.Level() & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "NCM201  ConvertAlias Failed. Alias=%d Status=%d\n",
                  static_cast<int>(*alias), status);
    return flow.Exit(__LINE__, status);
  }
  if (address == nullptr) {
    if (flow.Level() & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "NCM202  ConvertAlias Returned NULL address. Alias=%d",
                  static_cast<int>(*alias));
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_STALE_HELD_HANDLE));
  }
  auto* object = static_cast<SQL1_ObjectHeader*>(address);
  const SQL1_HANDLE handle{object->number, object->version, object};
  const SQL1_Vector* vector = object->vector != nullptr ? object->vector->vector : nullptr;
  if (vector == nullptr || vector->count <= kNotifyEntry ||
      vector->entries[kNotifyEntry] == nullptr)
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_STALE_HELD_HANDLE));
  auto notify = reinterpret_cast<NotifyEntry>(vector->entries[kNotifyEntry]);
  return flow.Exit(__LINE__, notify(SQL1_HandleWord(handle), object, argument));
}

}  // extern "C"
