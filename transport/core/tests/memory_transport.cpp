// The in-memory network behind the core's tests. Every socket lives in one
// table guarded by one mutex; waits register watchers that are posted when a
// socket they watch becomes readable (or writable again after a blocked send).
#include "memory_transport.h"

#include <arpa/inet.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace memnet {

namespace {

struct Socket {
  Kind kind = Kind::kDatagram;
  uint8_t address[kAddressLength] = {};
  bool closed = false;
  bool listening = false;
  std::deque<std::pair<std::string, std::string>> datagrams;  // {source, data}
  std::string stream;
  Socket* peer = nullptr;
  bool peer_gone = false;
  std::deque<Socket*> backlog;
  bool write_blocked = false;
};

struct Watcher {
  QTR1_wb_t* block;
  uint32_t generation;
  std::vector<QTR1_wentry_t> entries;
};

std::mutex mu;
std::vector<std::unique_ptr<Socket>> sockets;  // kept for the process life
std::map<std::string, Socket*> bound;
std::vector<Watcher> watchers;
std::optional<uint64_t> budget;
uint32_t interface_count = 2;
uint16_t next_port = 40000;
QTR1_stc_t connect_failure = 0;
uint32_t connects = 0;

std::string Key(const uint8_t* address) {
  return std::string(reinterpret_cast<const char*>(address), kAddressLength);
}

uint32_t NodeOf(const uint8_t* address) {
  uint32_t node;
  memcpy(&node, address + 4, 4);
  return ntohl(node);
}

uint16_t PortOf(const uint8_t* address) {
  uint16_t port;
  memcpy(&port, address + 2, 2);
  return ntohs(port);
}

void Fill(uint8_t* address, uint16_t tag, uint32_t node, uint16_t port) {
  uint16_t net_port = htons(port);
  uint32_t net_node = htonl(node);
  memcpy(address, &tag, 2);
  memcpy(address + 2, &net_port, 2);
  memcpy(address + 4, &net_node, 4);
}

Socket*& SlotOf(QTR1_cr_t* record) { return *static_cast<Socket**>(record->endpoint_data); }

// The socket an address reaches: exact, else the wildcard node on that port.
Socket* Find(const uint8_t* address) {
  auto it = bound.find(Key(address));
  if (it != bound.end()) return it->second;
  uint8_t wildcard[kAddressLength];
  memcpy(wildcard, address, kAddressLength);
  memset(wildcard + 4, 0, 4);
  it = bound.find(Key(wildcard));
  return it == bound.end() ? nullptr : it->second;
}

uint32_t Readiness(Socket* socket) {
  if (socket == nullptr) return 0;
  uint32_t mask = 0;
  if (!socket->datagrams.empty() || !socket->stream.empty() || !socket->backlog.empty() ||
      (socket->kind == Kind::kConnection && !socket->listening && socket->peer_gone))
    mask |= QTR1_WAIT_RECEIVE;
  if (socket->write_blocked && (!budget || *budget > 0)) mask |= QTR1_WAIT_SEND;
  return mask;
}

// Results for the entries of a wait; a reported writable edge is consumed.
std::vector<QTR1_wresult_t> Collect(const QTR1_wentry_t* entries, uint32_t count) {
  std::vector<QTR1_wresult_t> results;
  for (uint32_t i = 0; i < count; ++i) {
    Socket* socket = *static_cast<Socket**>(entries[i].wait_data);
    uint32_t mask = Readiness(socket) & entries[i].mask;
    if (mask == 0) continue;
    if (mask & QTR1_WAIT_SEND) socket->write_blocked = false;
    results.push_back(QTR1_wresult_t{entries[i].endpoint, mask});
  }
  return results;
}

void Notify() {
  for (auto it = watchers.begin(); it != watchers.end();) {
    auto results = Collect(it->entries.data(), static_cast<uint32_t>(it->entries.size()));
    if (results.empty()) {
      ++it;
      continue;
    }
    QTR1_WaitPost(it->block, it->generation, results.data(), static_cast<uint32_t>(results.size()));
    it = watchers.erase(it);
  }
}

// ---- Family vector --------------------------------------------------------

QTR1_stc_t Copy8(QTR1_ad_t* out, const QTR1_ad_t* in) {
  if (out->length < kAddressLength || in->length < kAddressLength) return QTR1_STC_BUFTOOSMALL;
  memcpy(out->bytes, in->bytes, kAddressLength);
  out->length = kAddressLength;
  return QTR1_STC_OK;
}

QTR1_stc_t InqEndpoint(const QTR1_ad_t* native, uint32_t* endpoint) {
  *endpoint = PortOf(static_cast<const uint8_t*>(native->bytes));
  return QTR1_STC_OK;
}

template <uint16_t Tag>
QTR1_stc_t SetEndpoint(QTR1_ad_t* native, uint32_t endpoint) {
  auto* bytes = static_cast<uint8_t*>(native->bytes);
  uint16_t tag;
  memcpy(&tag, bytes, 2);
  if (native->length < kAddressLength || tag != Tag) {
    memset(bytes, 0, kAddressLength);
    tag = Tag;
    memcpy(bytes, &tag, 2);
  }
  native->length = kAddressLength;
  uint16_t port = htons(static_cast<uint16_t>(endpoint));
  memcpy(bytes + 2, &port, 2);
  return QTR1_STC_OK;
}

template <uint16_t Tag>
QTR1_stc_t FromNumber(const QTR1_avt_t*, const char* text, uint32_t length, QTR1_ad_t* out) {
  auto* bytes = static_cast<uint8_t*>(out->bytes);
  Fill(bytes, Tag, 0, 0);
  out->length = kAddressLength;
  if (length == 1 && text[0] == '*') return QTR1_STC_OK;
  if (length == 0 || length > 9) return QTR1_STC_BADRAWNAME;
  uint32_t node = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return QTR1_STC_BADRAWNAME;
    node = node * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  Fill(bytes, Tag, node, 0);
  return QTR1_STC_OK;
}

QTR1_stc_t ToNumber(const QTR1_ad_t* native, char* text, uint32_t* size) {
  uint32_t node = NodeOf(static_cast<const uint8_t*>(native->bytes));
  std::string value = node == 0 ? "*" : std::to_string(node);
  if (value.size() >= *size) return QTR1_STC_BUFTOOSMALL;
  memcpy(text, value.data(), value.size());
  *size = static_cast<uint32_t>(value.size());
  return QTR1_STC_OK;
}

QTR1_stc_t CopyParts(QTR1_ad_t* destination, const QTR1_ad_t* source, uint32_t selection) {
  auto* to = static_cast<uint8_t*>(destination->bytes);
  const auto* from = static_cast<const uint8_t*>(source->bytes);
  destination->length = kAddressLength;
  memcpy(to, from, 2);
  if (selection & 1) memcpy(to + 2, from + 2, 2);
  if (selection & 2) memcpy(to + 4, from + 4, 4);
  return QTR1_STC_OK;
}

QTR1_stc_t Compare(const QTR1_ad_t* a, const QTR1_ad_t* b, uint32_t selection) {
  const auto* x = static_cast<const uint8_t*>(a->bytes);
  const auto* y = static_cast<const uint8_t*>(b->bytes);
  if ((selection & 1) && PortOf(x) != PortOf(y)) return QTR1_STC_NOTEQUAL;
  if ((selection & 6) && NodeOf(x) != NodeOf(y)) return QTR1_STC_NOTEQUAL;
  return QTR1_STC_OK;
}

uint32_t Options(QTR1_ad_t* native, uint32_t option, void* argument) {
  auto* bytes = static_cast<uint8_t*>(native->bytes);
  switch (option) {
    case QTR1_AVT_OPTION_HASH: {
      uint16_t hash = static_cast<uint16_t>(NodeOf(bytes) * 31u + PortOf(bytes));
      *static_cast<uint16_t*>(argument) = hash;
      return 0;
    }
    case QTR1_AVT_OPTION_ISWILDCARD:
      return NodeOf(bytes) == 0;
  }
  return 0;
}

template <uint16_t Tag>
const QTR1_avt_t* VectorFor() {
  static const QTR1_avt_t vector = {kAddressLength, kAddressLength, kAddressLength, Copy8, Copy8,
                                    InqEndpoint, SetEndpoint<Tag>, FromNumber<Tag>, ToNumber,
                                    CopyParts, Compare, Options, nullptr};
  return &vector;
}

const QTR1_avt_t* VectorForIndex(uint16_t index) {
  switch (index) {
    case 2: return VectorFor<2>();
    case 4: return VectorFor<4>();
    case 5: return VectorFor<5>();
    case 7: return VectorFor<7>();
  }
  return VectorFor<9>();
}

const char* const kNames[] = {nullptr, "alpha", "beta", "gamma"};

template <uint16_t Tag>
QTR1_stc_t FromHostName(const QTR1_avt_t*, const char* text, uint32_t length, QTR1_ad_t* out) {
  for (uint32_t node = 1; node < 4; ++node) {
    if (strlen(kNames[node]) == length && memcmp(kNames[node], text, length) == 0) {
      Fill(static_cast<uint8_t*>(out->bytes), Tag, node, 0);
      out->length = kAddressLength;
      return QTR1_STC_OK;
    }
  }
  return QTR1_STC_NAMENOTFOUND;
}

QTR1_stc_t ToHostName(const QTR1_ad_t* native, char* text, uint32_t* size) {
  uint32_t node = NodeOf(static_cast<const uint8_t*>(native->bytes));
  if (node == 0 || node > 3) return QTR1_STC_NAMEUNAVAILABLE;
  uint32_t length = static_cast<uint32_t>(strlen(kNames[node]));
  if (length >= *size) return QTR1_STC_BUFTOOSMALL;
  memcpy(text, kNames[node], length);
  *size = length;
  return QTR1_STC_OK;
}

template <uint16_t Tag>
const QTR1_avt_t* NamesFor() {
  static const QTR1_avt_t vector = {0, 0, 0, nullptr, nullptr, nullptr, nullptr, FromHostName<Tag>,
                                    ToHostName, nullptr, nullptr, nullptr, nullptr};
  return &vector;
}

const QTR1_avt_t* NamesForIndex(uint16_t index) {
  switch (index) {
    case 2: return NamesFor<2>();
    case 4: return NamesFor<4>();
    case 5: return NamesFor<5>();
    case 7: return NamesFor<7>();
  }
  return NamesFor<9>();
}

// ---- Transport vector -----------------------------------------------------

QTR1_stc_t Bind(QTR1_cr_t* record, QTR1_ad_t* local, QTR1_epn_t** pool, uint32_t options,
                Kind kind) {
  std::lock_guard<std::mutex> guard(mu);
  auto* address = static_cast<uint8_t*>(local->bytes);
  if (pool != nullptr && *pool != nullptr) {
    uint16_t tag = record->protseq & 0xF;
    memcpy(address, &tag, 2);
    QTR1_epn_t* start = *pool;
    QTR1_epn_t* node = start;
    do {
      uint16_t port = htons(static_cast<uint16_t>(node->endpoint));
      memcpy(address + 2, &port, 2);
      node = node->next;
      *pool = node;
      if (Find(address) == nullptr) break;
      if (node == start) return QTR1_STC_ENDPOINTPOOLEXHAUSTED;
    } while (true);
  } else if (PortOf(address) == 0) {
    uint16_t port = htons(next_port++);
    memcpy(address + 2, &port, 2);
  }
  if (bound.count(Key(address))) return QTR1_STC_ENDPOINTINUSE;
  sockets.push_back(std::make_unique<Socket>());
  Socket* socket = sockets.back().get();
  socket->kind = kind;
  socket->listening = kind == Kind::kConnection && (options & QTR1_BIND_SERVER);
  memcpy(socket->address, address, kAddressLength);
  bound[Key(address)] = socket;
  local->length = kAddressLength;
  SlotOf(record) = socket;
  return QTR1_STC_OK;
}

QTR1_stc_t BindDatagram(QTR1_cr_t* r, QTR1_ad_t* l, QTR1_epn_t** p, uint32_t o) {
  return Bind(r, l, p, o, Kind::kDatagram);
}
QTR1_stc_t BindConnection(QTR1_cr_t* r, QTR1_ad_t* l, QTR1_epn_t** p, uint32_t o) {
  return Bind(r, l, p, o, Kind::kConnection);
}

QTR1_stc_t Close(QTR1_cr_t* record) {
  std::lock_guard<std::mutex> guard(mu);
  Socket* socket = SlotOf(record);
  if (socket == nullptr || socket->closed) return QTR1_STC_OK;
  socket->closed = true;
  auto it = bound.find(Key(socket->address));
  if (it != bound.end() && it->second == socket) bound.erase(it);
  if (socket->peer) {
    socket->peer->peer_gone = true;
    socket->peer->peer = nullptr;
  }
  Notify();
  return QTR1_STC_OK;
}

// How much of a send the budget takes now; 0 blocks the socket.
uint32_t Take(Socket* socket, uint32_t length) {
  if (!budget) return length;
  uint32_t taken = static_cast<uint32_t>(*budget < length ? *budget : length);
  *budget -= taken;
  if (taken == 0) socket->write_blocked = true;
  return taken;
}

QTR1_stc_t SendDatagram(QTR1_cr_t* record, QTR1_corr_t*, const void* data, uint32_t* length,
                        const QTR1_ad_t* destination) {
  std::lock_guard<std::mutex> guard(mu);
  Socket* socket = SlotOf(record);
  if (Take(socket, *length) < *length) {
    *length = 0;
    return QTR1_STC_NOTREADY;
  }
  if (Socket* target = Find(static_cast<const uint8_t*>(destination->bytes))) {
    uint8_t source[kAddressLength];
    memcpy(source, socket->address, kAddressLength);
    if (NodeOf(source) == 0) Fill(source, *reinterpret_cast<uint16_t*>(source), 1, PortOf(source));
    target->datagrams.emplace_back(Key(source),
                                   std::string(static_cast<const char*>(data), *length));
    Notify();
  }
  return QTR1_STC_OK;
}

// A held receive waits outside the network's mutex, so that everything else goes on.
std::mutex hold_mu;
std::condition_variable hold_changed;
bool hold_next = false;
bool holding = false;

void WaitIfHeld() {
  std::unique_lock<std::mutex> lock(hold_mu);
  if (!hold_next) return;
  hold_next = false;
  holding = true;
  hold_changed.notify_all();
  hold_changed.wait(lock, [] { return !holding; });
}

QTR1_stc_t ReceiveDatagram(QTR1_cr_t* record, QTR1_corr_t*, void* buffer, uint32_t* length,
                           QTR1_ad_t* source) {
  WaitIfHeld();
  std::lock_guard<std::mutex> guard(mu);
  Socket* socket = SlotOf(record);
  if (socket->datagrams.empty()) return QTR1_STC_NOTREADY;
  auto [from, data] = socket->datagrams.front();
  socket->datagrams.pop_front();
  uint32_t copied = data.size() < *length ? static_cast<uint32_t>(data.size()) : *length;
  memcpy(buffer, data.data(), copied);
  *length = copied;
  memcpy(source->bytes, from.data(), kAddressLength);
  source->length = kAddressLength;
  return QTR1_STC_OK;
}

QTR1_stc_t Connect(QTR1_cr_t* record, const QTR1_ad_t* remote) {
  std::lock_guard<std::mutex> guard(mu);
  ++connects;
  if (connect_failure != 0) {
    QTR1_stc_t failure = connect_failure;
    connect_failure = 0;
    return failure;
  }
  Socket* listener = Find(static_cast<const uint8_t*>(remote->bytes));
  if (listener == nullptr || !listener->listening) return QTR1_STC_CONNECTIONFAILURE;
  Socket* client = SlotOf(record);
  sockets.push_back(std::make_unique<Socket>());
  Socket* server = sockets.back().get();
  server->kind = Kind::kConnection;
  memcpy(server->address, listener->address, kAddressLength);
  server->peer = client;
  client->peer = server;
  listener->backlog.push_back(server);
  Notify();
  return QTR1_STC_OK;
}

QTR1_stc_t Accept(QTR1_cr_t* record, void* listening_data, QTR1_ad_t* remote) {
  std::lock_guard<std::mutex> guard(mu);
  Socket* listener = *static_cast<Socket**>(listening_data);
  if (listener->backlog.empty()) return QTR1_STC_NOTREADY;
  Socket* socket = listener->backlog.front();
  listener->backlog.pop_front();
  SlotOf(record) = socket;
  uint8_t peer[kAddressLength];
  if (socket->peer) {
    memcpy(peer, socket->peer->address, kAddressLength);
  } else {
    memset(peer, 0, kAddressLength);
  }
  memcpy(remote->bytes, peer, kAddressLength);
  remote->length = kAddressLength;
  return QTR1_STC_OK;
}

QTR1_stc_t Invite(QTR1_cr_t*, QTR1_accept_t* accept) {
  *accept = Accept;
  return QTR1_STC_OK;
}

QTR1_stc_t SendStream(QTR1_cr_t* record, QTR1_corr_t*, const void* data, uint32_t* length,
                      const QTR1_ad_t*) {
  std::lock_guard<std::mutex> guard(mu);
  Socket* socket = SlotOf(record);
  if (socket->peer_gone || socket->peer == nullptr) {
    *length = 0;
    return QTR1_STC_DISCONNECTED;
  }
  uint32_t taken = Take(socket, *length);
  if (taken == 0 && *length > 0) {
    *length = 0;
    return QTR1_STC_NOTREADY;
  }
  socket->peer->stream.append(static_cast<const char*>(data), taken);
  *length = taken;
  Notify();
  return QTR1_STC_OK;
}

QTR1_stc_t ReceiveStream(QTR1_cr_t* record, QTR1_corr_t*, void* buffer, uint32_t* length,
                         QTR1_ad_t*) {
  std::lock_guard<std::mutex> guard(mu);
  Socket* socket = SlotOf(record);
  if (socket->stream.empty()) return socket->peer_gone ? QTR1_STC_DISCONNECTED : QTR1_STC_NOTREADY;
  uint32_t copied = socket->stream.size() < *length ? static_cast<uint32_t>(socket->stream.size())
                                                    : *length;
  memcpy(buffer, socket->stream.data(), copied);
  socket->stream.erase(0, copied);
  *length = copied;
  return QTR1_STC_OK;
}

QTR1_stc_t Shutdown(QTR1_cr_t*) { return QTR1_STC_OK; }

const QTR1_tvt_t kDatagramVector = {0, QTR1_TVT_DATAGRAM | QTR1_TVT_SOURCE, sizeof(Socket*), 0, 0,
                                    BindDatagram, Close, SendDatagram, ReceiveDatagram, nullptr,
                                    nullptr, nullptr, nullptr, nullptr};
const QTR1_tvt_t kNoReuseVector = {0, QTR1_TVT_DATAGRAM | QTR1_TVT_SOURCE | QTR1_TVT_NOREUSE,
                                   sizeof(Socket*), 0, 0, BindDatagram, Close, SendDatagram,
                                   ReceiveDatagram, nullptr, nullptr, nullptr, nullptr, nullptr};
const QTR1_tvt_t kConnectionVector = {11, 2, sizeof(Socket*), 0, 2, BindConnection, Close,
                                      SendStream, ReceiveStream, Connect, Invite, Shutdown,
                                      nullptr, nullptr};

// ---- Wait vector ----------------------------------------------------------

QTR1_stc_t Wait(uint32_t count, QTR1_wentry_t* entries, uint32_t, QTR1_wb_t* block, void*) {
  std::lock_guard<std::mutex> guard(mu);
  auto results = Collect(entries, count);
  if (!results.empty()) {
    QTR1_WaitPost(block, block->generation, results.data(), static_cast<uint32_t>(results.size()));
  } else {
    watchers.push_back(Watcher{block, block->generation,
                               std::vector<QTR1_wentry_t>(entries, entries + count)});
  }
  return QTR1_STC_OK;
}

void Use(void* wait_data, void* endpoint_data) {
  *static_cast<Socket**>(wait_data) = *static_cast<Socket**>(endpoint_data);
}

QTR1_stc_t EndWait(QTR1_wb_t* block, void*, uint32_t) {
  std::lock_guard<std::mutex> guard(mu);
  for (auto it = watchers.begin(); it != watchers.end();)
    it = it->block == block ? watchers.erase(it) : it + 1;
  return QTR1_STC_OK;
}

const QTR1_wvt_t kWaitVector = {sizeof(Socket*), 0, 0, Wait, Use, nullptr, nullptr, EndWait};

// ---- Open vector ----------------------------------------------------------

QTR1_stc_t Open(QTR1_cr_t* record, uint16_t, uint32_t limit, QTR1_ad_t** cursor) {
  std::lock_guard<std::mutex> guard(mu);
  uint16_t tag = record->protseq & 0xF;
  for (uint32_t node = 1; node <= interface_count && node <= limit; ++node) {
    QTR1_ad_t* descriptor = (*cursor)++;
    Fill(static_cast<uint8_t*>(descriptor->bytes), tag, node, 0);
    descriptor->length = kAddressLength;
  }
  return QTR1_STC_OK;
}

const QTR1_ovt_t kOpenVector = {Open};

}  // namespace

