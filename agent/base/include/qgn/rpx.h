// The two RPC interfaces between an agent and its monitoring server: the records they
// carry, the agent interface's server stubs with their manager entry vector, the
// monitoring-server interface's client stubs and call layer.
//
// Stub data is laid out byte-exact from the data offset that heads every call handle
// (its first unsigned 16-bit field). Faults are PFM1 faults carrying the status:
// NOVEM_RPX_INVALID_BOUND for counts and lengths that do not fit what carries or
// receives them, NOVEM_RPX_STRING_TOO_LONG for strings longer than their field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qrp/qrp.h"

inline constexpr uint32_t NOVEM_RPX_INVALID_BOUND = 0x1C000007;
inline constexpr uint32_t NOVEM_RPX_STRING_TOO_LONG = 0x1C010015;
inline constexpr uint32_t NOVEM_RPX_LOCAL_BUFFER = 1024;
inline constexpr uint32_t NOVEM_RPX_BLOCK = 512;

// ---- Records --------------------------------------------------------------------------------

struct ContextInfo {
  uint32_t proxyRequestId;  // the server's number of the request
  uint32_t agentRequestId;  // the agent's handle of the request
};

struct TargetTable {
  char applName[12];
  char tableName[12];
};

struct SituationSpec {
  int32_t sampleType;  // 0 undefined, 1 exception, 2 interval, 3 demand, 4 event
  uint32_t interval;   // milliseconds
  char situationName[36];
};

// One situation request of a node's request list (164 bytes).
struct StoredRequest {
  uint32_t proxyRequestId;
  uint32_t agentRequestId;
  int32_t state;
  int32_t sampleType;
  uint32_t lastUpdate;
  char applName[12];
  char tableName[12];
  char situationName[34];
  char lastDate[17];
  char ruleRoot[34];
  char ruleName[34];
  char pad;
};
static_assert(sizeof(StoredRequest) == 164);

// The rows of one sample.
struct DataSample {
  uint32_t proxyRequestId;
  uint32_t rowSize;
  uint32_t rowCount;
  uint32_t reserved;
  const uint8_t* rows;
};

// The transmitted form of a sample: rows in whole 512-byte blocks.
struct DataSampleXmit {
  uint32_t zero;
  uint32_t proxyRequestId;
  uint32_t rowSize;
  uint32_t rowCount;
  uint32_t blockCount;  // blocks that hold rows
  uint8_t* blocks;      // blockCount + 1 blocks, zero-filled behind the rows
};

struct ListRecord {
  char first[128];
  char second[128];
  char fixed[45];
  uint32_t word;
};

// The registration work buffer, local form: bytes owned by the record.
struct Novem_RPX_RegEx_WorkA_t {
  int16_t size;
  int16_t workArray_len;
  uint8_t* workArray;
};

// Its transmitted form: header and bytes in one block (4-byte header, size + 2 bytes).
struct Novem_RPX_RegEx_WorkA_xmit {
  int16_t size;
  int16_t workArray_len;
  uint8_t* workArray;  // inside the same block
  uint32_t capacity;   // bytes at workArray
};

// Transmitted thresholds and instructions as the agent's stubs hand them over.
struct Novem_RPX_ThresholdsXmit {
  uint16_t type;     // 1 predicate array, 2 or 3 filter plan
  uint16_t planLen;  // entries (type 1) or plan bytes
  uint16_t litLen;   // literal pool bytes
  uint16_t lastByte;
  uint16_t count;    // bytes at data
  const uint8_t* data;
};

struct Novem_RPX_InstructionsXmit {
  uint16_t lastByte;  // length of the text
  uint16_t count;     // bytes at data
  const uint8_t* data;
};

class Novem_Predicate;
using Novem_RPX_Thresholds = Novem_Predicate*;

// ---- Request-list and work-buffer conversions ---------------------------------------------

StoredRequest* Novem_RpxToStoredRequest(const StoredRequest* list, int count);
void PrintRequestList(const StoredRequest* list, int count);

void Novem_RPX_RegEx_WorkA_t_to_xmit_rep(Novem_RPX_RegEx_WorkA_t local,
                                         Novem_RPX_RegEx_WorkA_xmit** transmitted);
