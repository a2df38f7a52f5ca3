// Strings by number: one ICU resource bundle per program, keyed by the string's number,
// opened once through the national-language layer.
#pragma once

#include <QString>
#include <string>

namespace qgui {

// Opens the program's bundle (the directory of its genrb .res files); false when it
// cannot be opened, and every LoadString then answers an empty text.
bool OpenProgramStrings(const std::string& packagePath);
QString LoadString(int number);
// The string as UTF-8, or the English text when the bundle has none.
std::string LoadStringOr(int number, const char* english);

}  // namespace qgui
