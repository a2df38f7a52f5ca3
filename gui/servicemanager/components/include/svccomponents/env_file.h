// A component's ENV file: "NAME=VALUE" lines, "*" comment lines, and the configuration
// block from the marker line to the end of the file, which the service manager rewrites
// (the lines above it are the user's). ENV files are written with CR LF line ends.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace svccomponents {

// The marker line without its comment prefix ("*" makes it the 74-character marker line).
inline constexpr char kMarkerText[] =
    "****/ ADDED BY CONFIGURATION PROGRAM: DO NOT EDIT BELOW THIS POINT! /****";
inline constexpr size_t kMarkerTextLength = sizeof kMarkerText - 1;

std::string MarkerLine(std::string_view prefix = "*");
std::string StarLine(std::string_view prefix = "*");

// Variables by name, in name order.
using VariableMap = std::map<std::string, std::string>;

// True when the text can stand in one line of a file: no CR, LF or NUL.
bool IsOneLineText(std::string_view text);

// The value of the last variable line whose name (blanks stripped) equals name without
// regard to case; lines beginning with "#" or "*" are skipped. False when there is none.
bool FindEnvValue(const std::vector<std::string>& lines, std::string_view name, std::string* value);

// The lines after moving the variables into them: the user's lines up to the marker line
// (prefix + kMarkerText) without those setting a variable of the map (name as it stands),
// a new marker when there was none (three empty lines and two star lines before it), two
// star lines and one NAME=VALUE line per variable, in name order. Variables whose name or
// value is not one-line text are left out and named in skipped; with dropOdbc, lines
// beginning with "ODBC" (any case) are left out too.
std::vector<std::string> MoveVariablesIntoLines(const std::vector<std::string>& lines,
                                                std::string_view prefix,
                                                const VariableMap& variables, bool dropOdbc,
                                                std::vector<std::string>* skipped);

// The release level of the digits of a "VRMF=" line: pairs joined by "."; from the
// fourth pair on (or a last single digit) the rest stands together: "0620" -> "06.20",
// "0620030012" -> "06.20.03.0012", "062" -> "06.2".
std::string ReleaseLevelFromVrmf(std::string_view digits);

// The digits of the "VRMF=" line of the "[COMPONENT INFO]" section; false without one.
bool FindVrmf(const std::vector<std::string>& lines, std::string* digits);

// The value as logs and traces show it: masked when the name is secret or the value is
// stored enciphered (it begins with "{").
std::string LoggedValue(std::string_view name, std::string_view value);

}  // namespace svccomponents
