// The start-up configuration file of a provider (the anchor's InitConfigPath): the
// metafiles it names are loaded at start (QAVP_ProcessStartUpConfig, declared with the
// runtime's calls), the console's IMPORT appends to it and its DELETE removes from it.
// One process-wide lock serialises every access; appends and removals wait until this
// process has read the file, or found it missing.
#pragma once

struct DP_Anchor;

// 1 on success, also when the name is listed already or the file was never read; 0
// when no name is given or the file cannot be read or written.
int QAVP_AppendMetafileToStartUpConfig(DP_Anchor* anchor, const char* metafileName);
// 1 once the removal ran (or the file was never read); 0 when no name is given or the
// file cannot be read. The file is replaced whole, owner-only.
int QAVP_RemoveMetafileFromStartUpConfig(DP_Anchor* anchor, const char* metafileName);

namespace qavengine {

// Whether this process has read its start-up configuration file (or found none).
bool StartUpConfigurationLoaded();

}  // namespace qavengine
