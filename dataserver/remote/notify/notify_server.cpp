// The notify server's life: the socket table (from the host's sockets, or from a socket of
// each family the runtime offers), the registration of the interfaces, the posted start
// status and, with a listener of its own, the listening itself until it is stopped.
#include <chrono>
#include <cstring>

#include "notify_service.h"
#include "qfn/ras1.h"
#include "qlbcore/global_store.h"
#include "qrp/status.h"
#include "socket_table.h"

namespace qlbreq::notify {

namespace {

RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

// A remote shutdown of the server's own listener is honoured from this host only.
uint8_t LoopbackCallerOnly(handle_t h, status__t* status) {
  uint8_t caller[kSocketAddressSize];
  uint32_t length = sizeof caller;
  *status = 0;
  rpc__inq_binding(h, caller, &length, status);
  if (*status != 0 || length == 0) return 0;
  char name[kSocketNameSize + 1] = {};
  uint32_t nameLength = kSocketNameSize;
  uint32_t port = 0;
  socket__to_numeric_name(caller, length, name, &nameLength, &port, status);
  if (*status != 0) return 0;
  const char* colon = std::strchr(name, ':');
  const char* host = colon != nullptr ? colon + 1 : name;
  if (*host == '#') ++host;
  const bool loopback = std::strncmp(host, "127.", 4) == 0 || std::strcmp(host, "::1") == 0 ||
                        std::strcmp(host, "(::1)") == 0 || std::strcmp(host, "[::1]") == 0;
  if (!loopback)
    RAS1_Printf(&trace, __LINE__, "Remote shutdown refused: caller %s is not this host", name);
  return loopback ? 0xFF : 0;
}

void Post(SQL1_NotifyBlock* block, int32_t status) {
  std::lock_guard<std::mutex> hold(block->mutex);
  block->status = status;
  block->postedStatus = status;
  block->posted = 1;
  block->condition.notify_all();
}

// Step one: the sockets the host listens on.
int32_t TableFromAnchor(const unsigned char* anchor, SQL1_ServerData* data,
                        SQL1_NotifyBlock* block) {
  const uint32_t count = AnchorCount(anchor);
  if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
    RAS1_Printf(&trace, __LINE__, "# Available Sockets = %d", static_cast<int>(count));
  if (data->sockets == nullptr) {
    if (!AllocateTable(&trace, "SQL1_Server ", data, count)) {
      block->entryCount = 0;
      return 0;  // the interfaces are still registered; the table stays absent
    }
    block->entryCount = count;
  }
  CopyAnchorSockets(anchor, data, block->entryCount, NameForm::kWhole);
  return 0;
}

// Step two: a socket of each family the runtime offers.
int32_t TableFromFamilies(SQL1_ServerData* data, SQL1_NotifyBlock* block) {
  uint16_t families[kMaxSockets] = {};
  uint32_t count = kMaxSockets;
  status__t status = 0;
  socket__valid_families(&count, families, &status);
  if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
    RAS1_Printf(&trace, __LINE__, "# Available Sockets = %d", static_cast<int>(count));
  if (status != 0) return static_cast<int32_t>(status);
  if (data->sockets == nullptr) {
    if (!AllocateTable(&trace, "", data, count)) {
      block->entryCount = 0;
      return SQL1_NOTIFY_NO_SOCKETS;
    }
    block->entryCount = count;
  }
  uint32_t used = 0;
  for (uint32_t i = 0; i < count && used < block->entryCount; ++i) {
    uint8_t address[kSocketAddressSize] = {};
    uint32_t length = sizeof address;
    status = 0;
    rpc__use_family(families[i], address, &length, &status);
    if (status != 0) continue;  // its entry is left to the next family
    char name[kSocketNameSize + 1] = {};
    uint32_t nameLength = kSocketNameSize;
    uint32_t port = 0;
    socket__to_numeric_name(address, length, name, &nameLength, &port, &status);
    if (status != 0) {
      data->socketCount = static_cast<uint16_t>(used);
      return static_cast<int32_t>(status);
    }
    SocketFields fields;
    fields.family = families[i];
    fields.address = address;
    fields.addressLength = length;
    fields.name = name;
    fields.port = port;
    WriteEntry(data->sockets[used], fields, nameLength);
    if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__, "notify thread socket[%d] = %s[%04d]", static_cast<int>(used),
                  name, static_cast<int>(port));
    ++used;
  }
  data->socketCount = static_cast<uint16_t>(used);
  return used == 0 ? SQL1_NOTIFY_NO_SOCKETS : 0;
}

// Marks the server's end in its block, however SQL1_Server returns.
class EndMark {
 public:
  explicit EndMark(SQL1_NotifyBlock* block) : block_(block) {}
  ~EndMark() {
    std::lock_guard<std::mutex> hold(block_->mutex);
    block_->ended = true;
    block_->ownListener = false;
    block_->condition.notify_all();
  }
  EndMark(const EndMark&) = delete;
  EndMark& operator=(const EndMark&) = delete;

