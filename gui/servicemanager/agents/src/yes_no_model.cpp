/*
 * Widens a width to fit its text, up to kWidestYesNo, and never narrows it.
 */
#include "svcagents/yes_no_model.h"

#include <algorithm>

namespace svcagents {

int CYesNoModel::WidenedWidth(int current, int textWidth) {
  if (textWidth <= current) return current;
  return std::max(current, std::min(textWidth, kWidestYesNo));
}

}  // namespace svcagents
