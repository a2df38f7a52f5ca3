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
