// The loading of the class library's national-language module (see icu_calls.h).
#include "icu_calls.h"

#include <string>

#include "qfn/csv1.h"
#include "trace.h"

namespace QPL::detail {
namespace {

// Loaded once; the module stays for the rest of the process.
const IcuCalls* LoadIcu() {
  QPL_TRACE_DECLARE();
  std::string path;
  void* entry = qfn::ModuleEntryBesideBaseLibrary(kIcuModule, kIcuEntry, &path);
  if (!entry) {
    RAS1_TRACE(RAS1_ERROR, "the national-language module %s cannot be used\n", path.c_str());
    return nullptr;
  }
  return reinterpret_cast<IcuCallsEntry>(entry)();
}

}  // namespace

const IcuCalls* Icu() {
  static const IcuCalls* const calls = LoadIcu();
  return calls;
}

}  // namespace QPL::detail
