// The client calls of the export interface: each marshals its request, calls the
// proxy through the RPC runtime and reads the answer. Communication failures and
// malformed answers are raised as PFM1 faults carrying the runtime's status.
#pragma once

#include <cstdint>
#include <string>

#include "export_wire.h"

namespace qyslink {

// Each returns the operation's result; out-values are written through the pointers.
uint32_t QYS_CreateExportRequest(handle_t h, const CreateRequest& request,
                                 uint32_t* requestHandle, uint32_t* status);
uint32_t QYS_SendData(handle_t h, const SendBuffer& buffer, uint32_t* status);
uint32_t QYS_DestroyExportRequest(handle_t h, uint32_t requestHandle, uint32_t* status);
// text: in, the string sent; out, the string answered.
uint32_t QYS_QueryServerInfo(handle_t h, uint16_t* level, uint32_t* info1, uint32_t* info2,
                             uint32_t* info3, std::string* text, uint32_t* status);

// The number of requests built in a packet from the runtime rather than on the stack
// (the size bound of the request did not fit the 1024-byte buffer).
uint32_t AllocatedRequests();

}  // namespace qyslink
