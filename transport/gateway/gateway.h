// Gateway documents and definitions: the heap they live in, the element
// tree the reader makes of a document, and the definition records built
// from it (gateway, port pools, zones, interfaces, binds, endpoints).
#pragma once

#include <cstdint>

#include "qfn/bss1.h"
#include "qfn/res1.h"
#include "qfn/xml1.h"
#include "qtr/qtrbg.h"

// The gateway namespace of document elements.
inline constexpr char kGatewayNamespace[] = "http://www.portrim.com/xml/QTR";

// ---- Heap: blocks of multiples of 4096 bytes, released all at once --------

struct QTRBG_block_t {
  QTRBG_block_t* next;
  uint8_t* free;
  uint32_t free_length;
  uint32_t reserved;
};

// Memory from the front (from_front) or the back of the newest block's free
// area, zeroed; none when no storage is left.
void* QTRBG_AllocHeap(QTRBG_block_t** heap, uint32_t size, bool from_front);
void QTRBG_ReleaseHeap(QTRBG_block_t* newest);

// ---- Document tree --------------------------------------------------------

enum QTRBG_kind_t : uint32_t {
  KIND_CONNECTION = 0,
  KIND_BIND = 1,
  KIND_INTERFACE = 2,
  KIND_ZONE = 3,
  KIND_PORTPOOL = 4,
  KIND_GATEWAY = 5,
  KIND_UNKNOWN = 6,
};

struct QTRBG_string_t {
  QTRBG_string_t* next;
  uint32_t length;
  char bytes[1];
};

struct QTRBG_attr_t {
  QTRBG_attr_t* next;
  const char* name;
  const char* value;
};

struct QTRBG_element_t {
  QTRBG_element_t* sibling;
  QTRBG_element_t* parent;
  QTRBG_element_t* children;
  QTRBG_element_t* next;
  const char* name;
  QTRBG_attr_t* attributes;
  char* text;
  uint32_t text_length;
  uint32_t depth;
  uint32_t child_count;
  uint32_t attribute_count;
  uint32_t kind;
  uint32_t saved_mask;
  uint32_t line;
  uint32_t column;
  bool text_allowed;
};

struct QTRBG_document_t {
  XML1_Parser parser;
  QTRBG_string_t* pool[127];
  QTRBG_block_t* heap;
  QTRBG_element_t* root;
  QTRBG_element_t* open;
  QTRBG_element_t* last;
  char* characters;
  uint32_t characters_length;
  uint32_t characters_capacity;
  const char* file;
  uint32_t allowed;
  BSS1_Format* target;
  uint32_t gateway_depth;
  uint32_t errors;
};

QTR1_stc_t QTRBG_ConfigParser(const char* file, QTRBG_document_t** out, BSS1_Format* target);

// ---- Gateway definition ---------------------------------------------------

struct QTRBG_pdb_t;
struct QTRBG_zdb_t;
struct QTRBG_idb_t;
struct QTRBG_bdb_t;
struct QTRBG_edb_t;
struct QTRB_ipfb_t;

struct QTRBG_gdb_t {
  BSS1_Lock lock;
  QTRBG_gdb_t* next;
  QTRBG_block_t* heap;
  const char* name;
  QTRBG_pdb_t* pools;
  QTRBG_zdb_t* zones;
  void* queue;
  QTRBG_edb_t* fixed;
  uint32_t threads;
  uint32_t flags;
};

struct QTRBG_pdb_t {
  QTRBG_pdb_t* next;
  const char* name;
  uint16_t cursor;
  uint16_t count;
  uint16_t ports[1];
};

struct QTRBG_slot_t {
  uint32_t cit;
  uint32_t link;
  uint32_t downstream;
  uint32_t upstream;
};

struct QTRBG_zdb_t {
  BSS1_Lock lock;
  QTRBG_zdb_t* next;
  const char* name;
  QTRBG_gdb_t* gateway;
  QTRBG_idb_t* interfaces;
  void* free_associations;
  uint32_t connection_monitor;
  uint32_t traffic_monitor;
  void* buffer_pool;
  uint32_t bufsize, minbufs, maxbufs, maxconn;
  uint32_t active;
  uint32_t free_head;
  QTRBG_slot_t slots[1];
};

