// Bodies of the export interface and of its status callback, as bytes: the requests
// the client writes (in this host's representation, little-endian ASCII) and the
// answers and callbacks it reads in the sender's representation. Every count a reader
// meets is checked against its bound and the bytes received before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qrp/qrp.h"

namespace qyslink {

// Interface identities and operation numbers.
const rpc__if_spec_t& ExportInterfaceSpec();
const rpc__if_spec_t& CallbackInterfaceSpec();
inline constexpr uint32_t kOpCreate = 0;
inline constexpr uint32_t kOpSendData = 1;
inline constexpr uint32_t kOpDestroy = 2;
inline constexpr uint32_t kOpQueryServerInfo = 3;
inline constexpr uint32_t kOpCreateV101 = 4;
inline constexpr uint32_t kOpCreateV610 = 5;
inline constexpr uint32_t kOpPostStatus = 0;
inline constexpr uint32_t kExportWellKnownPort = 34543;
inline constexpr const char* kExportInterfaceUuid = "865fc14a0000.02.0a.09.fe.31.00.00.00";

// Faults of the readers (raised as PFM1 faults).
inline constexpr uint32_t kInvalidBound = QRP1_STC_INVALID_BOUND;
inline constexpr uint32_t kShortBody = QRP1_STC_BAD_PKT;

// Final-buffer bit of the send buffer's flags word.
inline constexpr uint32_t kFinalBuffer = 0x80000000u;

enum class PropertyVersion { k100, k101, k610 };

struct Property {
  uint16_t dataType = 0;
  uint16_t dataLength = 0;
  uint16_t scale = 0;
  uint16_t precision = 0;
  std::string propertyName;  // 32 (V100) or 64 bytes at most
  std::string columnName;    // V610 only, 10 bytes at most
};

struct CreateRequest {
  PropertyVersion version = PropertyVersion::k610;
  uint32_t clientHandle = 0;
  uint16_t type = 0;
  uint16_t format = 0;
  uint32_t options = 0;
  uint32_t flags = 0;
  uint16_t rsrv1 = 0;
  uint16_t rsrv2 = 0;
  uint16_t numColumns = 0;
  uint16_t rowSize = 0;
  std::vector<std::string> strings;  // 13, or 14 for V610
  std::vector<Property> properties;
  std::string trailing;
};

// The send buffer's twelve words and its data.
struct SendBuffer {
  uint32_t flags = 0;          // word 6
  uint32_t requestHandle = 0;  // word 9
  uint32_t rows = 0;           // word 10
  const uint8_t* data = nullptr;
  uint32_t length = 0;         // last index and maximum index are length - 1
};

struct CreateResponse {
  uint32_t requestHandle = 0;
  uint32_t status = 0;
  uint32_t result = 0;
};

struct StatusResponse {
  uint32_t status = 0;
  uint32_t result = 0;
};

struct ServerInfoResponse {
  uint16_t level = 0;
  uint32_t info1 = 0, info2 = 0, info3 = 0;
  std::string text;
  uint32_t status = 0;
  uint32_t result = 0;
};

struct PostStatusRequest {
  uint32_t clientHandle = 0;
  uint32_t kind = 0;
  uint32_t value3 = 0;
  uint16_t value4 = 0;
  uint16_t value5 = 0;
  uint32_t status = 0;
  uint32_t value7 = 0;
  uint32_t value8 = 0;
  std::string text;
};

// Upper bounds of request bodies, computed before marshalling so that one buffer
// always suffices.
uint32_t CreateBound(const CreateRequest& request);
uint32_t SendDataBound(const SendBuffer& buffer);
inline constexpr uint32_t kDestroyBound = 4;
uint32_t ServerInfoBound(const std::string& text);
// Whether a request of this bound is built in the 1024-byte buffer on the stack.
inline bool FitsOnStack(uint32_t reserve, uint32_t bound) { return reserve + bound < 1025; }

// Writers: the body at out, at most capacity bytes; the body length. A body that does
// not fit raises kInvalidBound.
uint32_t WriteCreate(const CreateRequest& request, uint8_t* out, uint32_t capacity);
uint32_t WriteSendData(const SendBuffer& buffer, uint8_t* out, uint32_t capacity);
// The send-data body's fields before its data bytes (kSendDataHead bytes).
inline constexpr uint32_t kSendDataHead = 54;
uint32_t WriteSendDataHead(const SendBuffer& buffer, uint8_t* out, uint32_t capacity);
uint32_t WriteDestroy(uint32_t requestHandle, uint8_t* out, uint32_t capacity);
uint32_t WriteServerInfoRequest(const std::string& text, uint8_t* out, uint32_t capacity);
uint32_t WritePostStatusResponse(uint32_t status, uint32_t result, uint8_t* out,
                                 uint32_t capacity);

// Readers, in the sender's representation drep.
CreateResponse ReadCreateResponse(const uint8_t* body, uint32_t length, uint32_t drep);
StatusResponse ReadStatusResponse(const uint8_t* body, uint32_t length, uint32_t drep);
// capacity: length + 1 of the string the client sent.
ServerInfoResponse ReadServerInfoResponse(const uint8_t* body, uint32_t length, uint32_t drep,
                                          uint32_t capacity);
PostStatusRequest ReadPostStatusRequest(const uint8_t* body, uint32_t length, uint32_t drep);

}  // namespace qyslink
