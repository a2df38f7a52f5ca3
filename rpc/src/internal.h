// Private interface of the RPC runtime: process blocks, settings, the routines
// the engines share. Nothing here is for users of the library; tests include
// it to reach the pieces directly.
#pragma once

#include <atomic>
#include <cstdint>

#include "qfn/qfn.h"
#include "qrp/qrp.h"
#include "qth/pthread.h"
#include "qtr/qtr.h"

namespace qrp {

// ---- Runtime base ------------------------------------------------------------------------

// Settings of one protocol sequence, kept by the transport's configuration
// registry (13 words).
// The location broker's well-known port, the default of the datagram and pipe families.
inline constexpr uint32_t kWellKnownPort = 1918;
// The well-known port of the endpoint mapper family (0x0B) and of the SNA families.
inline constexpr uint32_t kEndpointMapperPort = 135;
inline constexpr uint32_t kSnaPort = 3660;

struct TIB {
  uint32_t port, mtu, flags, blast, shortcontact, contact, reply, request, frag, ping, work, limit;
  uint32_t registry;
};
inline constexpr uint32_t kTibReliable = 0x1;

struct ProtocolRecord {
  uint32_t first_interface;
  uint32_t interface_count;
  uint16_t protseq;
};

struct InterfaceRecord {
  uint32_t protocol;
  uint32_t primary;
  uint32_t address_length;
  uint8_t address[104];
};

struct BuildInfo {
  const char* texts[18];  // the 18th is the driver label
  const char* options[7];
};

// The runtime defaults block.
struct Defaults {
  uint32_t config_handle;
  uint32_t interface_count;
  uint32_t protocol_count;
  uint32_t weight[128];
  uint32_t protocol_index[128];
  ProtocolRecord* protocols;
  InterfaceRecord* interfaces;
  const BuildInfo* build;
  char* partition;  // 32 bytes, or null
  // SettingsOf's answers by protocol code, once the transport gave one: a transport's
  // settings block lives as long as the process, so a datagram need not look it up.
  std::atomic<const TIB*> settings[128];
};

struct PacketSettings {
  uint32_t stack_size;
  uint32_t alarm_interval;
};

// The packet-layer process block.
struct PacketPAB {
  Defaults** defaults;
  PacketSettings* settings;
  qth::pthread_mutex_t client_mutex;
  qth::pthread_mutex_t server_mutex;
  uuid__t process_uuid;
  QTR1_pool_t* pool;
};

Defaults* DefaultsBlock();
PacketPAB* PacketBlock();
const TIB* SettingsOf(uint16_t protseq);  // null when the transport has none

// Pieces of the start-up, open for tests.
typedef QTR1_stc_t (*QueryProtseqFn)(uint16_t code, QTR1_queryprotseq_t* record);
void BuildInterfaceTables(Defaults* d, uint32_t protocols, uint32_t interfaces,
                          const uint16_t* codes, uint32_t code_count, QueryProtseqFn query);
void ApplyPortMap(const char* text, uint16_t protseq, uint32_t* port);
char* ReadPartition(const char* text);  // 32-byte area or null
// The timers of the datagram families' transport information blocks (QRP_DATAGRAM_*),
// read once per process.
struct DatagramTimers {
  uint32_t request, ping, frag, work;
};
DatagramTimers ReadDatagramTimers();
void ConfigureTIB(uint16_t protseq, uint32_t registry, void* block);
PacketSettings ReadPacketSettings();

QTR1_stc_t KeywordMTU(uint16_t, void*, const QTR1_keyvalue_t*, void*);
QTR1_stc_t KeywordPORT(uint16_t, void*, const QTR1_keyvalue_t*, void*);
QTR1_stc_t KeywordPING(uint16_t, void*, const QTR1_keyvalue_t*, void*);
QTR1_stc_t KeywordFRAG(uint16_t, void*, const QTR1_keyvalue_t*, void*);
QTR1_stc_t KeywordWORK(uint16_t, void*, const QTR1_keyvalue_t*, void*);
QTR1_stc_t KeywordBLAST(uint16_t, void*, const QTR1_keyvalue_t*, void*);
QTR1_stc_t KeywordREPLY(uint16_t, void*, const QTR1_keyvalue_t*, void*);
QTR1_stc_t KeywordLIMIT(uint16_t, void*, const QTR1_keyvalue_t*, void*);
QTR1_stc_t KeywordCONTACT(uint16_t, void*, const QTR1_keyvalue_t*, void*);
QTR1_stc_t KeywordREQUEST(uint16_t, void*, const QTR1_keyvalue_t*, void*);
QTR1_stc_t KeywordRELIABLE(uint16_t, void*, const QTR1_keyvalue_t*, void*);
QTR1_stc_t KeywordSHORT(uint16_t, void*, const QTR1_keyvalue_t*, void*);

int ExecQrpstat(const char* arguments, BSS1_Format* output, const CRF1_Record* record);

// The clock of the runtime (seconds); tests may replace it.
uint32_t Now();
void SetClock(uint32_t (*clock)());

// The largest request or reply body the runtime reassembles (QRP_MAXBODY).
uint32_t MaxBody();

// ---- Statistics ----------------------------------------------------------------------------

struct Statistics {
  std::atomic<uint32_t> calls_in, packets_in, packets_out, calls_out, frags_resent, dup_frags;
  std::atomic<uint32_t> sent_by_type[11];
  std::atomic<uint32_t> received_by_type[11];
};
Statistics& Stats();

// ---- Packets ---------------------------------------------------------------------------

void ConvertHeader(uint8_t* packet);
// The numeric host text of an address without its family prefix and marks
// ("127.0.0.1", "::1"), and its port; "n/a" and 0 when it has none.
void NumericHost(const uint8_t* address, uint32_t length, char* text, uint32_t size,
                 uint32_t* port);
// True when the peer's address is a loopback address.
bool IsLoopback(const uint8_t* address, uint32_t length);

// ---- Fragments ---------------------------------------------------------------------------

struct FragList {
  QTR1_buffer_t* head;  // highest fragment number
  QTR1_buffer_t* tail;  // lowest
  uint32_t body_length;
  int16_t contiguous;
  int16_t last;
};

struct FackControl {
  uint16_t blast;
  uint16_t history;
  uint16_t bad;
};

// ---- UUID names ----------------------------------------------------------------------------

struct SymTable;
// The names file, under the install directory.
inline constexpr char kUuidNamesFile[] = "data/qrpnames.txt";
inline constexpr uint32_t kUuidNamesMax = 4096;  // entries read at most
inline constexpr uint32_t kUuidNameLength = 255;  // longest name
// Reads lines "<UUID text> <name>" ("#" starts a comment) into the two
// tables; a malformed, overlong or repeated line is skipped. Returns the
// entries added; a missing file adds none.
uint32_t LoadUuidNames(const char* path, SymTable* to_name, SymTable* from_name);

// ---- Server side ------------------------------------------------------------------------------

struct ServerPAB;
struct Activity;
ServerPAB* ServerBlock();
uint32_t ServerBootTime();
// True while the server's listen is being ended: waits made for it end.
bool ServerStopping();
uint8_t AgeActivities(uint32_t now, uint32_t limit);
const char* StateName(uint32_t state);
// The state of the activity that a server call handle names.
uint32_t ActivityState(const Activity* activity);

}  // namespace qrp