// Interface flags.
inline constexpr uint32_t IDB_RELAY = 0x01;
inline constexpr uint32_t IDB_CONNECTING = 0x02;
inline constexpr uint32_t IDB_DOWNSTREAM = 0x04;
inline constexpr uint32_t IDB_UPSTREAM = 0x08;
inline constexpr uint32_t IDB_LOCAL = 0x10;

struct QTRBG_idb_t {
  QTRBG_idb_t* next;
  QTRBG_idb_t* downstream;
  QTRBG_idb_t* upstream;
  QTRBG_zdb_t* zone;
  const char* name;
  QTRBG_bdb_t* binds;
  const struct QTRBG_operations_t* operations;  // the relay or the proxy operations
  uint32_t flags;
  uint32_t association;         // resource handle of the relay connection, 0 when none
};

// Bind flags.
inline constexpr uint32_t BDB_SSL = 1;
inline constexpr uint32_t BDB_PIPE = 2;

struct QTRBG_bdb_t {
  QTRBG_bdb_t* next;
  QTRB_ipfb_t* family;
  QTRBG_idb_t* interface;
  QTRBG_pdb_t* pool;
  QTRBG_edb_t* locals;
  QTRBG_edb_t* remotes;
  uint32_t service_length;
  const char* service;
  uint32_t flags;
};

struct QTRBG_edb_t {
  QTRBG_edb_t* next;
  QTRBG_edb_t* chain;
  QTRBG_bdb_t* bind;
  uint32_t port;
  uint8_t address[28];
};

QTR1_stc_t QTRBG_CreateGateway(QTRBG_document_t* document, QTRBG_gdb_t** out);
// Whether a gateway of this name is open in the process.
bool QTRBG_GatewayOpen(const char* name);

// ---- Runtime: associations and the operations of interfaces ----------------

struct QTR1_buffer_s;
struct QTRB_asd_t;

// Association flags.
inline constexpr uint32_t ACB_TRANSMIT_PENDING = 1;
inline constexpr uint32_t ACB_WRITABLE = 4;

// One connection of a zone: accepted, or made to a peer gateway or a service.
struct QTRBG_acb_t {
  QTRBG_acb_t* link;
  BSS1_Lock* lock;
  QTRBG_zdb_t* zone;
  QTRBG_edb_t* endpoint;
  QTRB_asd_t* socket;
  QTR1_buffer_s* out_head;
  QTR1_buffer_s* out_tail;
  QTR1_buffer_s* in_head;
  QTR1_buffer_s* in_tail;
  uint8_t* record;
  uint32_t correlator;
  uint32_t handle;
  uint32_t rx_len;
  uint32_t rx_need;
  uint32_t position;
  uint32_t capacity;
  uint32_t flags;
  char peer[64];
};

using QTRBG_connect_t = QTR1_stc_t (*)(QTRBG_bdb_t* bind, QTRBG_acb_t* association);
using QTRBG_read_t = void (*)(QTRBG_acb_t* association, QTR1_buffer_s* buffer);
using QTRBG_writable_t = void (*)(QTRBG_acb_t* association);
using QTRBG_disconnect_t = void (*)(QTRBG_acb_t* association);

struct QTRBG_operations_t {
  QTRBG_connect_t connect;
  QTRBG_read_t read;
  QTRBG_writable_t writable;
  QTRBG_disconnect_t disconnect;
};

const QTRBG_operations_t* QTRBG_RelayOperations();
const QTRBG_operations_t* QTRBG_ProxyOperations();

RES1_Class QTRBG_AssociationClass();
QTR1_stc_t QTRBG_OpenGateway(QTRBG_gdb_t* gateway);
QTR1_stc_t QTRBG_Connect(uint32_t* handle, QTRBG_bdb_t* bind, QTRBG_edb_t* remote, uint32_t correlator, bool quiet);
QTR1_stc_t QTRBG_SendBuffer(QTRBG_gdb_t* gateway, QTRBG_acb_t* association, QTR1_buffer_s* buffer);
// Asks the gateway's service queue to open (again) a connecting interface.
void QTRBG_PostOpen(QTRBG_idb_t* interface);
QTR1_stc_t QTRBG_AttachTraffic(QTRBG_acb_t* association);

// Relay records.
QTR1_stc_t QTRBG_RelayTransmit(uint32_t handle, uint32_t cit, uint8_t type, const void* data, uint32_t length);
QTR1_stc_t QTRBG_ProxyTransmit(uint32_t handle, const void* data, uint32_t length);
