// Aliases: 32-bit numbers that stand for object handles where an address cannot travel.
#include <cstring>

#include "qfn/anc1.h"
#include "qfn/ras1.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/sql1.h"

extern "C" {

// Turns an alias back into a handle and checks that the object is still the one meant. A null
// eyeCatcher or an aliasOffset of 0 leaves out the check concerned. The handle may be used only
// after SQL1_OK: its object is set before the checks, its number and version after them.
int32_t qlbdsbha(uint32_t alias, SQL1_HANDLE* handle, const char* eyeCatcher,
                 uint16_t aliasOffset) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (handle == nullptr) return flow.Exit(__LINE__, SQL1_BAD_ARGUMENT);
  const bool errors = (flow.Level() & RAS1_ERROR) != 0;

  void* address = nullptr;
  if (int status = ANC1_ConvertAlias(alias, &address)) {
    if (errors)
      RAS1_Printf(&trace, __LINE__, "NCM201  ConvertAlias Failed. Alias=%d Status=%d\n",
                  static_cast<int>(alias), status);
    return flow.Exit(__LINE__, static_cast<int32_t>(status));
  }
  handle->object = static_cast<SQL1_ObjectHeader*>(address);
  if (address == nullptr) {
    if (errors)
      RAS1_Printf(&trace, __LINE__, "NCM202  ConvertAlias Returned NULLaddress. Alias=%d",
                  static_cast<int>(alias));
    return flow.Exit(__LINE__, SQL1_STALE_HELD_HANDLE);
  }
  const auto* object = static_cast<const unsigned char*>(address);
  // Compares exactly four bytes, so eyeCatcher must have at least that many.
  if (eyeCatcher != nullptr && std::memcmp(object, eyeCatcher, 4) != 0) {
    // Eye-catchers are not terminated: both are shown with their four characters only.
    if (errors)
      RAS1_Printf(&trace, __LINE__,
                  "ConvertAlias failed. ID mismatched. request = %.*s real = %.*s, alias = %d, "
                  "addr = %p",
                  4, eyeCatcher, 4, reinterpret_cast<const char*>(object), static_cast<int>(alias),
                  address);
    return flow.Exit(__LINE__, SQL1_STALE_HELD_HANDLE);
  }
  // The object holds its own alias at this offset. If the storage now belongs to another object of
  // the same kind, the eye-catcher still matches, but this number differs.
  if (aliasOffset != 0) {
    uint32_t objectAlias = 0;
    // Copied by bytes, so the offset need not be aligned.
    std::memcpy(&objectAlias, object + aliasOffset, sizeof objectAlias);
    if (objectAlias != alias) {
      if (errors)
        RAS1_Printf(&trace, __LINE__,
                    "ConvertAlias failed. Alias mismatched. request = %d objAlias = %d, addr = %p",
                    static_cast<int>(alias), static_cast<int>(objectAlias), address);
      return flow.Exit(__LINE__, SQL1_STALE_HELD_HANDLE);
    }
  }
  const auto* header = static_cast<const SQL1_ObjectHeader*>(address);
  // Taken from the object as it is now, not as it was when the alias was reserved.
  handle->number = header->number;
  handle->version = header->version;
  return flow.Exit(__LINE__, SQL1_OK);
}

// Only the object's address is put under the alias; number and version do not travel with it, and
// qlbdsbha reads them from the object again.
int32_t qlbdsbah(uint32_t* alias, const SQL1_HANDLE* handle) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (alias == nullptr || handle == nullptr) return flow.Exit(__LINE__, SQL1_BAD_ARGUMENT);
  const int status = ANC1_ReserveAlias(alias, handle->object);
  if (status != 0 && (flow.Level() & RAS1_ERROR))
    RAS1_Printf(&trace, __LINE__, "NCM211  ReserveAlias Failed. Status=%d", status);
  return flow.Exit(__LINE__, static_cast<int32_t>(status));
}

// Gives up the alias and does not touch the object. A failing status is logged at error level and
// passed on unchanged.
int32_t qlbdsrah(uint32_t alias) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  const int status = ANC1_ReleaseAlias(alias);
  if (status != 0 && (flow.Level() & RAS1_ERROR))
    RAS1_Printf(&trace, __LINE__, "NCM221  RemoveAlias Failed. Alias=%d Status=%d\n",
                static_cast<int>(alias), status);
  return flow.Exit(__LINE__, static_cast<int32_t>(status));
}

}  // extern "C"
