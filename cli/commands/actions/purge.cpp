#include "qcltask/purge.h"

#include "qclcore/step.h"

namespace qcl::task {
namespace {

constexpr qcl::OptionName kSystems = {"-m", "--systems"};
constexpr qcl::OptionName kAll = {"-a", "--all"};
constexpr const char* kMetafileAgentAffinity = "00000000000000400000000000000000";

}  // namespace

PurgeOptions ScanPurgeOptions(int argc, char* const* argv) {
  PurgeOptions options;
  for (int at = 2; at < argc; ++at) {
    if (qcl::IsOption(argv[at], kSystems)) {
      int next = at + 1;
      for (std::string& name : qcl::OptionValues(argc, const_cast<char**>(argv), at + 1,
                                                 qcl::ListEnd::kLeadingHyphen, &next))
        options.names.push_back(std::move(name));
      at = next - 1;
    } else if (qcl::IsOption(argv[at], kAll)) {
      options.all = true;
    }
  }
  return options;
}

bool IsMetafileAgent(const std::string& affinities) {
  return affinities.compare(0, 32, kMetafileAgentAffinity) == 0;
}

}  // namespace qcl::task
