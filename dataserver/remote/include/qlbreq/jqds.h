// The data server's RPC interface as the requester calls it: the records that travel, the
// buffer descriptors the callers hold, one client stub per operation and the operation
// table that holds them in operation-number order.
//
// Every stub takes the binding handle first and returns the operation's return value.
// Failures (no answer, a bound violation, a reply cut short) are raised as faults with
// PFM1__Raise after the stub has released what it held: call the stubs inside PFM1_Run.
//
// Records that end in a variable part are laid out with a one-element array in place of
// the flexible member; the caller allocates room for the capacity it states.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qrp/qrp.h"

extern "C" {

// A counted text: length characters without the NUL (-1: absent), then the text and its NUL.
struct JQDS_Text {
  int32_t length;
  char text[1];
};

// The client identity of path creation: seven words, then the owner text (its length is
// the eighth word).
struct ClientIdentity {
  uint32_t word[7];
  int32_t ownerLength;
  char owner[1];
};

// What a server tells of itself. The caller sends capacity index 31 and length -1.
inline constexpr size_t JQDS_SERVER_NAME = 32;
struct JQDS_ServerInfo {
  uint32_t version;
  uint32_t type;
  uint32_t level;
  uint32_t reserved1;
  uint32_t reserved2;
  uint32_t reserved3;
  int32_t capacityIndex;
  int32_t length;
  char name[JQDS_SERVER_NAME];
};

// The event record sent with request creation and transactions.
inline constexpr size_t JQDS_EVENT_TEXT = 33;
struct JQDS_EventRecord {
  uint32_t alias;
  uint16_t generation;
  char eyeCatcher[4];
  uint32_t word;
  uint8_t routine[16];
  uint8_t parameter[16];
  char field1[16];
  char field2[16];
  int32_t textLength;
  char text[JQDS_EVENT_TEXT];
};

// The notification record sent to a requester.
struct JQDS_NotifyRecord {
  uint32_t type;
  uint8_t routine[16];
  uint8_t parameter[16];
  char field1[16];
  char field2[16];
  int32_t textLength;
  char text[JQDS_EVENT_TEXT];
};

struct JQDS_Attribute {
  uint32_t type;
  uint32_t value;
};

// lastIndex + 1 pairs in use, room for capacityIndex + 1.
struct JQDS_AttributeList {
  int32_t lastIndex;
  int32_t capacityIndex;
  uint32_t word;
  JQDS_Attribute pairs[1];
};

// The transmitted form of a data buffer: length is the last index (-1: no data).
struct JQDS_Buffer {
  uint32_t word;
  int32_t length;
  int32_t capacityIndex;
  uint8_t data[1];
};

// Bytes of a transmitted buffer record with room for n data bytes.
constexpr size_t JQDS_BufferSize(size_t n) { return offsetof(JQDS_Buffer, data) + n; }

struct JQDS_ColumnEntry {
  uint16_t field1;
  uint16_t field2;
  uint32_t field3;
  uint16_t field4;
  char name[30];
};

struct JQDS_ColumnSet {
  char id[8];
  uint32_t word;
  int16_t capacityIndex;
  int16_t lastIndex;
  JQDS_ColumnEntry entries[1];
};

struct JQDS_ColumnDescription {
  char id[4];
  uint16_t field1;
  uint16_t field2;
  uint8_t bytes[64];
  uint32_t field3;
  uint32_t field4;
  uint16_t field5;
  uint16_t field6;
  uint16_t field7;
};

struct JQDS_VaryingText {
  int32_t capacityIndex;
  int32_t lastIndex;
  char text[1];
};

// A data buffer as its caller holds it: length is the last index in use (-1: none),
// capacityIndex the last index the area has room for.
struct JQDS_DataBuffer {
  uint32_t word;
  int32_t length;
  int32_t capacityIndex;
  uint8_t* data;
};

// A statement as its caller holds it: a counted text and two sizes.
struct JQDS_Statement {
  const JQDS_Text* text;
  uint32_t size1;
  uint32_t size2;
};

// ---- The interface ----------------------------------------------------------------------

inline constexpr uint32_t JQDS_INTERFACE_VERSION = 121;
inline constexpr uint16_t JQDS_OPERATION_COUNT = 22;
const rpc__if_spec_t* JQDS_InterfaceSpec(void);

uint32_t JQDS_CreatePath(handle_t h, uint32_t first, uint32_t options, const JQDS_Text* text1,
                         const JQDS_Text* text2, const JQDS_Text* text3, const JQDS_Text* text4,
                         const JQDS_Text* text5, const ClientIdentity* client,
                         const JQDS_Text* text6, const JQDS_Text* text7, JQDS_ServerInfo* server,
                         uint32_t* pathId, uint32_t* status);
uint32_t JQDS_Op1(handle_t h, uint32_t value1, uint32_t value2, const JQDS_Text* text1,
                  const JQDS_Text* text2, const JQDS_Text* text3, const JQDS_Text* text4,
                  const JQDS_Text* text5, uint32_t* output, uint32_t* status);
uint32_t JQDS_DestroyPath(handle_t h, uint32_t pathId, uint32_t* status);
uint32_t JQDS_CreateRequest(handle_t h, uint32_t pathId, const JQDS_Text* text1,
                            const JQDS_Text* text2, const JQDS_Text* text3, uint32_t* requestId,
                            uint32_t* rowsetIndex, uint32_t* rowsetIds, uint32_t value1,
                            uint32_t value2, const JQDS_EventRecord* event,
                            const JQDS_Statement* statement, const JQDS_AttributeList* attributes,
                            uint32_t* columnIndex1, JQDS_ColumnEntry* columns1,
                            uint32_t* columnIndex2, JQDS_ColumnEntry* columns2,
                            uint32_t* numberIndex, uint32_t* numbers, uint32_t* output,
                            uint32_t* status);
uint32_t JQDS_ExecuteTransaction(handle_t h, uint32_t pathId, uint32_t value1, uint32_t value2,
                                 const JQDS_EventRecord* event, const JQDS_Text* text,
                                 const JQDS_AttributeList* attributes, JQDS_ColumnSet* columns,
                                 JQDS_DataBuffer* buffer, uint32_t* output, uint32_t* status);
uint32_t JQDS_SetAttributes(handle_t h, uint32_t objectId, uint32_t objectKind,
                            const JQDS_AttributeList* attributes, JQDS_DataBuffer* buffer,
                            uint32_t* status);
uint32_t JQDS_GetAttributes(handle_t h, uint32_t objectId, uint32_t objectKind,
                            JQDS_AttributeList* attributes, JQDS_DataBuffer* buffer,
                            uint32_t* status);
uint32_t JQDS_DestroyRequest(handle_t h, uint32_t requestId, uint32_t lastIndex,
                             const uint32_t* rowsetIds, uint32_t* status);
uint32_t JQDS_TakeSample(handle_t h, uint32_t requestId, uint32_t value1, uint32_t value2,
                         JQDS_DataBuffer* buffer, uint32_t* status);
uint32_t JQDS_AccessRowsets(handle_t h, uint32_t requestId, uint32_t* status);
uint32_t JQDS_ReleaseRowsets(handle_t h, uint32_t requestId, uint32_t* status);
uint32_t JQDS_BeginRetrieval(handle_t h, uint32_t rowsetId, uint32_t* information, uint32_t* count,
                             uint32_t* status);
uint32_t JQDS_GetColumnCount(handle_t h, uint32_t rowsetId, uint32_t* count, uint32_t* status);
uint32_t JQDS_GetColumnList(handle_t h, uint32_t rowsetId, uint32_t* lastIndex,
                            JQDS_ColumnDescription* columns, uint32_t* status);
uint32_t JQDS_SendBuffer(handle_t h, uint32_t rowsetId, JQDS_DataBuffer* buffer, uint32_t* status);
uint32_t JQDS_ResetCursor(handle_t h, uint32_t rowsetId, uint32_t* status);
uint32_t JQDS_SkipRows(handle_t h, uint32_t rowsetId, uint32_t rows, uint32_t* status);
uint32_t JQDS_Op17(handle_t h, JQDS_VaryingText* text, uint32_t* status);
uint32_t JQDS_ExecuteCommand(handle_t h, const JQDS_Text* command, uint32_t syntax,
                             uint32_t* reason, uint32_t* status);
uint32_t JQDS_TimerExpired(handle_t h, uint32_t* output, uint32_t* status);
uint32_t JQDS_Op20(handle_t h, uint32_t value1, uint32_t value2, uint32_t* status);
uint32_t JQDS_NotifyRequestor(handle_t h, const JQDS_NotifyRecord* record, uint32_t notifyStatus);

// The 22 stubs by operation number; entry k is the stub of operation k.
typedef void (*JQDS_Stub)(void);
extern const JQDS_Stub JQDS_OperationTable[JQDS_OPERATION_COUNT];

}  // extern "C"
