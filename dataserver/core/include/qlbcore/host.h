/* What the data-server host publishes in slot 54 of the context block, and what the
 * request base asks of it. Outside the host the slot is null. */
#pragma once

#include <cstdint>

#include "qbsmem/gmm1.h"
#include "qlbcore/sql1.h"

extern "C" {

/* The host's server-information record: its node identity and a count that is at least
 * 1 once that identity is known. */
struct SQL1_HostServerInfo {
  char nodeIdentity[32];
  int32_t count;
};

/* Entries of the host's service table, by position. */
constexpr int SQL1_HOST_ENVIRONMENT = 3;
constexpr int SQL1_HOST_COMPARE_SETTING = 5;
constexpr int SQL1_HOST_SERVER_INFORMATION = 6;
constexpr int SQL1_HOST_NUMBERED_SETTING = 8;
/* The registration and removal of a host command. */
constexpr int SQL1_HOST_ADD_COMMAND = 10;
constexpr int SQL1_HOST_REMOVE_COMMAND = 11;
/* The host's role: 2 keeps the per-path invalidation policy of the remote requester,
 * every other role invalidates all paths to a failing server. */
constexpr int SQL1_HOST_ROLE = 12;
/* Position of the storage hook in the host's second service table. */
constexpr int SQL1_HOST_STORAGE_HOOK = 4;

using SQL1_HostEnvironmentEntry = int32_t (*)(const char* name, const char** value);
using SQL1_HostCompareSettingEntry = int32_t (*)(const char* name, const char* value);
using SQL1_HostServerInformationEntry = int32_t (*)(const char* object,
                                                    SQL1_HostServerInfo** record, int32_t zero);
using SQL1_HostNumberedSettingEntry = const char* (*)(int32_t number);
using SQL1_HostStorageHookEntry = void (*)(GMM1_Handle heap);
/* A host command's handler receives the operand text and its length. */
using SQL1_HostCommandHandler = int32_t (*)(const char* operand, int32_t length);
using SQL1_HostAddCommandEntry = int32_t (*)(const char* name, int32_t nameLength, int32_t value,
                                             SQL1_HostCommandHandler handler);
using SQL1_HostRemoveCommandEntry = int32_t (*)(const char* name, int32_t nameLength);
using SQL1_HostRoleEntry = int32_t (*)();

/* The service object: its first word points at the service table, the second at the
 * second service table. */
struct SQL1_HostServices {
  const SQL1_Entry* serviceTable;
  const SQL1_Entry* secondTable;
};

}  // extern "C"

namespace qlbcore {

/* The host's service object, or null outside the host. */
const SQL1_HostServices* HostServices();

/* Each asks the host through its entry; outside the host, or where the host has no such
 * entry, the answer is a failure (status -1, false or null). */
int32_t HostEnvironment(const char* name, const char** value);
bool HostSettingIs(const char* name, const char* value);
int32_t HostServerInformation(const char* object, SQL1_HostServerInfo** record);
const char* HostNumberedSetting(int32_t number);
/* Registers and removes a host command. */
int32_t HostAddCommand(const char* name, int32_t nameLength, int32_t value,
                       SQL1_HostCommandHandler handler);
int32_t HostRemoveCommand(const char* name, int32_t nameLength);
/* Hands a heap the request base created to the host, so that the host can account for it. */
void HostAccountHeap(GMM1_Handle heap);

}  // namespace qlbcore
