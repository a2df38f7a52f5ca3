// The in-process collector's transport: every request is decoded for the host, or
// accepted and dropped when the host has no use for it.
#include "xdpudp/host_transport.h"

#include "request_fields.h"
#include "rows_trace.h"
#include "xdpudp/host_decoders.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB transport_trace = {"host_transport", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int32_t kRequestTypeField = 16;

// Requests the host has no use for: accepted, nothing done.
bool Accepted(uint16_t type) {
  switch (type) {
    case 0x1020:
    case 0x1038:
    case 0x1040:
    case 0x10C0:
    case 0x10FF:
    case 0x2040:
    case 0x2044:
    case 0x2050:
    case 0x2060:
    case 0x2070:
    case 0x10B0:
    case 0x2048:
    case 0x204C:
    case 0x1050:
    case 0x1070:
    case 0x1080:
    case 0x10A0:
    case 0x2080:
    case 0x2090:
    case 0x20A0:
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t QAVP_GNX_DCHsend(DCHcomm* comm, uint8_t* message, int32_t length) {
  if (message == nullptr || length <= 0) return length;
  xdpudp::RequestFields fields(message, length, message + 4);
  uint8_t* value = nullptr;
  int32_t valueLength = 0;
  if (!fields.TakeValue(kRequestTypeField, nullptr, &value, &valueLength) || valueLength < 2) {
    ROWS_ERROR(transport_trace,
               "Error: received unexpected dataType <%d> instead of DCH_requestType\n",
               fields.NextId());
    return length;
  }
  uint16_t type = 0;
  memcpy(&type, value, 2);
  uint8_t* next = value + valueLength;  // the first field after the request type
  switch (type) {
    case 0x1010:
      QAVP_ExtractdpRegister(comm, message, length, next);
      break;
    case 0x1015:
      QAVP_ExtractdpOnline(comm, message, length, next);
      break;
    case 0x1025:
      QAVP_ExtractdpOffline(comm, message, length, next);
      break;
    case 0x1030:
      QAVP_ExtractdpData(comm, message, length, next);
      break;
    default:
      if (!Accepted(type))
        ROWS_ERROR(transport_trace, "Error: Received invalid requestType %d\n", type);
      break;
  }
  return length;
}
