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
// The request of QYS_SendData built where its rows are made: a packet of the runtime
// whose body has room for the fields before the data and for capacity data bytes. The
// rows are written at rows(), so that they reach the call without a copy of their own.
class SendDataPacket {
 public:
  SendDataPacket(handle_t h, uint32_t capacity);
  ~SendDataPacket();
  SendDataPacket(const SendDataPacket&) = delete;
  SendDataPacket& operator=(const SendDataPacket&) = delete;

  // Null when the runtime had no packet.
  uint8_t* rows() { return bytes_ ? bytes_ + reserve_ + kSendDataHead : nullptr; }
  uint32_t capacity() const { return capacity_; }
  uint32_t reserve() const { return reserve_; }

 private:
  uint32_t reserve_;
  uint32_t capacity_;
  uint8_t* bytes_ = nullptr;
};
// The same call with the rows of buffer in packet (buffer.data == packet.rows(); buffer's
// length at most the packet's capacity, else kInvalidBound is raised).
uint32_t QYS_SendData(handle_t h, SendDataPacket& packet, const SendBuffer& buffer,
                      uint32_t* status);
uint32_t QYS_DestroyExportRequest(handle_t h, uint32_t requestHandle, uint32_t* status);
// text: in, the string sent; out, the string answered.
uint32_t QYS_QueryServerInfo(handle_t h, uint16_t* level, uint32_t* info1, uint32_t* info2,
                             uint32_t* info3, std::string* text, uint32_t* status);

// The number of requests built in a packet from the runtime rather than on the stack
// (the size bound of the request did not fit the 1024-byte buffer).
uint32_t AllocatedRequests();

}  // namespace qyslink
