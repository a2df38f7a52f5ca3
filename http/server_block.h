// The server side: the server block and the records hanging off it (listeners, service
// points, server objects, services, sessions, connections, requests, file types).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "entity_rate.h"
#include "listen_role.h"
#include "message.h"
#include "qfn/res1.h"
#include "qth/pthread.h"
#include "queue_area.h"

namespace qwb {

struct ServerObject;
struct ServicePoint;

// One usable row of the listen table.
struct Listener {
  Listener* next;
  const ListenRow* row;
  char protseq_name[32];
  char scheme[8];
  char host[128];        // local host text used in URLs
  std::string directory_url;  // "<scheme>://<host>:<well-known port>/qwb/directory"
  uint32_t well_known;   // the well-known port of the row
  uint32_t endpoint;     // this process's own port; 0 when not listening
  // 0x1 secondary, 0x2 election retry pending: the listen and directory threads change
  // them unlocked, so each change is one atomic step.
  std::atomic<uint32_t> flags;
  uint32_t index;
  uint16_t retries;
};
inline constexpr uint32_t kListenerSecondary = 0x1;
inline constexpr uint32_t kListenerRetry = 0x2;
inline constexpr uint32_t kMaxListeners = 4;

struct PublishedService {
  PublishedService* next;
  ServicePoint* point;
  std::string description;
  std::string path;  // with its leading "/"
};

struct ServicePoint {
  ServicePoint* next;
  PublishedService* services;
  std::string name;
  uint32_t endpoints[kMaxListeners];  // port per listener; 0 when unknown
  uint32_t flags;                     // 0x1 local
};
inline constexpr uint32_t kPointLocal = 0x1;

struct ServiceEntry {
  ServiceEntry* next;
  ServerObject* server;
  QWB1_callback_t callback;
  void* user_data;
  std::string name;
  std::string full_path;
};

struct Session {
  Session* next;
  ServerObject* server;
  RES1_Handle handle;
  uintptr_t value;
  uint32_t cookie_level;
  bool used;
  char token[33];  // the cookie value: 128 random bits in hexadecimal
};

struct ServerObject {
  ServerObject* next;  // in the server block's list of servers
  ServiceEntry* root;
  QueueArea* area;
  struct ServerBlock* block;
  RES1_Handle handle;
  QWB1_session_end_t session_end;
  uint32_t max_age;
  ServiceEntry* services;
  Session* sessions;
  qth::pthread_attr_t attributes;
  bool own_attributes;
  bool listening;
};

struct FileType {
  FileType* next;
  uint32_t media;
  uint32_t type;
  std::string suffix;
  std::string extension;
};

struct Connection;
struct ResponseSlot;

// Request flags.
enum : uint32_t {
  kReqResponded = 0x1,
  kReqSessionDeleted = 0x2,
  kReqProxy = 0x4,
  kReqRouted = 0x8,
  kReqRouteByProxy = 0x10,
  kReqFirstOutput = 0x20,
  kReqInService = 0x40,    // queued to a server: counted in its connection's in_service
  kReqOutsideWait = 0x80,  // its callback is in an admitted outside wait (QWB1_BeginWait)
};

struct Request {
  QWB1_session_t record;  // what the service sees; record.handle leads to message
  Message message;
  Connection* connection;
  ServiceEntry* target;
  Session* session;
  ServicePoint* route;
  uint32_t flags;
  QWB1_stc_t status;
  QWB1_stc_t refused;     // set by intake when the request is answered with this status
  ResponseSlot* slot;     // where its output waits its turn
  Request* next_free;
  Request* next_ready;    // in the listen leader's list of requests to serve
  std::string path;       // the path below the service
};

struct OutputItem {
  OutputItem* next;
  QTR1_buffer_t* buffer;
  bool last;   // the last buffer of a response
  bool close;  // ... after which the connection closes
  bool linger;  // ... once the peer has had time to read it (see Linger)
};

// The output of one request. A connection keeps them in request order and sends only the
// first, so pipelined requests served in parallel still get their responses in order.
struct ResponseSlot {
  ResponseSlot* next;
  OutputItem* first;
  OutputItem* last;
  bool ended;  // the request has ended: once its items are sent the slot goes
  uint64_t bytes;  // of its items not yet sent
};

// What the connections of one peer address, or of one peer network, hold of the entity
// budget while their entities come in, and how many connections share it (the server
// block's open_lock guards the count).
struct EntityShare {
  std::atomic<uint64_t> held{0};
  uint32_t connections = 0;
};

struct Connection {
  Link link;
  BSS1_Lock* lock;
  Request* current;
  Listener* listener;
  ResponseSlot* slots;       // oldest first
  ResponseSlot* slots_last;
  uint32_t sent;           // bytes of the first queued buffer already sent
  char token[33];          // session token from the last session cookie
  uint32_t cookie_level;
  uint32_t pending;
  uint32_t queued;
  uint32_t uses;           // the connection itself, each request in progress, each pending
                           // response and each send queued for the outbound manager
  bool abandoned;
  bool loopback;           // the peer is on this host's loopback
  bool finished;           // a request asked to close: nothing after it is read
  bool sending;            // a thread is sending the output (only one at a time)
  bool send_again;         // output came while it sent: it looks once more
  char peer[96];
  // What the peer holds of the server, against the bounds of the base block.
  uint32_t open_requests;  // requests read whose response is not yet all sent
  uint64_t queued_bytes;   // output waiting to be sent
  uint32_t in_service;     // requests queued or running on a server's threads
  // Reading stops while the peer has too much open; the input read meanwhile waits here
  // (inbound manager only).
  std::atomic<bool> held;
  QTR1_buffer_t* parked_first;
  QTR1_buffer_t* parked_last;
  std::atomic<bool> resume_queued;
  std::atomic<int64_t> last_progress;  // monotonic seconds of the last byte in or out
  // Monotonic milliseconds of the first byte of the head being read, 0 between heads: a head
  // has to be whole by the head time-out, however its bytes trickle in.
  std::atomic<int64_t> head_started;
  bool timed_out;
  // The listen leader's count of begun requests when it last began one of this
  // connection's (its listen role's lock guards it): a pass serves the connections that
  // waited longest first.
  uint64_t last_turn;
  std::string host;        // the peer's address, whose connections count together
  std::string network;     // the peer's network (IPv4 /24, IPv6 /64), counted as well
  // Whether the connection still counts against the limits; a connection shed to make room
  // stops counting at once, before its peer has gone.
  bool counted;
  // Monotonic milliseconds of the last input (or of the accept): the connection silent the
  // longest is the one shed when the server is full.
  std::atomic<int64_t> last_input_ms;
  // Monotonic milliseconds of the end of the head whose entity is being read (0: none), and
  // the entity bytes read since, in all and in each of the last seconds: the entity has its
  // own deadline and rate.
  std::atomic<int64_t> body_started;
  // Monotonic milliseconds until which a connection whose output has ended after a refusal
  // still reads, and drops, what its peer sends (0: it does not linger).
  std::atomic<int64_t> linger_until;
  std::atomic<uint64_t> body_bytes;
  EntityRate body_rate;
  // What the connections of the peer's address, and of its network, hold of the entity
  // budget together (the link's party_held and network_held point into them); the server
  // block's entity_shares and network_entity_shares own them.
  struct EntityShare* host_share;
  struct EntityShare* network_share;
  Connection* older;       // the server block's list of open connections
  Connection* newer;
};

// State flags of the server block.
enum : uint32_t {
  kServerSetUp = 0x1,
  kServerDisabled = 0x2,
  kServerListening = 0x4,
  kConsoleUnregistered = 0x8,
  kConsoleUnpublished = 0x10,
  kServerStopping = 0x20,  // the process is ending
};

struct ServerBlock {
  BSS1_Lock lock;
  std::string service_point;
  std::string home;
  std::atomic<int> home_fd{-1};  // the home opened for the file service, kept for the process
  std::atomic<uint32_t> state{0};  // flags below; read by the listening threads unlocked
  uint32_t concurrency;
  uint32_t max_age;
  std::string cookie_name;
  Listener* listeners;
  uint32_t listener_count;
  QueueArea* areas;  // newest first
  QueueArea* inbound;
  QueueArea* outbound;
  QueueArea* listen;
  QueueArea* directory;
  QWB1_client_t update_client;
  QWB1_client_t proxy_client;
  ServerObject* root;
  ServerObject* servers;
  ServiceEntry* top_level;
  FileType* file_types;
  ServicePoint* points;
  Request* free_requests;
  qth::pthread_attr_t attributes;
  qth::pthread_mutex_t mutex;
  qth::pthread_cond_t condition;
  BSS1_Lock connection_locks[8];
  uint32_t connection_counter;
  std::atomic<QTR1_server_t*> transport;  // set by the listen thread, read by the end at exit
  uint32_t pending_elections;
  RES1_Class server_class;
  RES1_Class session_class;
  std::map<std::string, RES1_Handle> sessions_by_token;
  uint32_t stack_size;
  std::atomic<bool> listen_running;
  ListenRole role;         // the threads that listen on the transport
  std::mutex open_lock;    // guards the list of open connections and the logon failures
  Connection* open_connections;
  uint32_t open_count;
  std::map<std::string, uint32_t> open_by_host;     // open connections of each peer address
  std::map<std::string, uint32_t> open_by_network;  // ... and of each peer network
  // ... and what each peer address's connections hold of the entity budget together
  std::map<std::string, std::unique_ptr<EntityShare>> entity_shares;
  std::map<std::string, std::unique_ptr<EntityShare>> network_entity_shares;  // ... each network's
  struct LogonFailures {
    uint32_t count;
    int64_t since;  // monotonic seconds of the first failure counted
  };
  std::map<std::string, LogonFailures> logon_failures;  // by peer host, at most kLogonPeers
};
inline constexpr size_t kLogonPeers = 4096;

// The process's server block, built at first use (never null).
ServerBlock* Server();
// Stops the layer's threads (at process end).
void EndServer(void* block);

class BlockLock {
 public:
  explicit BlockLock(BSS1_Lock* lock) : lock_(lock) { BSS1_GetLock(lock_); }
  ~BlockLock() {
    if (held_) BSS1_ReleaseLock(lock_);
  }
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  // Gives the lock up for a wait on a peer, and takes it again after.
  void Release() {
    BSS1_ReleaseLock(lock_);
    held_ = false;
  }
  void Acquire() {
    BSS1_GetLock(lock_);
    held_ = true;
  }

