// The calls with which an agent describes the subnodes it reports for.
#pragma once

// 0 for a usable subnode name; 1 when it is null or empty, 4 when longer than 32
// characters. caller names the call in the error trace.
int Novem_ValidateSubnode(const char* name, const char* caller);

// Sets a subnode's host information (at most 16 characters), location (16) and address
// (256); a null value leaves that attribute as it is. 0, 1 for the agent's own node or a
// value too long, or the name check's status.
int Novem_SubnodeRegisterHost(const char* subnode, const char* hostInfo, const char* hostLocation,
                              const char* hostAddress);

// Registration of subnodes with the monitoring server. A call only adds the subnode to the
// pending batch; Novem_Subnode_SendRequest sends it. An affinity is a name of the agent's
// affinity table, a symbol beginning with "%" or "&", or a literal affinity string of 43
// characters or more. Each returns 0, or: 1 null or empty input (or a full batch), 2 an
// affinity name not found, 4 a name too long, 7 a batch of another kind or with other
// parameters pending.
int Novem_Subnode_Register(const char* subnode, const char* affinity, const char* product,
                           const char* version);
// The affinity is the OR of count affinities: affinity and count - 1 further const char*
// arguments. 7 when count is below 1 or an affinity is null or empty.
int Novem_Subnode_Register_nAff(const char* subnode, const char* product, const char* version,
                                int count, const char* affinity, ...);
// The affinity is the system affinity with the version set, ORed with the count names of
// affinityArray. 7 when the system affinity is null or empty, or the array is missing.
int Novem_Subnode_RegisterEx(const char* subnode, const char* product, const char* version,
                             const char* systemAffinity, int affinityVersion, int count,
                             const char* const* affinityArray);
// Reports a registered subnode offline. 7 also when online subnodes exist and this is not
// one of them.
int Novem_Subnode_Deregister(const char* subnode);
// Not supported: 7.
int Novem_Subnode_Delete();
// Sends the pending batch and records its subnodes' state. 0 sent; 6 nothing to send or the
// send failed; 7 no connection to the server. Either way the subnodes' state is kept, and
// it goes to the server again after each registration of the agent with a server.
int Novem_Subnode_SendRequest();

// Creates the process's subnode objects; every subnode call runs it once first.
void subnode_call_Initialize();