extern "C" {

qrp::Defaults** QRP0_Defaults(void);
status__t QRP0_Code(RAS1_EPB* block, int line, status__t status);
status__t QRP0_StatusQTR(RAS1_EPB* block, int line, QTR1_stc_t status);
[[noreturn]] void QRP0_Abort(RAS1_EPB* block, int line, const char* text);

// Packets.
status__t QRPR0_InboundPacket(QTR1_ccb_t* circuit, uint8_t* packet, uint32_t length,
                              uint32_t* flag);
const char* QRPR0_PacketName(uint32_t type);
void QRPR0_GetPacketStatus(const uint8_t* packet, status__t* status);
void QRPR0_SetPacketStatus(uint8_t* packet, status__t status);
QTR1_stc_t QRPR0_Send(QTR1_ccb_t* circuit, uint8_t* packet, void* auth);
// Packets without authentication laid out `stride` bytes apart, each as QRPR0_Send would
// send it, in one step of the transport: every one goes, or none (any status but 0; the
// caller then sends them one by one). All but the last fill their stride.
QTR1_stc_t QRPR0_SendBurst(QTR1_ccb_t* circuit, uint8_t* packets, uint32_t count, uint32_t stride);
void QRPR0_DumpPacketHdr(RAS1_EPB* block, int line, const uint8_t* packet,
                         const QTR1_ccb_t* circuit, const char* heading, ...);

// Fragments.
uint8_t QRPR0_FillFrag(const uint8_t* source, uint32_t total, uint32_t index, uint32_t size,
                       uint8_t* destination);
QTR1_buffer_t* QRPR0_AllocLinkedPacket(const uint8_t* source, uint32_t body_length);
void QRPR0_InsertFrag(qrp::FragList* list, QTR1_buffer_t* packet, uint8_t* complete,
                      uint8_t* duplicate);
void QRPR0_ReassembleFragList(qrp::FragList* list, uint8_t* destination);
void QRPR0_FreeFragList(qrp::FragList* list);
uint8_t QRPR0_ProcessFACK(qrp::FackControl* control, uint16_t acknowledged, uint16_t next);

// Activities.
uuid__t* QRPR0_GetActivity(void);
const char* QRPR0_UUID2String(const uuid__t* uuid);
const char* QRPR0_ActSeqString(const uint8_t* packet);

// Tasks and locks.
qth::pthread_t QRPT0_TaskCreate(void (*function)(void*), void* argument, uint32_t size,
                                uint32_t stack, uint32_t o1, uint32_t o2, void* reserved,
                                status__t* status);
qth::pthread_t QRPR0_CreateTask(void (*function)(void*), const char* name, void* argument);
uint8_t QRPT0_TaskEqual(qth::pthread_t a, qth::pthread_t b);
qth::pthread_t QRPT0_TaskHandle(void);
void QRPT0_TaskSignal(void);
void QRPT0_MutexInit(qth::pthread_mutex_t* mutex);
int QRPT0_MutexLock(qth::pthread_mutex_t* mutex);
void QRPT0_MutexUnlock(qth::pthread_mutex_t* mutex);
void QRPR0_Lock(int number, const char* file, int line);
void QRPR0_Unlock(int number);
uint8_t QRPR0_TerminationFault(status__t status);
qth::pthread_t QRPT0_InitialThread(void);

// Messages and command lines.
void QRPM1_WriteMessage(int number, ...);
void QRPR0_StatusPrint(const char* file, int line, status__t status);
// Splits a command line in place; words are bounded by the area and vector of
// the calling thread. The vector ends with a null entry.
void QRPM0_ArgsGet(char* line, int* count, char*** words);
uint8_t QRPM0_MatchCommand(const char* keyword, const char* token, uint32_t minimum);

// UUID names.
uint8_t QRPU0_FromName(const char* name, uuid__t* uuid, status__t* status);
uint32_t QRPU0_ToName(const uuid__t* uuid, char* text, uint32_t capacity);
void QRPU0_SetClock(void (*clock)(BSS1_Time*));

// Family names.
void QRPK_NormalizeFamilyName(char* text, uint32_t* length);

// Data representation.
void QRPR_ConvertFloat(uint32_t sender, uint32_t local, const uint8_t* source,
                       uint8_t* destination, uint8_t long_float);

// Client engine and server hooks.
status__t QRPS0_Dispatch(QTR1_ccb_t* circuit, const uint8_t* packet, void* auth,
                         status__t* status);
status__t QRPS_DispatchRequest(QTR1_ccb_t* circuit, QTR1_buffer_t* buffer, void* auth,
                               uint8_t inline_flag, status__t* status);
handle_t QRPS0_ToClientHandle(handle_t handle, uuid__t* activity, uint32_t* sequence,
                              status__t* status);
void QRPS0_SetProxySeq(handle_t handle, uint32_t sequence);
void QRPS0_GetCallersAddr(handle_t handle, uint8_t* address, uint32_t* length);
void QRPS0_SendRejection(RAS1_EPB* block, int line, QTR1_ccb_t* circuit, status__t status,
                         const uint8_t* request);
void QRPS0_RegisterRRPC(void);
void QRPC0_InqObject(handle_t handle, uuid__t* object, status__t* status);
void QRPS0_InqObject(handle_t handle, uuid__t* object, status__t* status);

}  // extern "C"
