// The server stubs of the export interface on the RPC runtime: each reads its request
// body (export_wire.h), calls the manager routine at its slot and writes the reply in our
// representation. A bad body ends the call with a fault before the manager is called.
#pragma once

#include <cstdint>
#include <string>

#include "qrp/qrp.h"
#include "qysware/export_wire.h"

// The manager routines, in the interface's operation order; each returns the call's
// result and stores its status.
struct QYSExportManagerEpv {
  uint32_t (*createExportRequest)(handle_t h, const QYSCreateRequest& request,
                                  uint32_t* requestHandle, uint32_t* status);
  uint32_t (*sendData)(handle_t h, const QYSSendBuffXmit& buffer, uint32_t drep, uint32_t* status);
  uint32_t (*destroyExportRequest)(handle_t h, uint32_t requestHandle, const QYSActivity& activity,
                                   uint32_t* status);
  uint32_t (*queryServerInfo)(handle_t h, uint16_t* level, uint32_t* info1, uint32_t* info2,
                              uint32_t* info3, std::string* serverText, uint32_t* status);
  uint32_t (*createExportRequestV101)(handle_t h, const QYSCreateRequest& request,
                                      uint32_t* requestHandle, uint32_t* status);
  uint32_t (*createExportRequestV610)(handle_t h, const QYSCreateRequest& request,
                                      uint32_t* requestHandle, uint32_t* status);
};

// QYSExportInterface: version 100, six operations, well-known port 34543 for IP.
const rpc__if_spec_t& QYSExportInterfaceSpec();
// QYS_EXPORT_CALLBACK_v100, which the client serves.
const rpc__if_spec_t& QYSExportCallbackSpec();

// Registers the six stubs with the manager (which outlives the registration).
status__t QYSRegisterExportInterface(const QYSExportManagerEpv* manager);

// Calls QYS_PostStatus on the client bound by h; the call's result, its status in
// *callStatus. A failed call is raised.
uint32_t QYS_PostStatus(handle_t h, uint32_t clientHandle, uint32_t status, uint32_t* callStatus);
