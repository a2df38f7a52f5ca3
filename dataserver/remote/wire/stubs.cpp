// The client stubs of the data server's interface, its identity and its operation table.
// Each stub computes its body's bound, writes the request, sends it and reads the reply;
// StubCall gives back packets whatever ends the call.
#include <cstring>

#include "operations.h"
#include "qlbreq/jqds.h"
#include "records.h"
#include "stub_call.h"
#include "transmit.h"

using namespace qlbreq::wire;

namespace {

rpc__if_spec_t MakeSpec() {
  rpc__if_spec_t spec{};
  spec.version = JQDS_INTERFACE_VERSION;
  spec.opcnt = JQDS_OPERATION_COUNT;
  spec.id.time_high = 0x684152A8;
  spec.id.time_low = 0x52F9;
  spec.id.family = 0x02;
  const uint8_t host[7] = {0xC6, 0xD2, 0x2D, 0xFD, 0x00, 0x00, 0x00};
  std::memcpy(spec.id.host, host, sizeof host);
  return spec;
}

size_t Bound(uint32_t operation, size_t variable) {
  return OperationOf(operation).allowance + variable;
}

void Send(StubCall& call, uint32_t operation) {
  call.Send(operation, OperationOf(operation).options);
}

// Operations that send numbers and bring back only the status.
uint32_t NumbersCall(handle_t h, uint32_t operation, std::initializer_list<uint32_t> numbers,
                     uint32_t* status) {
  StubCall call(h, Bound(operation, 0));
  WriteNumbersOnly(call.Request(), numbers);
  Send(call, operation);
  return ReadStatusTail(call.Reply(), status);
}

size_t TextsBytes(std::initializer_list<const JQDS_Text*> texts) {
  size_t n = 0;
  for (const JQDS_Text* t : texts) n += TextBytes(t);
  return n;
}

size_t Used(int32_t lastIndex) { return lastIndex < 0 ? 0 : static_cast<size_t>(lastIndex) + 1; }

}  // namespace

