// The agent process: start-up through qgnmain, the RPC server it ends in, and shutdown.
#pragma once

#include <cstdint>

using Novem_AgentLoader = uint32_t (*)();

// Stores the loader that creates the agent's table managers (a second call replaces it).
void Novem_RegisterAgentLoader(Novem_AgentLoader loader);
// The loader used when none was registered: built-in tables only.
Novem_AgentLoader QGN_DefaultAgentLoader();

// Runs the agent until Novem_Shutdown: the server's final status, -1 when the loader failed.
int qgnmain(int argc, char** argv);
int Novem_Shutdown(int takeOffline);
// For agent programs, before qgnmain: SIGINT and SIGTERM are blocked in the calling thread
// (and so in every thread it starts) and taken by a thread of their own, which shuts the
// agent down.
void Novem_ShutdownOnSignals();

// The RPC server the start-up ends in; IsStandAloneMode: no monitoring server is used.
int qbspsrvr(int argc, char** argv);
int IsStandAloneMode();

// Server options as the command line and settings left them (for tests).
struct Novem_ServerOptions {
  bool tcp = false, udp = true, sna = true, pipe = false;
  bool remoteShutdown = false;
  int maxCalls = 10;
};
Novem_ServerOptions Novem_ParseServerArguments(int argc, char** argv, int defaultCalls);
// Whether a caller may shut the agent down remotely: only loopback callers named by
// VEXO_REMOTE_SHUTDOWN_PEERS.
bool Novem_RemoteShutdownAllowed(const char* callerAddress);

// The process-wide capability word.
unsigned int Novem_SetCapability(unsigned int bits);
unsigned int Novem_ClearCapability(unsigned int bits);
int Novem_QueryCapability(unsigned int bits);
