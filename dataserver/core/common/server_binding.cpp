// RPC handles bound to a data server's socket, its liveness check, and their release.
#include <cstring>

#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qlbcore/dsr_messages.h"
#include "qlbcore/location.h"
#include "qlbcore/qlbds.h"

extern "C" {

int32_t JQDSIP_BindServer(const JQDSIP_SocketName* socketName, handle_t* handle) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (socketName == nullptr || handle == nullptr) return flow.Exit(__LINE__, 1);
  handle_t bound = nullptr;
  try {
    uint8_t address[104] = {};
    uint32_t length = sizeof address;
    const uint32_t nameLength =
        socketName->length < sizeof socketName->text ? socketName->length : sizeof socketName->text;
    status__t status = 0;
    socket__from_name(0, socketName->text, nameLength, 0, address, &length, &status);
    if (status != 0) return flow.Exit(__LINE__, vdm1nem(qlbcore::DsrMessage(38), status));
    bound = rpc__bind(&uuid__nil, address, length, &status);
    if (status != 0) return flow.Exit(__LINE__, vdm1nem(qlbcore::DsrMessage(36), status));
    *handle = bound;
    // What the binding reports is only traced; the binding stands either way.
    uint8_t reported[104] = {};
    uint32_t reportedLength = sizeof reported;
    rpc__inq_binding(bound, reported, &reportedLength, &status);
    if (status != 0) {
      vdm1nem(qlbcore::DsrMessage(39), status);
    } else {
      char text[JQDSIP_SOCKET_TEXT_SIZE] = {};
      uint32_t textLength = sizeof text - 1;
      uint32_t port = 0;
      socket__to_numeric_name(reported, reportedLength, text, &textLength, &port, &status);
      if (status != 0) vdm1nem(qlbcore::DsrMessage(35), status);
    }
    return flow.Exit(__LINE__, 0);
  } catch (...) {
    if (bound != nullptr) {
      status__t status = 0;
      rpc__free_handle(bound, &status);
      *handle = nullptr;
    }
    return flow.Exit(__LINE__, 1002);
  }
}

int32_t JQDSIP_FreeServerHandle(handle_t handle) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  status__t status = 0;
  rpc__free_handle(handle, &status);
  if (status != 0) return flow.Exit(__LINE__, vdm1nem(qlbcore::DsrMessage(50), status));
  return flow.Exit(__LINE__, 0);
}

int32_t JQDSIP_Ping(handle_t handle) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  try {
    status__t status = 0;
    rrpc__are_you_there(handle, &status);
    if (status != 0) return flow.Exit(__LINE__, vdm1nem(qlbcore::DsrMessage(53), status));
    return flow.Exit(__LINE__, 0);
  } catch (const PFM1_Fault& fault) {
    return flow.Exit(__LINE__, vdm1nem(qlbcore::DsrMessage(54), fault.Status()));
  }
}

}  // extern "C"
