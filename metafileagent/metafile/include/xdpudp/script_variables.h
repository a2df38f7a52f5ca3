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
// Getters of the other system variables; each fills variable with its name and value
// and gives 0 (the variable is then not added) without buffers or without a value.
extern "C" int QAVP_getHostNameEnvValue(SourceEntry* source, ScriptManagementBlock* block,
                                        EnvFileData* variable);
// "INTERNAL_ID": the list's "MONITOR_ID" value when the environment file set one, else the
// monitor identifier.
extern "C" int QAVP_calcInternalID(SourceEntry* source, ScriptManagementBlock* block,
                                   EnvFileData* variable);
extern "C" int QAVP_getMonitorEnvValue(SourceEntry* source, ScriptManagementBlock* block,
                                       EnvFileData* variable);
extern "C" int QAVP_getProbeEnvValue(SourceEntry* source, ScriptManagementBlock* block,
                                     EnvFileData* variable);
// "PROBE_ARG": the arguments in double quotes (at most 254 of their characters).
extern "C" int QAVP_getProbeArgEnvValue(SourceEntry* source, ScriptManagementBlock* block,
                                        EnvFileData* variable);
// "SYSTEMDRIVE" and "SYSTEMROOT" from their settings, else from "WINDIR".
extern "C" int QAVP_setSystemDriveValue(SourceEntry* source, ScriptManagementBlock* block,
                                        EnvFileData* variable);
extern "C" int QAVP_setSystemRootValue(SourceEntry* source, ScriptManagementBlock* block,
                                       EnvFileData* variable);
// "QUENDAL_HOME" from its setting, else from the system environment's registry key.
extern "C" int QAVP_setQuendalHomeValue(SourceEntry* source, ScriptManagementBlock* block,
                                        EnvFileData* variable);
// Appends to the source's environment list the system variables it lacks, in table order
// ("PREV_VALUE" and "LASTSTAMP" first when the list is empty); a variable the list
// already holds is left as it is. 1; 0 without a script entry.
extern "C" int QAVP_ProcessJWEnvValues(SourceEntry* source, ScriptMonitorEntry* script,
                                       ScriptManagementBlock* block);

// Adds one to the source's run count, starting again at 1 past 2^31 - 2, and writes the
// new count into variable when it is the "RUNCOUNT" one, or into the list's first
// "RUNCOUNT" variable when variable is null. Always 1.
extern "C" int QAVP_IncrementRuncount(DP_Anchor* anchor, SourceEntry* source,
                                      EnvFileData* variable);

// Builds the source's environment list: without an environment file once, with one from
// the file whenever its modification time changes ("*" comments, NAME=VALUE records, the
// reserved "PREV_VALUE" and "LASTSTAMP" kept across re-reads), then the system variables.
// 1 when the list is ready; 0 without the provider's script block or the source's script
// entry, for an empty file (the list stays) or a file that does not open.
int QAVP_ProcessScriptEnvFile(DP_Anchor* anchor, SourceEntry* source);
