// The node identity: the origin node an agent reports under, its host, product, version,
// patch levels and affinity, the history path and the reflex settings. Agents set what
// they know before the framework starts; the rest is derived once.
#pragma once

const char* Novem_GetOriginnode();
// Sets the origin node unless a setting gave it (then 3); 1 when too long.
int Novem_SetOriginnode(const char* name);
// Copies the origin node into buffer (at most length - 1 characters below 33).
void DetermineLocalHost(char* buffer, unsigned length);
const char* Novem_GetHistoryPath();

int Novem_SetHostname(const char* name);
const char* Novem_GetHostname();
int Novem_SetSubsystemId(const char* id);
const char* Novem_GetSubsystemId();
int Novem_SetSeparator(const char* text);
int Novem_SetNodeType(const char* type);
int Novem_SetNodeSystemName(const char* name);
const char* Novem_GetNodeSystemName();
int Novem_SetNodeInfo(const char* info, const char* node);
int Novem_SetNodeLocation(const char* location, const char* node);
int Novem_SetNodeAddress(const char* address, const char* node);
// For a subnode (any node but the agent's own) the values are the subnode's attributes:
// null when the subnode has none.
const char* Novem_GetNodeInfo(const char* node);
const char* Novem_GetNodeLocation(const char* node);
// Subnodes only: null for an empty name or the agent's own.
const char* Novem_GetNodeAddress(const char* node);

int Novem_SetProduct(const char* product, const char* version);
int Novem_SetVersionUsingProduct(const char* product, char* version, int length);
int Novem_SetProductLL(const char* text);
int Novem_SetCommonVRML(const char* text);
int Novem_SetGlobalCommonVRML(const char* text);
const char* Novem_GetProductName();
const char* Novem_GetProductVersion();
const char* Novem_GetVersion();
const char* Novem_GetProductLL();
const char* Novem_GetCommonVRML();
const char* Novem_GetGlobalCommonVRML();
const char* Novem_GetPatchLevels();

// 0; 2 for a name neither in the affinity table nor a literal affinity; 1 when it cannot
// be added.
int Novem_SetAffinity(const char* name);
int Novem_SetAffinityVersion(int version);
const char* RemoteManagerProductAffinity();
int Novem_CheckForFeatureBit(const char* affinity, const char* feature);
int Novem_SetCurrency();

const char* Novem_GetCurrentMalvo();
int Novem_ReflexTargetEnabled();
int Novem_ReflexAtomicEnabled();
unsigned int Novem_GetCapabilities();
// Derives the host name from the RPC layer's own network address.
unsigned int Novem_DeriveHostname();
