// Edits as wide as the values they typically hold: without a width of its own a line edit
// takes Qt's default of some seventeen characters, which cuts a host name, a DN or a path.
#pragma once

class QLineEdit;
class QString;

namespace qgui {

// Values of the lengths the configuration dialogs' edits typically show.
inline constexpr char kTypicalHostName[] = "monitoring-hub01.east.example.com";
inline constexpr char kTypicalDn[] = "cn=directory,ou=people,dc=example,dc=com";
inline constexpr char kTypicalPath[] = "/opt/quendal/agents/logs/history/tables";

// Makes the edit at least as wide as it needs to show the text whole in its font: the
// text's advance, its text margins and its frame as the style draws them.
void FitText(QLineEdit* edit, const QString& text);

}  // namespace qgui
