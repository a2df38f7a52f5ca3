// The servers each provider type runs, started by the provider thread.
#pragma once

struct DP_Anchor;

namespace xdpudp {

// True for the provider types whose servers this engine has (FILE, ODBC, SCRP, SOCK,
// HTTP, APIS, ASFS); the others are refused before any anchor is built.
bool ProviderTypeIsServed(int dpType);
// Starts the servers of the anchor's type; 1, or 0 when a server could not be started.
int StartProviderServers(DP_Anchor* anchor);
// Hands the console service the server routine of the anchor's type.
void StartConsoleService(DP_Anchor* anchor);

}  // namespace xdpudp
