// The client calls of the data server's interface. Each makes the operation inside a
// fault frame and supplies the operation's status out-parameter itself: it returns the
// status the data server stored there; after a nonzero return value of the operation, or a
// fault raised in the call (no answer, a bound violated in the reply), the data-server
// status the request base converts it to, with the operation's DSR text in the trace.
// JQDSIP_DestroyPath frees the binding handle whatever the operation gave.
#pragma once

#include <cstdint>

#include "qlbreq/jqds.h"

extern "C" {

uint32_t JQDSIP_CreatePath(handle_t h, uint32_t first, uint32_t options, const JQDS_Text* text1,
                           const JQDS_Text* text2, const JQDS_Text* text3, const JQDS_Text* text4,
                           const JQDS_Text* text5, const ClientIdentity* client,
                           const JQDS_Text* text6, const JQDS_Text* text7, JQDS_ServerInfo* server,
                           uint32_t* pathId);
uint32_t JQDSIP_DestroyPath(handle_t h, uint32_t pathId);
uint32_t JQDSIP_CreateRequest(handle_t h, uint32_t pathId, const JQDS_Text* text1,
                              const JQDS_Text* text2, const JQDS_Text* text3, uint32_t* requestId,
                              uint32_t* rowsetIndex, uint32_t* rowsetIds, uint32_t value1,
                              uint32_t value2, const JQDS_EventRecord* event,
                              const JQDS_Statement* statement, const JQDS_AttributeList* attributes,
                              uint32_t* columnIndex1, JQDS_ColumnEntry* columns1,
                              uint32_t* columnIndex2, JQDS_ColumnEntry* columns2,
                              uint32_t* numberIndex, uint32_t* numbers, uint32_t* output);
uint32_t JQDSIP_ExecuteTransaction(handle_t h, uint32_t pathId, uint32_t value1, uint32_t value2,
                                   const JQDS_EventRecord* event, const JQDS_Text* text,
                                   const JQDS_AttributeList* attributes, JQDS_ColumnSet* columns,
                                   JQDS_DataBuffer* buffer, uint32_t* output);
uint32_t JQDSIP_SetAttributes(handle_t h, uint32_t objectId, uint32_t objectKind,
                              const JQDS_AttributeList* attributes, JQDS_DataBuffer* buffer);
uint32_t JQDSIP_GetAttributes(handle_t h, uint32_t objectId, uint32_t objectKind,
                              JQDS_AttributeList* attributes, JQDS_DataBuffer* buffer);
uint32_t JQDSIP_DestroyRequest(handle_t h, uint32_t requestId, uint32_t lastIndex,
                               const uint32_t* rowsetIds);
uint32_t JQDSIP_TakeSample(handle_t h, uint32_t requestId, uint32_t value1, uint32_t value2,
                           JQDS_DataBuffer* buffer);
uint32_t JQDSIP_AccessRowsets(handle_t h, uint32_t requestId);
uint32_t JQDSIP_ReleaseRowsets(handle_t h, uint32_t requestId);
uint32_t JQDSIP_BeginRetrieval(handle_t h, uint32_t rowsetId, uint32_t* information,
                               uint32_t* count);
uint32_t JQDSIP_GetColumnCount(handle_t h, uint32_t rowsetId, uint32_t* count);
uint32_t JQDSIP_GetColumnList(handle_t h, uint32_t rowsetId, uint32_t* lastIndex,
                              JQDS_ColumnDescription* columns);
uint32_t JQDSIP_SendBuffer(handle_t h, uint32_t rowsetId, JQDS_DataBuffer* buffer);
uint32_t JQDSIP_ResetCursor(handle_t h, uint32_t rowsetId);
uint32_t JQDSIP_SkipRows(handle_t h, uint32_t rowsetId, uint32_t rows);
uint32_t JQDSIP_ExecuteCommand(handle_t h, const JQDS_Text* command, uint32_t syntax,
                               uint32_t* reason);
uint32_t JQDSIP_TimerExpired(handle_t h, uint32_t* output);
// The runtime's remote shutdown of the server, guarded the same way.
uint32_t JQDSIP_RemoteShutdown(handle_t h);

}  // extern "C"
