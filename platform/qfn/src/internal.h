// Helpers shared by the library's own files; not part of the public interface.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

#include "qfn/bss1.h"

namespace qfn::detail {

// A copy of the text that lives until the process ends; equal texts share one copy.
const char* Intern(std::string_view text);

// One line of an environment file: false for a blank, comment or malformed line, else
// the name and the value, each without the blanks around it.
bool ParseEnvironmentLine(const std::string& line, std::string* name, std::string* value);

// The value BSS1_PutEnv gave the name, or null; the environment files are not read.
const char* PutValue(const char* name);

// What reading the environment files found to say (a file over its cap), one line each;
// the trace writes it when it starts.
const std::string& EnvironmentFileNotes();

// The program's name: as given to BSS1_Main, else the executable's base name.
std::string ProgramName();

// Case-blind comparison of two views.
bool EqualNoCase(std::string_view a, std::string_view b);

// Process initialisation nesting (once-gates and process blocks): epilogs registered while
// the depth is above 0 run when it returns to 0.
void EnterInitialization();
void LeaveInitialization();
void AbandonInitialization();

// A formatter whose close routine runs at BSS1_EndFormat (after the last record).
BSS1_Format* NewFormat(BSS1_FormatWriter writer, void (*close)(void*), void* context);

// Formats printf-style into a string.
std::string VFormat(const char* format, va_list arguments);

// Hex dump lines ("+0000  00112233 44556677 ...  |ascii|") of length bytes.
std::string HexDump(const void* address, size_t length, const char* title);

}  // namespace qfn::detail
