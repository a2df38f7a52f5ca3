// Loading the SSL module and the view of the socket layer it is given.
//
// The module fills the anchor's SSL method table once; a socket becomes secure through
// socket option 6, which hands the plain socket to the table's alter slot, and the module
// then installs its own vector on the descriptor.

#include <cstring>

#include "event_dispatcher.h"
#include "qfn/bss1.h"
#include "qfn/csv1.h"
#include "socket_anchor.h"
#include "socket_descriptor.h"
#include "socket_trace.h"

QTRB_TRACE_UNIT();

namespace qtrb {

namespace {

thread_local const char* expected_peer = nullptr;

int socket_handle(const QTRB_asd_t* asd) { return asd->socket; }

bool connected(const QTRB_asd_t* asd) {
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  return asd->asdFlags & ASD_CONNECTING;
}

void set_vector(QTRB_asd_t* asd, const QTRB_svt_t* vector, void* state) {
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  asd->vector = vector;
  asd->secure = state;
}

void* secure_state(const QTRB_asd_t* asd) { return asd->secure; }

// As the dispatcher would report data still queued on the socket itself.
void post_readable(QTRB_asd_t* asd) {
  if (asd->events != nullptr) event_signalled(asd->events, NET_READ);
}

const char* peer_name() { return expected_peer; }

}  // namespace

bool secure_methods_present(const QTRB_anchor_t& a) { return a.ssl_methods.alter != nullptr; }

void load_secure_module(QTRB_anchor_t& a) {
  RAS1_FUNCTION("QTR");
  a.secure_host = QTRB_secure_host_t{sizeof(QTRB_secure_host_t),
                                     a.base_vector,
                                     QTRB_SocketReset,
                                     socket_handle,
                                     connected,
                                     set_vector,
                                     secure_state,
                                     post_readable,
                                     QTRB_SocketWait,
                                     peer_name};
  const char* name = BSS1_GetEnv("QTRB_SSLMODULE", "qtrbe");
  CSV1_Handle module = nullptr;
  if (CSV1_Load(&module, name) != 0) {
    QTRB_TRACE(0x80, "SSL interface module %s unavailable\n", name);
    return;
  }
  void* entry = nullptr;
  if (CSV1_Entry(module, "secure_methods", &entry) != 0) {
    CSV1_Unload(module);
    QTRB_TRACE(0x80, "SSL interface module %s is invalid\n", name);
    return;
  }
  QTRB_svt_t table{};
  int status = reinterpret_cast<QTRB_secure_methods_t>(entry)(&a.secure_host, &table);
  // A module that cannot work here (no certificate store, no library) leaves the table
  // empty: the transport then runs without "ssl" and "spipe".
  a.ssl_module = module;
  if (status == 0 && table.alter != nullptr) {
    a.ssl_methods = table;
  } else {
    QTRB_TRACE(0x80, "SSL interface module %s declined: %d\n", name, status);
  }
}

}  // namespace qtrb

extern "C" const char* QTRB_SecurePeerName(const char* name) {
  const char* previous = qtrb::expected_peer;
  qtrb::expected_peer = name;
  return previous;
}
