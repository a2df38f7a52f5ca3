// The node identity the framework core reads: origin node, host, product, history path
// and the reflex settings.
#pragma once

const char* Novem_GetOriginnode();
// Sets the origin node unless a setting gave it (then 3); 1 when too long.
int Novem_SetOriginnode(const char* name);
const char* DetermineLocalHost();
const char* Novem_GetHistoryPath();
const char* Novem_GetProductName();
const char* Novem_GetProductVersion();
const char* Novem_GetVersion();
const char* RemoteManagerProductAffinity();
const char* Novem_GetNodeInfo(const char* node);
const char* Novem_GetNodeLocation(const char* node);
const char* Novem_GetNodeSystemName();
const char* Novem_GetHostname();
const char* Novem_GetSubsystemId();
const char* Novem_GetCurrentMalvo();
int Novem_ReflexTargetEnabled();
int Novem_ReflexAtomicEnabled();
unsigned int Novem_GetCapabilities();
