// Utility calls of the data-collector client library: settings, traced locks, subnode
// names, checksum text, help-text cleaning, data-provider start and the instance name.
// Text results point into areas of the library that the next call of the same function
// overwrites; they are never freed by the caller.
#pragma once

#include "qth/pthread.h"

extern "C" {

int QAVA_GetIPCtype();
int QAVA_GetLock(qth::pthread_mutex_t* mutex, const void* owner);
int QAVA_ReleaseLock(qth::pthread_mutex_t* mutex, const void* owner);
qth::pthread_mutex_t* QAVA_GetEnvVarsInitLock();
char* QAVA_GetSrcNameFromSubNodeName(const char* subnode_name);
int QAVA_GetApplKeyFromSubNodeName(const char* subnode_name, char* key);
int QAVA_SetSubnodeName(const char* application_name, const char* attribute_group,
                        const char* source_name, const char* rr, char* subnode_name,
                        char* unchanged_name, const char* suffix);
char* QAVA_ComputeChecksumOnAttrGroup(const char* text);
void QAVA_validateHelpText(char* text);
void QAVA_PrintErrorStr(int error);
// Starts the command line as a new session; the pid, or 0.
long QAVA_StartDPprocess(const char* command_line);
void QAVA_SetInstanceName(const char* name);
const char* QAVA_GetInstanceName();
// 0, 1 ("QAVA_VERBOSE" begins with Y) or 2 (with D).
int ZJ_Debug();
void ZJ_Debug_Initialize();
}
