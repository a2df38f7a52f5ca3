// The socket layer's process-wide state: locks, settings, the two IP family
// blocks with their interfaces, and the free lists of recycled objects.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "qfn/bss1.h"
#include "qtr/qtrb.h"
#include "qtr/qtrb_secure.h"

struct QTRB_mcb_t;
struct QTR0_sqa_s;
namespace qtrb {
struct EventBlock;
}

// Interface record flags.
inline constexpr uint32_t IF_SOURCE_SYSTEM = 0x01;
inline constexpr uint32_t IF_SOURCE_HOSTNAME = 0x02;
inline constexpr uint32_t IF_SOURCE_LIST = 0x04;
inline constexpr uint32_t IF_BYPASS = 0x08;
inline constexpr uint32_t IF_LOOPBACK = 0x10;
inline constexpr uint32_t IF_DEFAULT = 0x20;
inline constexpr uint32_t IF_LOCAL = 0x40;
inline constexpr uint32_t IF_CLASS = IF_LOOPBACK | IF_LOCAL;

struct QTRB_interface_t {
  unsigned char address[28];
  uint32_t alias;  // 0 for a primary record
  uint32_t flags;
  std::string source;  // "hostname:0", "list(name):1", "winsock:3", "loopback"
};

// Family block flags.
inline constexpr uint16_t FB_NO_REUSEADDR = 0x1;
inline constexpr uint16_t FB_ONLY_FIRST = 0x2;

struct QTRB_ipfb_t {
  uint16_t native_family;  // AF_INET or AF_INET6
  uint16_t family_id;      // 2 or 4
  uint32_t native_length;  // 16 or 28
  uint32_t interface_count;
  uint32_t routable_count;
  uint32_t selection;
  uint32_t exclusion;
  bool has_host_name;
  std::string host_name;
  uint32_t port_offset;
  std::list<QTRB_interface_t> interfaces;  // primaries in offer order, aliases behind them
  QTRB_interface_t* default_interface;
  const char* label;
  const QTR1_avt_s* vector;
  void* context;
  uint16_t flags;
};

// Anchor flags.
inline constexpr uint32_t ANCHOR_WAIT_QUEUE = 0x2;
inline constexpr uint32_t ANCHOR_REUSEADDR = 0x8;

// A stripe lock on a cache line of its own: the threads of sockets on different stripes
// (a client and its server) would otherwise pass one line between their CPUs at every hold.
struct alignas(64) QTRB_stripe_t {
  qfn::Lock lock;
};

struct QTRB_anchor_t {
  std::mutex lock;
  QTRB_stripe_t stripes[16];
  QTRB_ipfb_t ipv4;
  QTRB_ipfb_t ipv6;
  QTRB_ipfb_t* first_opened = nullptr;
  QTRB_mcb_t* free_monitors = nullptr;
  const QTRB_svt_t* base_vector = nullptr;
  QTRB_svt_t ssl_methods{};          // filled by the SSL module; empty without one
  QTRB_secure_host_t secure_host{};  // what the SSL module sees of this anchor
  void* ssl_module = nullptr;        // the module's handle: loaded for the life of the process
  QTR0_sqa_s* wait_queue = nullptr;
  qtrb::EventBlock* free_events = nullptr;
  uint16_t next_stripe = 0;
  uint32_t wait_limit = 180;
  uint32_t flags = 0;
};

namespace qtrb {

// The anchor with its locks and settings; safe to call from any thread.
QTRB_anchor_t& anchor();
// The anchor after interface discovery of both families has run.
QTRB_anchor_t& discovered_anchor();
// Whether an SSL module filled the method table: "ssl" and "spipe" exist.
bool secure_methods_present(const QTRB_anchor_t& a);
// Loads the SSL module that QTRB_SSLMODULE names and lets it fill the method table.
void load_secure_module(QTRB_anchor_t& a);
// The next stripe lock, handed out cyclically.
qfn::Lock* next_stripe();

}  // namespace qtrb

void QTRB_ProcessConstructor(QTRB_anchor_t** out);
QTR1_stc_t QTRB_OpenIP(QTRB_ipfb_t* family, uint32_t maximum, QTR1_ad_t** cursor);
