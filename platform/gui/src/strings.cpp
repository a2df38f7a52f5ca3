/*
 * Passes string look-ups by number to the core, turning its std::string into a QString where
 * widgets need one.
 */
#include "qgui/strings.h"

#include "qguicore/strings.h"

namespace qgui {

bool OpenProgramStrings(const std::string& packagePath) {
  return qguicore::OpenProgramStrings(packagePath);
}

QString LoadString(int number) { return QString::fromStdString(qguicore::LoadText(number)); }

std::string LoadStringOr(int number, const char* english) {
  return qguicore::LoadTextOr(number, english);
}

}  // namespace qgui
