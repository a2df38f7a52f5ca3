// The program's strings these dialogs show, with their English texts for a program without
// its string table, and patterns filled through the language library.
#pragma once

#include <initializer_list>
#include <string>

namespace svcportal {

std::string ProgramText(int number, const char* english);

// The pattern with {0}, {1}, ... filled by the language library's Format.
std::string FormatText(const std::string& pattern, std::initializer_list<std::string> arguments);

}  // namespace svcportal
