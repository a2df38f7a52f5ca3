// Strings by number, free of the window system: one ICU resource bundle per program,
// keyed by the string's number, opened once through the national-language layer. The
// window layer (qgui/strings.h) shows the same bundle's texts.
#pragma once

#include <string>

namespace qguicore {

// Opens the program's bundle (the directory of its genrb .res files); false when it
// cannot be opened, and every LoadText then answers an empty text.
bool OpenProgramStrings(const std::string& packagePath);
// The string as UTF-8; empty when the bundle has none.
std::string LoadText(int number);
// The string, or the English text when the bundle has none.
std::string LoadTextOr(int number, const char* english);

}  // namespace qguicore