extern "C" {

const rpc__if_spec_t* JQDS_InterfaceSpec(void) {
  static const rpc__if_spec_t spec = MakeSpec();
  return &spec;
}

uint32_t JQDS_CreatePath(handle_t h, uint32_t first, uint32_t options, const JQDS_Text* text1,
                         const JQDS_Text* text2, const JQDS_Text* text3, const JQDS_Text* text4,
                         const JQDS_Text* text5, const ClientIdentity* client,
                         const JQDS_Text* text6, const JQDS_Text* text7, JQDS_ServerInfo* server,
                         uint32_t* pathId, uint32_t* status) {
  const JQDS_Text* texts[5] = {text1, text2, text3, text4, text5};
  const size_t variable = TextsBytes({text1, text2, text3, text4, text5, text6, text7}) +
                          Used(client->ownerLength) + Used(server->length);
  StubCall call(h, Bound(0, variable));
  WriteCreatePath(call.Request(), first, options, texts, *client, text6, text7, *server);
  Send(call, 0);
  return ReadCreatePath(call.Reply(), server, pathId, status);
}

uint32_t JQDS_Op1(handle_t h, uint32_t value1, uint32_t value2, const JQDS_Text* text1,
                  const JQDS_Text* text2, const JQDS_Text* text3, const JQDS_Text* text4,
                  const JQDS_Text* text5, uint32_t* output, uint32_t* status) {
  StubCall call(h, Bound(1, TextsBytes({text1, text2, text3, text4, text5})));
  WriteNumbersOnly(call.Request(), {value1, value2});
  for (const JQDS_Text* t : {text1, text2, text3, text4, text5}) WriteText(call.Request(), t);
  Send(call, 1);
  return ReadNumberReply(call.Reply(), output, status);
}

uint32_t JQDS_DestroyPath(handle_t h, uint32_t pathId, uint32_t* status) {
  return NumbersCall(h, 2, {pathId}, status);
}

uint32_t JQDS_CreateRequest(handle_t h, uint32_t pathId, const JQDS_Text* text1,
                            const JQDS_Text* text2, const JQDS_Text* text3, uint32_t* requestId,
                            uint32_t* rowsetIndex, uint32_t* rowsetIds, uint32_t value1,
                            uint32_t value2, const JQDS_EventRecord* event,
                            const JQDS_Statement* statement, const JQDS_AttributeList* attributes,
                            uint32_t* columnIndex1, JQDS_ColumnEntry* columns1,
                            uint32_t* columnIndex2, JQDS_ColumnEntry* columns2,
                            uint32_t* numberIndex, uint32_t* numbers, uint32_t* output,
                            uint32_t* status) {
  const uint32_t sent[4] = {*rowsetIndex, *columnIndex1, *columnIndex2, *numberIndex};
  const JQDS_Text* texts[3] = {text1, text2, text3};
  auto text = TextToTransmit(statement->text);
  const size_t variable = TextsBytes({text1, text2, text3, text.get()}) + Used(event->textLength) +
                          8 * Used(attributes->lastIndex);
  StubCall call(h, Bound(3, variable));
  WriteCreateRequest(call.Request(), pathId, texts, *rowsetIndex, value1, value2, *event,
                     text.get(), *attributes, *columnIndex1, *columnIndex2, *numberIndex);
  text.reset();
  Send(call, 3);
  const CreateRequestReply reply{requestId,    rowsetIndex, rowsetIds,   columnIndex1, columns1,
                                 columnIndex2, columns2,    numberIndex, numbers,      output};
  return ReadCreateRequest(call.Reply(), sent, reply, status);
}

uint32_t JQDS_ExecuteTransaction(handle_t h, uint32_t pathId, uint32_t value1, uint32_t value2,
                                 const JQDS_EventRecord* event, const JQDS_Text* text,
                                 const JQDS_AttributeList* attributes, JQDS_ColumnSet* columns,
                                 JQDS_DataBuffer* buffer, uint32_t* output, uint32_t* status) {
  auto data = ToTransmit<InOutBuffer_to_xmit, InOutBuffer_free_xmit>(*buffer);
  const size_t variable = TextBytes(text) + Used(event->textLength) +
                          8 * Used(attributes->lastIndex) + 43 * Used(columns->lastIndex) +
                          Used(data->length);
  StubCall call(h, Bound(4, variable));
  qrp::StubWriter& out = call.Request();
  WriteNumbersOnly(out, {pathId, value1, value2});
  WriteEventRecord(out, *event);
  WriteText(out, text);
  WriteAttributeList(out, *attributes);
  WriteColumnSet(out, *columns);
  WriteBuffer(out, *data);
  data.reset();
  Send(call, 4);
  ReadColumnSet(call.Reply(), columns);
  ReadTransmittedBuffer(call.Reply(), call.ReplyRepresentation(), InOutBuffer_from_xmit, buffer);
  *output = call.Reply().U32();
  return ReadStatusTail(call.Reply(), status);
}

// Operations 5 and 6 send the same body; 6 reads the list and the buffer back.
static void WriteAttributes(StubCall& call, uint32_t objectId, uint32_t objectKind,
                            const JQDS_AttributeList& attributes, const JQDS_Buffer& data) {
  WriteNumbersOnly(call.Request(), {objectId, objectKind});
  WriteAttributeList(call.Request(), attributes);
  WriteBuffer(call.Request(), data);
}

uint32_t JQDS_SetAttributes(handle_t h, uint32_t objectId, uint32_t objectKind,
                            const JQDS_AttributeList* attributes, JQDS_DataBuffer* buffer,
                            uint32_t* status) {
  auto data = ToTransmit<InBuffer_to_xmit, InBuffer_free_xmit>(*buffer);
  StubCall call(h, Bound(5, 8 * Used(attributes->lastIndex) + Used(data->length)));
  WriteAttributes(call, objectId, objectKind, *attributes, *data);
  data.reset();
  Send(call, 5);
  return ReadStatusTail(call.Reply(), status);
}

uint32_t JQDS_GetAttributes(handle_t h, uint32_t objectId, uint32_t objectKind,
                            JQDS_AttributeList* attributes, JQDS_DataBuffer* buffer,
                            uint32_t* status) {
  auto data = ToTransmit<InOutBuffer_to_xmit, InOutBuffer_free_xmit>(*buffer);
  StubCall call(h, Bound(6, 8 * Used(attributes->lastIndex) + Used(data->length)));
  WriteAttributes(call, objectId, objectKind, *attributes, *data);
  data.reset();
  Send(call, 6);
  ReadAttributeList(call.Reply(), attributes);
  ReadTransmittedBuffer(call.Reply(), call.ReplyRepresentation(), InOutBuffer_from_xmit, buffer);
  return ReadStatusTail(call.Reply(), status);
}

uint32_t JQDS_DestroyRequest(handle_t h, uint32_t requestId, uint32_t lastIndex,
                             const uint32_t* rowsetIds, uint32_t* status) {
  StubCall call(h, Bound(7, 4 * (size_t{lastIndex} + 1)));
  WriteNumbersOnly(call.Request(), {requestId, lastIndex});
  WriteNumbers(call.Request(), lastIndex, rowsetIds);
  Send(call, 7);
  return ReadStatusTail(call.Reply(), status);
}

uint32_t JQDS_TakeSample(handle_t h, uint32_t requestId, uint32_t value1, uint32_t value2,
                         JQDS_DataBuffer* buffer, uint32_t* status) {
  auto data = ToTransmit<SqldaBuffer_to_xmit, SqldaBuffer_free_xmit>(*buffer);
  StubCall call(h, Bound(8, Used(data->length)));
  WriteNumbersOnly(call.Request(), {requestId, value1, value2});
  WriteBuffer(call.Request(), *data);
  data.reset();
  Send(call, 8);
  return ReadStatusTail(call.Reply(), status);
}

uint32_t JQDS_AccessRowsets(handle_t h, uint32_t requestId, uint32_t* status) {
  return NumbersCall(h, 9, {requestId}, status);
}

uint32_t JQDS_ReleaseRowsets(handle_t h, uint32_t requestId, uint32_t* status) {
  return NumbersCall(h, 10, {requestId}, status);
}

uint32_t JQDS_BeginRetrieval(handle_t h, uint32_t rowsetId, uint32_t* information, uint32_t* count,
                             uint32_t* status) {
  StubCall call(h, Bound(11, 0));
  WriteNumbersOnly(call.Request(), {rowsetId});
  Send(call, 11);
  for (int i = 0; i < 5; ++i) information[i] = call.Reply().U32();
  *count = call.Reply().U32();
  return ReadStatusTail(call.Reply(), status);
}

uint32_t JQDS_GetColumnCount(handle_t h, uint32_t rowsetId, uint32_t* count, uint32_t* status) {
  StubCall call(h, Bound(12, 0));
  WriteNumbersOnly(call.Request(), {rowsetId});
  Send(call, 12);
  return ReadNumberReply(call.Reply(), count, status);
}

uint32_t JQDS_GetColumnList(handle_t h, uint32_t rowsetId, uint32_t* lastIndex,
                            JQDS_ColumnDescription* columns, uint32_t* status) {
  const uint32_t sent = *lastIndex;
  StubCall call(h, Bound(13, 0));
  WriteNumbersOnly(call.Request(), {rowsetId, sent});
  Send(call, 13);
  return ReadColumnList(call.Reply(), sent, lastIndex, columns, status);
}

uint32_t JQDS_SendBuffer(handle_t h, uint32_t rowsetId, JQDS_DataBuffer* buffer, uint32_t* status) {
  auto data = ToTransmit<RowBuffer_to_xmit, RowBuffer_free_xmit>(*buffer);
  StubCall call(h, Bound(14, Used(data->length)));
  WriteNumbersOnly(call.Request(), {rowsetId});
  WriteBuffer(call.Request(), *data);
  data.reset();
  Send(call, 14);
  ReadTransmittedBuffer(call.Reply(), call.ReplyRepresentation(), RowBuffer_from_xmit, buffer);
  return ReadStatusTail(call.Reply(), status);
}

uint32_t JQDS_ResetCursor(handle_t h, uint32_t rowsetId, uint32_t* status) {
  return NumbersCall(h, 15, {rowsetId}, status);
}

uint32_t JQDS_SkipRows(handle_t h, uint32_t rowsetId, uint32_t rows, uint32_t* status) {
  return NumbersCall(h, 16, {rowsetId, rows}, status);
}

uint32_t JQDS_Op17(handle_t h, JQDS_VaryingText* text, uint32_t* status) {
  StubCall call(h, Bound(17, Used(text->lastIndex)));
  WriteVaryingText(call.Request(), *text);
  Send(call, 17);
  ReadVaryingText(call.Reply(), text);
  return ReadStatusTail(call.Reply(), status);
}

uint32_t JQDS_ExecuteCommand(handle_t h, const JQDS_Text* command, uint32_t syntax,
                             uint32_t* reason, uint32_t* status) {
  StubCall call(h, Bound(18, TextBytes(command)));
  WriteText(call.Request(), command);
  call.Request().U32(syntax);
  Send(call, 18);
  return ReadNumberReply(call.Reply(), reason, status);
}

uint32_t JQDS_TimerExpired(handle_t h, uint32_t* output, uint32_t* status) {
  StubCall call(h, 0);
  Send(call, 19);
  return ReadNumberReply(call.Reply(), output, status);
}

uint32_t JQDS_Op20(handle_t h, uint32_t value1, uint32_t value2, uint32_t* status) {
  return NumbersCall(h, 20, {value1, value2}, status);
}

uint32_t JQDS_NotifyRequestor(handle_t h, const JQDS_NotifyRecord* record, uint32_t notifyStatus) {
  StubCall call(h, Bound(21, Used(record->textLength)));
  WriteNotifyRecord(call.Request(), *record);
  call.Request().U32(notifyStatus);
  Send(call, 21);
  return call.Reply().U32();
}

#define JQDS_ENTRY(stub) reinterpret_cast<JQDS_Stub>(stub)
const JQDS_Stub JQDS_OperationTable[JQDS_OPERATION_COUNT] = {JQDS_ENTRY(JQDS_CreatePath),
                                                             JQDS_ENTRY(JQDS_Op1),
                                                             JQDS_ENTRY(JQDS_DestroyPath),
                                                             JQDS_ENTRY(JQDS_CreateRequest),
                                                             JQDS_ENTRY(JQDS_ExecuteTransaction),
                                                             JQDS_ENTRY(JQDS_SetAttributes),
                                                             JQDS_ENTRY(JQDS_GetAttributes),
                                                             JQDS_ENTRY(JQDS_DestroyRequest),
                                                             JQDS_ENTRY(JQDS_TakeSample),
                                                             JQDS_ENTRY(JQDS_AccessRowsets),
                                                             JQDS_ENTRY(JQDS_ReleaseRowsets),
                                                             JQDS_ENTRY(JQDS_BeginRetrieval),
                                                             JQDS_ENTRY(JQDS_GetColumnCount),
                                                             JQDS_ENTRY(JQDS_GetColumnList),
                                                             JQDS_ENTRY(JQDS_SendBuffer),
                                                             JQDS_ENTRY(JQDS_ResetCursor),
                                                             JQDS_ENTRY(JQDS_SkipRows),
                                                             JQDS_ENTRY(JQDS_Op17),
                                                             JQDS_ENTRY(JQDS_ExecuteCommand),
                                                             JQDS_ENTRY(JQDS_TimerExpired),
                                                             JQDS_ENTRY(JQDS_Op20),
                                                             JQDS_ENTRY(JQDS_NotifyRequestor)};
#undef JQDS_ENTRY

}  // extern "C"
