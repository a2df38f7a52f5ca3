// Reading a log format file into a format configuration.
#pragma once

namespace gnxhost {

class FormatSettings;
class UJXConfig;

// Parses the format file into target; the slots read their settings from settings.
// Result: -1 the file could not be opened, 0 accepted, 1 syntax error (a scanner failure
// such as a read error counts as one), 2 the parser's stack limit was exceeded. Each call
// has its own parser state, so parses on several threads share nothing.
int ReadFmt(const char* file_name, UJXConfig* target, FormatSettings* settings);

}  // namespace gnxhost
