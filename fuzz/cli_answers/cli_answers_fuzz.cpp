// Hub answers through the readers of the situation commands: existence, deletes, rows,
// the nodes of the walk and the selected situations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qclsituation/answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // answers arrive NUL-terminated
  using namespace qcl::situation;
  const Existence existence = ReadExistence(text.c_str());
  if (existence != Existence::kFailed && !IsSuccess(text.c_str())) std::abort();
  if (IsSuccess(text.c_str()) && !DeletesDone(text.c_str())) std::abort();
  for (int columns : {1, 2, 5})
    for (const auto& row : AnswerRows(text.c_str(), columns))
      if (static_cast<int>(row.size()) != columns) std::abort();
  if (const auto node = ReadNode(text.c_str())) {
    if (node->node.empty() && node->thruNode.empty() && node->nodeType.empty() &&
        node->affinities.empty())
      std::abort();
  }
  if (const auto names = ActiveSituations(text.c_str())) {
    if (!IsSuccess(text.c_str())) std::abort();
    if (names->size() > AnswerRows(text.c_str(), 2).size()) std::abort();
  }
  return 0;
}
