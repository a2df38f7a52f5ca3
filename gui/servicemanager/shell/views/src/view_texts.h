// The program's strings the view's commands share.
#pragma once

#include <string>

#include "qgui/strings.h"

namespace svcshellview {

inline constexpr int kMultiSelectTitle = 6236;  // "-- Multi-Select"
inline constexpr int kPortalTitle = 6189;       // "PORTRIM Server Configuration"
inline constexpr int kNameTaken = 6019;         // "An agent with that name already exists."

inline std::string ViewText(int number) { return qgui::LoadString(number).toStdString(); }

}  // namespace svcshellview
