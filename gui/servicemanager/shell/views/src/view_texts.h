// The program's strings the view's commands share.
#pragma once

#include <QString>
#include <string>

#include "qgui/strings.h"

namespace svcshellview {

inline constexpr int kMultiSelectTitle = 6236;    // "-- Multi-Select"
inline constexpr int kPortalTitle = 6189;         // "PORTRIM Server Configuration"
inline constexpr int kNameTaken = 6019;           // "An agent with that name already exists."
inline constexpr int kSelectEnvFileTitle = 6325;  // "Select ENV File"

inline std::string ViewText(int number) { return qgui::LoadString(number).toStdString(); }

// The string with the text in place of its "%s".
inline QString ViewTextWith(int number, const std::string& text) {
  return qgui::LoadString(number).replace(QStringLiteral("%s"), QString::fromStdString(text));
}

}  // namespace svcshellview