 private:
  SQL1_NotifyBlock* block_;
};

// How long a stop waits for the listener to end; the stop is asked again meanwhile, for a
// listener that had posted but not yet begun to listen.
constexpr auto kStopDeadline = std::chrono::seconds(5);
constexpr auto kStopRetry = std::chrono::milliseconds(100);

}  // namespace

}  // namespace qlbreq::notify

extern "C" {

int32_t SQL1_Server(SQL1_NotifyBlock* block) {
  using namespace qlbreq::notify;
  qfn::TraceFlow flow(&trace, __LINE__);
  EndMark endMark(block);
  SQL1_GlobalStore* store = qlbcore::GlobalStore();
  SQL1_ServerData* data = store != nullptr ? store->serverData : nullptr;
  const unsigned char* anchor = SocketsAnchor();
  int32_t status = 0;
  if (data == nullptr)
    status = SQL1_NOTIFY_NO_SOCKETS;
  else if (anchor != nullptr)
    status = TableFromAnchor(anchor, data, block);
  else
    status = TableFromFamilies(data, block);
  if (status == 0) status = RegisterInterfaces(&block->registered);
  if (anchor != nullptr || status != 0) {
    Post(block, status);
    return flow.Exit(__LINE__, 0);
  }
  status__t allowed = 0;
  rpc__allow_remote_shutdown(1, LoopbackCallerOnly, &allowed);
  if (flow.Level() & RAS1_DETAIL)
    RAS1_Printf(&trace, __LINE__, "rpc__allow_remote_shutdown status = %d",
                static_cast<int>(allowed));
  status = static_cast<int32_t>(allowed);
  {
    std::lock_guard<std::mutex> hold(block->mutex);
    block->ownListener = status == 0;
  }
  Post(block, status);
  if (status != 0) return flow.Exit(__LINE__, 0);
  if (flow.Level() & RAS1_DETAIL) RAS1_Printf(&trace, __LINE__, "Notify thread listen . . .");
  status__t listened = 0;
  rpc__listen(1, &listened);  // the end mark clears ownListener
  if (listened != 0)
    RAS1_Printf(&trace, __LINE__, "Notify thread listen ended status = %d",
                static_cast<int>(listened));
  return flow.Exit(__LINE__, 0);
}

int32_t SQL1_DestroyServer(SQL1_NotifyBlock* block) {
  using qlbreq::notify::trace;
  qfn::TraceFlow flow(&trace, __LINE__);
  if (block == nullptr) return flow.Exit(__LINE__, 0);
  bool own;
  {
    std::lock_guard<std::mutex> hold(block->mutex);
    own = block->ownListener;
  }
  if (!own) return flow.Exit(__LINE__, qlbreq::notify::UnregisterInterfaces(block));
  status__t status = 0;
  rpc__shutdown(&status);
  if (flow.Level() & RAS1_DETAIL)
    RAS1_Printf(&trace, __LINE__, "rpc__shutdown status = %d", static_cast<int>(status));
  if (status != 0) return flow.Exit(__LINE__, static_cast<int32_t>(status));
  const auto deadline = std::chrono::steady_clock::now() + qlbreq::notify::kStopDeadline;
  std::unique_lock<std::mutex> hold(block->mutex);
  while (!block->ended) {
    if (std::chrono::steady_clock::now() >= deadline) {
      RAS1_Printf(&trace, __LINE__, "Notify thread did not end after its listener was stopped");
      return flow.Exit(__LINE__, SQL1_NOTIFY_NOT_STOPPED);
    }
    block->condition.wait_for(hold, qlbreq::notify::kStopRetry);
    if (!block->ended) {
      hold.unlock();
      rpc__shutdown(&status);
      hold.lock();
    }
  }
  return flow.Exit(__LINE__, 0);
}

}  // extern "C"
