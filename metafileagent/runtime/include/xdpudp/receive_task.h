// The data-collector receive task: one per link connection, reading what the collector
// sends. With the in-process collector it has no socket and ends at once.
#pragma once

struct DCHcomm;

// Thread routine (argument: the DCHcomm), started detached by the transport's
// WaitDCHcomeOnline, which holds DCHClientSignalMutex and waits for the start signal.
void* QAVP_DCHreceiveDataTask(void* comm);

// Starts the task and waits for its start signal, which it always gives; the caller
// holds DCHClientSignalMutex. 1 when it runs (or has run), 0 when it could not be
// started or had no buffer.
int QAVP_StartReceiveTask(DCHcomm* comm);

// The in-process collector's link bring-up: no socket, the receive task started (and
// ended at once). ReceiveTaskStarted tells whether the task could run.
void QAVP_GNX_WaitDCHcomeOnline(DCHcomm* comm);

// Wakes a sender that waits for a status, without giving one.
void QAVP_SignalDCHreceiveStatus(DCHcomm* comm);
