// The launch token a data provider hands the client programs it starts: a pipe on the
// descriptor CP_LAUNCH_TOKEN_FD names, holding the token and a line feed.
#pragma once

#include <string>

namespace cpci {

// The token, or empty when the variable is unset or the descriptor gives none within its
// deadline. The descriptor is then left on /dev/null, so the token is read once.
std::string ReadLaunchToken();

// Overwrites the token's characters before the text is emptied.
void WipeLaunchToken(std::string& token);

}  // namespace cpci
