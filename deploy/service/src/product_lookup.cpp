// Where a product's agent programs and the two-way translator live below the
// installation home.
#include <string>

#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qpl/util.h"
#include "service_internal.h"

namespace qpl_service {
namespace {

// Every product runs on the one architecture the server knows this platform by.
constexpr char kProductArchitecture[] = "winnt";
constexpr char kTranslatorProgram[] = "qplrunner";

}  // namespace

std::string AgentsDirectory() {
  std::string home = InstallationHome() != nullptr ? qfn::NativePath(InstallationHome()) : "";
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home + "/" + QPL::kAgentsDirectory;
}

}  // namespace qpl_service

using qpl_service::Narrow;

QPL::String getProductArch(const QPL::String& product) {
  RAS1_DECLARE("QPL");
  RAS1_TRACE(RAS1_DETAIL, "Architecture for product code [%s] is [%s]", Narrow(product).c_str(),
             qpl_service::kProductArchitecture);
  return QPL::String(qpl_service::kProductArchitecture);
}

QPL::String getProductArchDir(const QPL::String& architecture, const QPL::String& product) {
  RAS1_DECLARE("QPL");
  // Neither argument enters the path: all agents share the one directory.
  const std::string directory = architecture.length() > 0 && product.length() > 0
                                    ? qpl_service::AgentsDirectory()
                                    : std::string();
  RAS1_TRACE(RAS1_DETAIL, "Architecture directory for architecture [%s] product code [%s] is [%s]",
             Narrow(architecture).c_str(), Narrow(product).c_str(), directory.c_str());
  return QPL::String(directory.c_str());
}

bool getTwoWayTranslator(QPL::String& translator) {
  RAS1_DECLARE("QPL");
  // Looked up on every call, so that a translator installed later is found by the next task.
  const std::string path = qpl_service::AgentsDirectory() + "/" + qpl_service::kTranslatorProgram;
  if (!QPL::Util::pathExists(QPL::String(path.c_str()))) {
    RAS1_TRACE(RAS1_ERROR, "No two-way translator found, default translator [%s] does not exist",
               path.c_str());
    translator = QPL::String();
    return false;
  }
  RAS1_TRACE(RAS1_DETAIL, "Using default two-way translator [%s]", path.c_str());
  translator = QPL::String(path.c_str());
  return true;
}
