// System variables of a script's environment that depend on the script source alone: the
// monitor identifier, the interpreter and the run count.
#pragma once

#include "xdpudp/anchor.h"
#include "xdpudp/model.h"

// Fills variable with "MONITOR_ID" and the CRC-32 (lower-case hexadecimal) of the script
// command, its arguments and the last "PROFILE_OID" and "ENDPOINT_OID" values of the
// source's environment. 0 when the variable has no buffers or nothing is there to hash.
extern "C" int QAVP_calcMonitorID(SourceEntry* source, ScriptManagementBlock* block,
                                  EnvFileData* variable);
// Fills variable with "INTERP" and the platform the engine runs on; 0 without buffers.
extern "C" int QAVP_getInterpEnvValue(SourceEntry* source, ScriptManagementBlock* block,
                                      EnvFileData* variable);
// Fills variable with "RUNCOUNT" and the source's run count; 0 without a script entry or
// buffers.
extern "C" int QAVP_getRuncountEnvValue(SourceEntry* source, ScriptManagementBlock* block,
                                        EnvFileData* variable);
// Adds one to the source's run count, starting again at 1 past 2^31 - 2, and writes the
// new count into variable when it is the "RUNCOUNT" one, or into the list's first
// "RUNCOUNT" variable when variable is null. Always 1.
extern "C" int QAVP_IncrementRuncount(DP_Anchor* anchor, SourceEntry* source,
                                      EnvFileData* variable);
