// What the performance counter groups of one process share: the counter name dictionary
// of this machine, one dictionary per remote host (made on first use), and the logons
// to remote hosts.
#pragma once

#include <string>

namespace gnxhost {

class IndexDictionary;
class WinAuthentication;

IndexDictionary& localIndexDictionary();
// The host's dictionary, read the first time a group asks for it (under the table's
// mutex, so two groups read it once).
IndexDictionary& remoteIndexDictionary(const std::u16string& host);
WinAuthentication& winAuthentication();
// Ends every remembered logon (program end); the number whose cancellation failed.
int32_t endRemoteLogons();

}  // namespace gnxhost
