/*
 * Turns a program text into what the user sees: the loaded string for its number, or else its
 * English wording, with the arguments filled in.
 */
#include "svcagentsview/shown_text.h"

#include "qgui/strings.h"

namespace svcagentsview {

QString Shown(const svcagents::ProgramText& text) {
  std::string pattern = text.english;
  if (text.number != 0) {
    QString loaded = qgui::LoadString(text.number);
    if (!loaded.isEmpty()) pattern = loaded.toStdString();
  }
  return QString::fromStdString(svcagents::FillIn(pattern, text.arguments));
}

}  // namespace svcagentsview
