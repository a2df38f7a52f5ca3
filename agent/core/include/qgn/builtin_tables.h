// The framework's built-in tables: node status, take action, local and UTC time,
// operations log, messages, remote file and situation status.
#pragma once

#include <cstdint>

#include "qgn/request.h"

// Registration functions: 0, 0x21060002 without storage, or the registry's status when the
// table is already registered.
uint32_t Register_RNODESTS();
uint32_t Register_CLACTRMT();
uint32_t Register_LOCALTIME();
uint32_t Register_UTCTIME();
uint32_t Register_OPLOG();
uint32_t Register_QGNMESG();
uint32_t Register_RMTFILE();
uint32_t Register_QGNSITD();

// Node status: sends the node's last row with Y7ONLINE "N" (0x210101F7 without heartbeat).
int qrm_rnodests_TakeOffline();

// Messages.
void InitializeMessageTable();
int RaiseEvent(vexo* request, const char* text, const char* row);
int Novem_CreateMessage(const char* severity, const char* category, const char* text,
                        const char* originnode);

// Take action: the message of a running command.
void Novem_TakeActionSetMessage(vexo* request, const char* text);

// Registers the console command "qgn" now (the framework's set-up does it once per process
// through its console registration hook).
void Novem_RegisterConsoleCommand();
