// Definition files of any shape through both readers' checks, and what the writer and
// alterwatch's rewrite make of what they read: a file that every reader takes again.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qclsituation/definition_file.h"

namespace {
int Destinations(std::vector<std::string>* ids) {
  *ids = {"0", "1", "2", "10"};
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qcl::situation;
  // SITINFO is checked against the keywords of the usage catalogue, which the build
  // gathers; the process ends without it.
  setenv("QCLFILEPATH", QCL_MESSAGES, 0);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const DefinitionCheck imported = CheckDefinition(text, Reader::kNewwatch, Destinations);
  const DefinitionCheck edited = CheckDefinition(text, Reader::kAlterwatch, Destinations);
  for (const DefinitionCheck* check : {&imported, &edited}) {
    if (!check->accepted) continue;
    Columns columns = check->columns;
    const auto distribution = columns.find(kDistribution);
    const std::string targets = distribution != columns.end() ? distribution->second : "";
    columns.erase(kDistribution);
    const std::string written = DefinitionText(columns, targets);
    if (!CheckDefinition(written, Reader::kAlterwatch, Destinations).accepted) std::abort();
    if (check == &imported && !CheckDefinition(written, Reader::kNewwatch, Destinations).accepted)
      std::abort();
  }
  // alterwatch's rewrite of a file it takes: one that it takes again.
  if (edited.accepted) {
    const std::string rewritten = RewrittenDefinition(
        edited, {{"TEXT", "new ]]> <&>"}, {"DISTRIBUTION", "a&b,<c>"}, {"REEV_TIME", "000030"}});
    if (!CheckDefinition(rewritten, Reader::kAlterwatch, Destinations).accepted) std::abort();
  }
  return 0;
}