void Novem_RPX_RegEx_WorkA_t_free_xmit_rep(Novem_RPX_RegEx_WorkA_xmit* transmitted);
void Novem_RPX_RegEx_WorkA_t_from_xmit_rep(uint32_t drep,
                                           const Novem_RPX_RegEx_WorkA_xmit* transmitted,
                                           Novem_RPX_RegEx_WorkA_t* local);
void Novem_RPX_RegEx_WorkA_t_free(Novem_RPX_RegEx_WorkA_t* local);

int Novem_RPX_DataSample_to_xmit_rep(const DataSample* sample, DataSampleXmit* transmitted);
void Novem_RPX_DataSample_free_xmit_rep(DataSampleXmit* transmitted);

// ---- Conversion block, runtime and converter seams ------------------------------------------

// The stubs' conversion block: local representation and character tables.
struct Novem_RPX_Conversion {
  uint32_t localDrep;
  const uint8_t* ebcdicToAscii;  // 256 bytes
  const uint8_t* asciiToEbcdic;  // 256 bytes
};

// What the stubs need of the RPC runtime. Unset entries fall back to plain storage and
// to a local representation without character tables.
struct Novem_RPX_Runtime {
  void (*sar)(handle_t handle, uint32_t options, const rpc__if_spec_t* spec, uint32_t opnum,
              uint8_t* request, uint32_t request_length, uint8_t* reply_buffer,
              uint32_t reply_size, uint8_t** reply, uint32_t* reply_length, uint32_t* drep,
              uint8_t* must_free, status__t* status);
  uint8_t* (*allocPkt)(uint32_t length);
  void (*freePkt)(uint8_t* packet);
  void (*initData)(Novem_RPX_Conversion* block);
};
void Novem_RPX_SetRuntime(const Novem_RPX_Runtime* runtime);
const Novem_RPX_Conversion& Novem_RPX_ConversionBlock();

// The receiving conversions of thresholds and instructions belong to the manager
// routines; until they are installed, thresholds give no predicate and instructions are
// copied as they came.
struct Novem_RPX_Converters {
  void (*thresholdsFromXmit)(uint32_t drep, const Novem_RPX_ThresholdsXmit* xmit,
                             Novem_RPX_Thresholds* local);
  void (*thresholdsFree)(Novem_RPX_Thresholds* local);
  void (*instructionsFromXmit)(uint32_t drep, const Novem_RPX_InstructionsXmit* xmit,
                               char** local);
  void (*instructionsFree)(char** local);
};
void Novem_RPX_SetConverters(const Novem_RPX_Converters* converters);

// ---- Agent interface (served by every agent) --------------------------------------------------

struct Novem_AgentManagerEpv {
  void (*LaunchProbe)(handle_t handle, uint32_t word, ContextInfo* context, TargetTable* table,
                      char* nodeList, SituationSpec* spec, int16_t lastIndex, char* instructions,
                      Novem_RPX_Thresholds* thresholds, uint32_t* status);
  void (*HaltProbe)(handle_t handle, ContextInfo* context, uint32_t* status);
  void (*LaunchProbe_Ex)(handle_t handle, uint32_t word, ContextInfo* context,
                         TargetTable* table, char* nodeList, SituationSpec* spec,
                         int16_t lastIndex, char** instructions,
                         Novem_RPX_Thresholds* thresholds, uint32_t* status);
  uint32_t (*RequestList_Cmp)(handle_t handle, char* nodeName, int32_t lastIndex,
                              StoredRequest* entries);
};

// The interface's identity (version 131, 4 operations).
rpc__if_spec_t* Novem_AgentInterfaceSpec();
// The server stub vector, slot n for operation n.
rpc__server_epv_t Novem_AgentServerEpv();

// Records the agent interface in the process's registration table (nil object and
// type, annotation "Novem_Agent", no location-broker entry); the table's load makes it
// callable. Returns the registration id, 0 with the status on failure.
uint32_t Novem_RegisterAgentInterface(const Novem_AgentManagerEpv* managers, uint32_t* status);

// One server stub call: request stub data at request + the handle's data offset,
// request_length bytes from there; the reply goes into offered (room bytes from the data
// offset) or into a packet that the runtime frees (must_free 0xFF).
void Novem_AgentServerStub(uint32_t opnum, handle_t handle, uint8_t* request,
                           uint32_t request_length, uint8_t* offered, uint32_t room,
                           uint32_t drep, const void* manager_epv, uint8_t** reply,
                           uint32_t* reply_length, uint8_t* must_free, status__t* status);

