// The remote requester's joint with the request base: sql1init and sql1cpth hand the
// request base this library's start-up and termination routines with option 128 (the
// asynchronous notify server); the start-up runs the package table forwards (the request
// base's package, then the remote paths') and starts the notify server, the termination
// stops the server and runs the table backwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qlbcore/global_store.h"
#include "qlbcore/path.h"

extern "C" {

inline constexpr uint32_t SQL1_OPTION_NOTIFY_SERVER = 0x80;

int32_t sql1init(uint32_t options);
int32_t sql1cpth(const char* pathText, const SQL1_Credentials* logon, SQL1_HANDLE* path);

// The routines qlbsqini takes. The termination's status is traced; TerminateRequester
// below hands it back.
int32_t SQLR_InitRequester(SQL1_GlobalStore* store);
void SQLR_TermRequester(SQL1_GlobalStore* store);

}  // extern "C"

namespace qlbreq {

// A package of the requester: its routines (without arguments, a status) and its name.
struct RequesterPackage {
  int32_t (*initialise)();
  int32_t (*terminate)();
  const char* name;
};

// The requester's own table: the request base's package, then the remote paths'.
const RequesterPackage* RequesterPackages(size_t* count);

// The start-up and termination over a package table of the caller's (the requester's own
// through the two routines above). Statuses: 6 without a global store, 8 for an abend in
// a package routine, 609 when the notify server's thread cannot start, 1000 when the
// socket table cannot be allocated, else a package's own failure.
int32_t InitialiseRequester(SQL1_GlobalStore* store, const RequesterPackage* table, size_t count);
int32_t TerminateRequester(SQL1_GlobalStore* store, const RequesterPackage* table, size_t count);

}  // namespace qlbreq
