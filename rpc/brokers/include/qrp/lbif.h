// The two broker interfaces: QRPIG5 (global broker, 8 operations) and QRPIL5
// (local broker, 7 operations), their client operations, stub tables and the
// manager tables their server stubs call.
//
// A client operation reports the broker's outcome through its status
// argument; a failure of the call itself (no answer, a fault, a malformed or
// out-of-bound reply) is raised as a fault (run it inside PFM1_Run).
#pragma once

#include <cstdint>

#include "qrp/lb.h"
#include "qrp/qrp.h"

// What a broker answers to a query.
struct lb__query_t {
  char driver[128];  // the runtime's driver text, zero-filled
  uint32_t code;     // 0xC112
};

inline constexpr uint32_t LB_QUERY_CODE = 0xC112;
// The slots of the local broker's lookup reply.
inline constexpr uint32_t LB_LOCAL_SLOTS = 6;

// Manager routines. The handle is the server call handle, or null when the
// routine is called directly inside the broker's own process.
typedef void (*lb__mgr_update_t)(handle_t h, lb__entry_t* entry, status__t* status);
typedef void (*lb__mgr_lookup_t)(handle_t h, const uuid__t* object, const uuid__t* type,
                                 const uuid__t* interface, const char* annotation, uint32_t* handle,
                                 uint32_t maximum, uint32_t* number, lb__entry_t* results,
                                 status__t* status);
typedef void (*lb__mgr_query_t)(handle_t h, const lb__pid_t* partition, uint32_t* word,
                                lb__query_t* record, status__t* status);
typedef void (*lb__mgr_update_p_t)(handle_t h, const lb__pid_t* partition, lb__entry_t* entry,
                                   status__t* status);
typedef void (*lb__mgr_lookup_p_t)(handle_t h, const lb__pid_t* partition, const uuid__t* object,
                                   const uuid__t* type, const uuid__t* interface,
                                   const char* annotation, uint32_t* handle, uint32_t maximum,
                                   uint32_t* number, lb__entry_t* results, status__t* status);

struct QRPIG5__mgr_epv_t {
  lb__mgr_update_t insert;
  lb__mgr_update_t del;
  lb__mgr_lookup_t lookup;
  void (*find_server)(handle_t h);
  lb__mgr_query_t query;
  lb__mgr_update_p_t insert_partition;
  lb__mgr_update_p_t delete_partition;
  lb__mgr_lookup_p_t lookup_partition;
};

struct QRPIL5__mgr_epv_t {
  lb__mgr_update_t insert;
  lb__mgr_update_t del;
  lb__mgr_lookup_t lookup;
  lb__mgr_query_t query;
  lb__mgr_update_p_t insert_partition;
  lb__mgr_update_p_t delete_partition;
  lb__mgr_lookup_p_t lookup_partition;
};

// Client operations, as tables in operation order.
typedef void (*lb__cl_update_t)(handle_t h, const lb__entry_t* entry, status__t* status);
typedef void (*lb__cl_lookup_t)(handle_t h, const uuid__t* object, const uuid__t* type,
                                const uuid__t* interface, const char* annotation, uint32_t* handle,
                                uint32_t maximum, uint32_t* number, lb__entry_t* results,
                                status__t* status);
typedef void (*lb__cl_query_t)(handle_t h, const lb__pid_t* partition, uint32_t* word,
                               lb__query_t* record, status__t* status);
typedef void (*lb__cl_update_p_t)(handle_t h, const lb__pid_t* partition, const lb__entry_t* entry,
                                  status__t* status);
typedef void (*lb__cl_lookup_p_t)(handle_t h, const lb__pid_t* partition, const uuid__t* object,
                                  const uuid__t* type, const uuid__t* interface,
                                  const char* annotation, uint32_t* handle, uint32_t maximum,
                                  uint32_t* number, lb__entry_t* results, status__t* status);

struct QRPIG5__client_epv_t {
  lb__cl_update_t insert;
  lb__cl_update_t del;
  lb__cl_lookup_t lookup;
  void (*find_server)(handle_t h);
  lb__cl_query_t query;
  lb__cl_update_p_t insert_partition;
  lb__cl_update_p_t delete_partition;
  lb__cl_lookup_p_t lookup_partition;
};

struct QRPIL5__client_epv_t {
  lb__cl_update_t insert;
  lb__cl_update_t del;
  lb__cl_lookup_t lookup;
  lb__cl_query_t query;
  lb__cl_update_p_t insert_partition;
  lb__cl_update_p_t delete_partition;
  lb__cl_lookup_p_t lookup_partition;
};

extern "C" {

extern const rpc__if_spec_t QRPIG5__if_spec;
extern const rpc__if_spec_t QRPIL5__if_spec;

void QRPIG5__insert(handle_t h, const lb__entry_t* entry, status__t* status);
void QRPIG5__delete(handle_t h, const lb__entry_t* entry, status__t* status);
void QRPIG5__lookup(handle_t h, const uuid__t* object, const uuid__t* type,
                    const uuid__t* interface, const char* annotation, uint32_t* handle,
                    uint32_t maximum, uint32_t* number, lb__entry_t* results, status__t* status);
void QRPIG5__find_server(handle_t h);
void QRPIG5__query(handle_t h, const lb__pid_t* partition, uint32_t* word, lb__query_t* record,
                   status__t* status);
void QRPIG5__insert_partition(handle_t h, const lb__pid_t* partition, const lb__entry_t* entry,
                              status__t* status);
void QRPIG5__delete_partition(handle_t h, const lb__pid_t* partition, const lb__entry_t* entry,
                              status__t* status);
void QRPIG5__lookup_partition(handle_t h, const lb__pid_t* partition, const uuid__t* object,
                              const uuid__t* type, const uuid__t* interface, const char* annotation,
                              uint32_t* handle, uint32_t maximum, uint32_t* number,
                              lb__entry_t* results, status__t* status);

void QRPIL5__insert(handle_t h, const lb__entry_t* entry, status__t* status);
void QRPIL5__delete(handle_t h, const lb__entry_t* entry, status__t* status);
void QRPIL5__lookup(handle_t h, const uuid__t* object, const uuid__t* type,
                    const uuid__t* interface, const char* annotation, uint32_t* handle,
                    uint32_t maximum, uint32_t* number, lb__entry_t* results, status__t* status);
void QRPIL5__query(handle_t h, const lb__pid_t* partition, uint32_t* word, lb__query_t* record,
                   status__t* status);
void QRPIL5__insert_partition(handle_t h, const lb__pid_t* partition, const lb__entry_t* entry,
                              status__t* status);
void QRPIL5__delete_partition(handle_t h, const lb__pid_t* partition, const lb__entry_t* entry,
                              status__t* status);
void QRPIL5__lookup_partition(handle_t h, const lb__pid_t* partition, const uuid__t* object,
                              const uuid__t* type, const uuid__t* interface, const char* annotation,
                              uint32_t* handle, uint32_t maximum, uint32_t* number,
                              lb__entry_t* results, status__t* status);

const QRPIG5__client_epv_t* QRPIG5__inq_client_epv(void);
const QRPIL5__client_epv_t* QRPIL5__inq_client_epv(void);
rpc__server_epv_t QRPIG5__inq_server_epv(void);
rpc__server_epv_t QRPIL5__inq_server_epv(void);

}  // extern "C"
