/*
 * Looks up a numbered string, falling back to the caller's English text when the lookup comes back
 * empty.
 */
#include "texts.h"

#include "qgui/strings.h"

namespace svcconnect {

std::string ProgramText(int number, const char* english) {
  std::string text = qgui::LoadString(number).toStdString();
  return text.empty() ? english : text;
}

}  // namespace svcconnect
