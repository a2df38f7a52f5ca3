// The loading of the class library's national-language module (see icu_calls.h).
#include "icu_calls.h"

#include <string>

#include "qfn/csv1.h"
#include "qfn/path.h"
#include "trace.h"

namespace QPL::detail {
namespace {

// Loaded once; the module stays for the rest of the process.
const IcuCalls* LoadIcu() {
  QPL_TRACE_DECLARE();
  // Beside the base library, never in a directory a setting names.
  std::string directory = qfn::LoadedLibraryDirectory();
  std::string path = directory.empty() ? std::string() : directory + "/" + kIcuModule;
  static CSV1_Handle module = nullptr;
  void* entry = nullptr;
  if (path.empty() || CSV1_Load(&module, path.c_str()) != 0 ||
      CSV1_Entry(module, kIcuEntry, &entry) != 0 || !entry) {
    RAS1_TRACE(RAS1_ERROR, "the national-language module %s cannot be used\n",
               path.empty() ? kIcuModule : path.c_str());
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
