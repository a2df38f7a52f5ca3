// The proxy's RPC listener: one listening endpoint per address family the runtime offers
// (a reserved port derived from the runtime's well-known port, else one the runtime
// picks), the export interface registered on them, the listen task and, where the
// process registers with the location brokers, the registration task.
#pragma once

#include <cstdint>

#include "qys/rpc_address.h"
#include "qysware/register_task.h"

// The well-known port with its top four bits lowered by one (modulo 16): 1918 gives 63358.
// 0 for a result of 0.
uint32_t JQReservedPort(uint32_t wellKnownPort);

// Sets the listener up once per process; failures are traced only, so always 0.
int initRPC();
// Stops the registration task, then the listen task; 0.
int termRPC();

// What initRPC made; null when it made nothing.
const JQRPCAddressList* CurrentRPCSocketList();
JQRPCRegisterTask* CurrentRPCRegisterTask();
