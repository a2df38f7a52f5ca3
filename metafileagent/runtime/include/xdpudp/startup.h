// Start-up of one data provider: its anchor completed from the settings, and the
// provider thread that builds it and starts the provider's servers.
#pragma once

#include "xdpudp/exports.h"

struct DP_Anchor;

// A new anchor completed from the settings, or null.
QAVENGINE_ENTRY DP_Anchor* QAVP_StartupInitialization(int commonProviderMode);
// 'I' for null, the first character upper-cased when it is 'I' or 'R', else 'I'.
char QAVP_ValidateTransportType(const char* text);
// The provider thread's body; argument points at the provider type.
void* QAVP_StartDataProvider(void* dpTypeAddress);
