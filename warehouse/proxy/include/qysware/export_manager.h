// The manager routines behind the export interface and the work queue's export routine:
// a create checks the queue and the request bounds before anything is made, builds the
// exporter of the request's type and its source, and hands out the source's handle; send
// data stores each buffer (converted from the sender's representation) and queues the
// export with the last one; a worker runs it unless it waited past the status time-out.
#pragma once

#include <cstdint>

#include "qysware/export_stubs.h"
#include "qysware/rpc_source.h"

// The six routines in the interface's slot order.
const QYSExportManagerEpv& QYSExportManager();

uint32_t createExportRequest(handle_t h, const QYSCreateRequest& request, uint32_t* requestHandle,
                             uint32_t* status);
uint32_t QYS_SendData(handle_t h, const QYSSendBuffXmit& buffer, uint32_t drep, uint32_t* status);
// Send data and destroy are taken from the request's creator only (else 56).
uint32_t QYS_DestroyExportRequest(handle_t h, uint32_t requestHandle, const QYSActivity& activity,
                                  uint32_t* status);
uint32_t QYS_QueryServerInfo_V610(handle_t h, uint16_t* level, uint32_t* info1, uint32_t* info2,
                                  uint32_t* info3, std::string* serverText, uint32_t* status);

// The work queue's routine: runs (or rejects) one queued JQRPCSource.
void runExportThread(void* request);

// The rows of a send buffer in our representation: a block copy from a sender of ours, else
// column by column. 22 when the buffer's words disagree with its bytes or its rows.
JQXCode QYS_SendBuff_from_xmit_rep(uint32_t drep, const QYSSendBuffXmit& received,
                                   const JQRPCSource& source, std::vector<uint8_t>* rows);
