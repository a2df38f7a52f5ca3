// List export files of any shape through the reader that newhostset and alterhostset
// share, newhostset's value checks, and alterhostset's rewrite: a list it writes reads
// back with the same values and the edited members.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qclsituation/hostset_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qcl::hostset;
  // newhostset's names are checked against its validation file, which the build gathers.
  setenv("QCLFILEPATH", QCL_MESSAGES, 0);
  const std::string text(reinterpret_cast<const char*>(data), size);
  ListFile list;
  if (ReadList(text, &list) != FileStatus::kRead) return 0;
  if (list.order.size() != 3) std::abort();
  std::vector<std::string> members;
  if (ImportValues(list, &members)) {
    if (members.empty()) std::abort();
    for (const std::string& member : members)
      if (member.empty() || member.size() > kNameLength || member.find(',') != std::string::npos)
        std::abort();
  }
  const std::vector<std::string> old = SplitMembers(list.node);
  const std::vector<std::string> deletes =
      old.empty() ? std::vector<std::string>{} : std::vector<std::string>{old.front()};
  const std::string node = EditedMembers(list.node, deletes, {"added"});
  ListFile again;
  if (ReadList(ListText(list, node), &again) != FileStatus::kRead) std::abort();
  if (again.order != list.order || again.nodelist != list.nodelist ||
      again.affinities != list.affinities || again.node != node)
    std::abort();
  return 0;
}