const QTR1_avt_t* FamilyVector() { return VectorFor<7>(); }

QTR1_stc_t RegisterFamily(uint16_t index, const char* name) {
  return QTR1_RegisterFamily(index, name, nullptr, VectorForIndex(index));
}

QTR1_stc_t RegisterTransport(uint16_t protseq, const char* protocol, const char* transport,
                             Kind kind, bool names) {
  const QTR1_tvt_t* vector = kind == Kind::kDatagram         ? &kDatagramVector
                             : kind == Kind::kDatagramNoReuse ? &kNoReuseVector
                                                              : &kConnectionVector;
  return QTR1_RegisterTransport(protseq, protocol, transport, nullptr,
                                names ? NamesForIndex(protseq & 0xF) : nullptr, vector,
                                &kWaitVector, &kOpenVector);
}

void SetInterfaceCount(uint32_t count) {
  std::lock_guard<std::mutex> guard(mu);
  interface_count = count;
}

void SetSendBudget(uint64_t bytes) {
  std::lock_guard<std::mutex> guard(mu);
  budget = bytes;
  Notify();
}

void ClearSendBudget() {
  std::lock_guard<std::mutex> guard(mu);
  budget.reset();
  Notify();
}

void FailNextConnect(QTR1_stc_t status) {
  std::lock_guard<std::mutex> guard(mu);
  connect_failure = status;
}

uint32_t ConnectCount() {
  std::lock_guard<std::mutex> guard(mu);
  return connects;
}

void HoldNextReceive() {
  std::lock_guard<std::mutex> lock(hold_mu);
  hold_next = true;
}

bool WaitForHeldReceive(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(hold_mu);
  return hold_changed.wait_for(lock, limit, [] { return holding; });
}

void ReleaseReceive() {
  std::lock_guard<std::mutex> lock(hold_mu);
  hold_next = false;
  holding = false;
  hold_changed.notify_all();
}

std::string Address(uint16_t family, uint32_t node, uint16_t port) {
  uint8_t bytes[kAddressLength];
  Fill(bytes, family, node, port);
  return Key(bytes);
}

}  // namespace memnet