 private:
  BSS1_Lock* lock_;
  bool held_ = true;
};

// Server objects and services.
QWB1_stc_t NewServer(ServerBlock* block, ServerObject** object, std::string_view name,
                     QWB1_callback_t callback, void* user_data, uint32_t max_age,
                     QWB1_session_end_t session_end, bool own_threads);
QWB1_stc_t RegisterService(ServerBlock* block, ServerObject* object, ServiceEntry** entry,
                           ServiceEntry** list, std::string_view name, QWB1_callback_t callback,
                           void* user_data);
QWB1_stc_t LocateService(ServerBlock* block, ServerObject* object, ServiceEntry** entry,
                         std::string_view name);
void DeleteServer(ServerObject* object);
void RequestQueueManager(QueueArea* area);
// Serves a parsed request on the calling thread when its server has room, else queues it
// to the server's threads.
void ServeNow(ServerBlock* block, Request* request);
// Queues a parsed request to its server's threads.
void QueueToServer(Request* request);
void RejectRequest(Request* request, QWB1_stc_t status);
void EndRequest(ServerBlock* block, Request* request);
QWB1_stc_t Respond(Request* request, QWB1_stc_t status, uint32_t count, const QWB1_header_t* list);
Request* RequestOf(QWB1_handle_t handle);
void DropServer(void* object);
void DropSession(void* object);

// Connections.
void InboundQueueManager(QueueArea* area);
// The inbound manager's work for one element (bytes arrived, the peer left, ...).
void HandleInbound(QueueArea* area, QueueElement* element);
void OutboundQueueManager(QueueArea* area);
// The peer's address as text ("unknown" when it cannot be told).
std::string PeerHost(QTR1_ccb_t* circuit, uint32_t* port = nullptr);
Connection* NewConnection(ServerBlock* block, Listener* listener, QTR1_ccb_t* circuit);
void FreeConnection(Connection* connection, uint32_t count);
QWB1_stc_t ServerFlush(Message* message, QTR1_buffer_t* buffer, bool last, void* context);
QWB1_stc_t ServerTransferExit(Message* message, void* context);
// Gives up a request's place in its connection's output order when it produced nothing.
void EndResponseSlot(Request* request);
// Has the outbound manager send the connection's queued output. The caller holds a use of the
// connection; the queued element takes one of its own, which the manager lets go of once it
// has sent: whoever ends last (request, peer, sender) frees the connection, never under a
// thread that still has it queued.
void QueueOutput(ServerBlock* block, Connection* connection, QTR1_buffer_t* first);
// The first buffer waiting to be sent on the connection, or null (connection lock held).
QTR1_buffer_t* FirstQueued(Connection* connection);
// Waits until the slot's output waiting to be sent is under the output limit, the
// connection is gone, or its peer read nothing for the idle time-out.
QWB1_stc_t WaitForReader(Request* request);
// Whether another connection from host may be taken on. The peer address holding its share
// is refused (*shared is set); a full server or a full network of the peer makes room by
// shedding a connection of the party that holds more than the newcomer's (see
// connections.cpp), its peer silent the longest. False when none can go.
bool AdmitConnection(ServerBlock* block, const std::string& host, bool* shared);
// The network of a peer address (as PeerHost gives it): "a.b.c.0/24" for IPv4 (and IPv4-mapped
// IPv6), the first 64 bits and "/64" for IPv6, the address itself for anything else.
std::string PeerNetwork(const std::string& host);
// Monotonic milliseconds.
int64_t MonotonicMilliseconds();
// Has the inbound manager give up connections that stayed idle past the idle time-out.
void SweepIdleConnections(ServerBlock* block);
// Seconds of a monotonic clock.
int64_t MonotonicSeconds();

// Service points, listening and the directory.
ServicePoint* Publish(ServerBlock* block, std::string_view point, std::string_view path,
                      std::string_view description, bool local);
void ListenQueueManager(QueueArea* area);
// One listen on the transport and the handling of its events. OPERATIONCANCELLED or
// SERVERNOTBOUND end the listening; after another failure the pass has waited *backoff ms.
QTR1_stc_t ListenPass(ServerBlock* block, uint32_t* backoff);
void DirectoryQueueManager(QueueArea* area);
QWB1_stc_t DirectoryServer(QWB1_session_t* request);
QWB1_stc_t ProxyRequest(Request* request, std::string_view url, bool through);
std::string ExtractHost(Request* request);

// Built-in services.
QWB1_stc_t IndexServer(QWB1_session_t* request);
QWB1_stc_t FileServer(QWB1_session_t* request);
QWB1_stc_t ConsoleServer(QWB1_session_t* request);
QWB1_stc_t GenerateHTML(QWB1_session_t* request, std::string_view templ);
void AddFileType(ServerBlock* block, uint32_t media, std::string_view token);
void AddBuiltinFileTypes(ServerBlock* block);
void SendIndexPage(Request* request, const std::string& host);

}  // namespace qwb
