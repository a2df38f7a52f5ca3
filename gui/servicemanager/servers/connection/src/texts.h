// The program's strings the connection dialogs show, with their English texts for a
// program without its string table.
#pragma once

#include <string>

namespace svcconnect {

std::string ProgramText(int number, const char* english);

}  // namespace svcconnect