// ---- Monitoring-server interface (called by every agent) --------------------------------------

rpc__if_spec_t* Novem_ServerInterfaceSpec();

uint32_t Novem_RPX_Register(handle_t handle, const char* originNode, const char* affinity,
                            uint32_t listenPort, uint32_t level, uint32_t capabilities);
void Novem_RPX_Stopped(handle_t handle, const ContextInfo* context, uint32_t stopStatus,
                       uint32_t* status);
void Novem_RPX_Sample(handle_t handle, const ContextInfo* context, const DataSample* sample,
                      uint32_t* status);
uint32_t Novem_RPX_RegisterSubnodes(handle_t handle, const char* originNode, int16_t listLength,
                                    const char* list, const char* affinity, const char* product,
                                    const char* version, const char* operation);
uint32_t Novem_RPX_ListRecords(handle_t handle, uint32_t* word, const ListRecord* record,
                               int16_t lastIndex, int16_t* count, ListRecord* results);
uint32_t Novem_RPX_Register_Ex(handle_t handle, const char* originNode, const char* affinity,
                               uint32_t listenPort, uint32_t level, uint32_t capabilities,
                               uint32_t persistCount, uint32_t* serverVersion,
                               uint32_t* serverBuild, uint32_t* autoStatus, uint32_t* heartbeat,
                               uint32_t* word, int16_t* size, int16_t* length, uint8_t* bytes);
uint32_t Novem_RPX_RequestList(handle_t handle, const char* nodeName, int32_t lastIndex,
                               StoredRequest* entries);
uint32_t Novem_RPX_RequestList_Ack(handle_t handle, const char* nodeName, int32_t lastIndex,
                                   StoredRequest* entries);
uint32_t Novem_RPX_Register_Ex_v1(handle_t handle, const char* originNode, const char* affinity,
                                  uint32_t listenPort, uint32_t level, uint32_t capabilities,
                                  uint32_t persistCount, uint32_t* serverVersion,
                                  uint32_t* serverBuild, uint32_t* autoStatus,
                                  uint32_t* heartbeat, uint32_t* word,
                                  Novem_RPX_RegEx_WorkA_t* work);

// The client entry vector, slot n the client stub of operation n.
struct Novem_ServerClientEpv_t {
  decltype(&Novem_RPX_Register) Register;
  decltype(&Novem_RPX_Stopped) Stopped;
  decltype(&Novem_RPX_Sample) Sample;
  decltype(&Novem_RPX_RegisterSubnodes) RegisterSubnodes;
  decltype(&Novem_RPX_ListRecords) ListRecords;
  decltype(&Novem_RPX_Register_Ex) Register_Ex;
  decltype(&Novem_RPX_RequestList) RequestList;
  decltype(&Novem_RPX_RequestList_Ack) RequestList_Ack;
  decltype(&Novem_RPX_Register_Ex_v1) Register_Ex_v1;
};
const Novem_ServerClientEpv_t* Novem_ServerClientEpv();

// The call layer the remote manager uses: each goes through the client entry vector.
namespace novem_call {
uint32_t Register(handle_t handle, const char* originNode, const char* affinity,
                  uint32_t listenPort, uint32_t level, uint32_t capabilities);
void Stopped(handle_t handle, const ContextInfo* context, uint32_t stopStatus, uint32_t* status);
void Sample(handle_t handle, const ContextInfo* context, const DataSample* sample,
            uint32_t* status);
uint32_t RegisterSubnodes(handle_t handle, const char* originNode, int16_t listLength,
                          const char* list, const char* affinity, const char* product,
                          const char* version, const char* operation);
uint32_t RequestList(handle_t handle, const char* nodeName, int32_t lastIndex,
                     StoredRequest* entries);
uint32_t RequestList_Ack(handle_t handle, const char* nodeName, int32_t lastIndex,
                         StoredRequest* entries);
uint32_t Register_Ex_v1(handle_t handle, const char* originNode, const char* affinity,
                        uint32_t listenPort, uint32_t level, uint32_t capabilities,
                        uint32_t persistCount, uint32_t* serverVersion, uint32_t* serverBuild,
                        uint32_t* autoStatus, uint32_t* heartbeat, uint32_t* word,
                        Novem_RPX_RegEx_WorkA_t* work);
}  // namespace novem_call
