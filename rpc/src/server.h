// The server side's records: the server process block with its interface,
// object and socket tables, the activity table, call records and the call
// queue, shared by registration, dispatch, execution and ageing.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "callback_gate.h"
#include "internal.h"

namespace qrp {

enum ActivityState : uint32_t {
  kStateFree = 0,
  kStatePassive = 1,
  kStateIdle = 2,
  kStateFrag = 3,
  kStateQueued = 4,
  kStateWhoAreYou = 5,
  kStateWorking = 6,
  kStateInReply = 7,
  kStateReplied = 8,
};

// An activity's state. Its changes run under the activity's group lock (and under the
// activity table's lock where the activity is allocated or freed); the dispatch's look-up
// reads it under the table's lock alone, to tell a free activity from one in use, while a
// call on another thread moves it between states in use. Its loads and stores are
// therefore atomic, relaxed: the locks order everything else.
class StateWord {
 public:
  StateWord& operator=(uint32_t state) {
    word_.store(state, std::memory_order_relaxed);
    return *this;
  }
  operator uint32_t() const { return word_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> word_{kStateFree};
};

struct ManagerEntry;

// What a call takes of its interface entry in one look: the entry's index (the request's
// interface hint) and generation, the stub of its operation and the entry's managers. It
// stays good for the whole call even when the entry is unregistered or reused meanwhile: a
// stub table stays with its registrant, and a listed manager record is never changed nor
// freed.
struct InterfaceCall {
  uint16_t index;
  uint32_t generation;
  void (*stub)();
  bool has_managers;
  const ManagerEntry* managers;
};

struct CallRecord {
  CallRecord* next;  // call queue
  CallRecord* previous;
  Activity* activity;
  QTR1_buffer_t* request;  // header and body, one use held
  void* auth;        // authentication object (auth.h), or null
  void* encryption;  // its encryption object, or null
  uint8_t checked;   // the stored request passed the encryption object's check
  QTR1_ccb_t* circuit;  // one use held
  int32_t client_sequence;
  uint32_t reply_sequence;
  uint32_t request_length;
  uint16_t max_body;
  uint8_t* kept;  // kept reply: header and body
  uint32_t kept_length;
  uint64_t kept_peer;     // the peer host the kept reply is counted for (a hash of its name)
  uint32_t kept_counted;  // bytes of it counted against the kept-reply bounds
  // The peer host key of the last address it was worked out for (PeerHostKey).
  uint8_t peer_key_address[40];
  uint32_t peer_key_address_length;  // 0: none yet
  uint64_t peer_key;
  uint16_t next_frag;
  FragList frags;
  qth::pthread_t quitable_task;
  uint8_t quitable;
  FackControl blast;
  uint16_t last_acked;
  uint16_t acked_dups;
  uint16_t unacked_dups;
  // A fack asked for up to this fragment waits for the datagrams of the activity that
  // other threads read before it (see HandleRequestFrag); -1: none waits.
  int32_t fack_owed;
  InterfaceCall interface;  // what the request's interface entry gave at its dispatch
};

struct LockGroup {
  BSS1_Lock lock;
  Activity* first;
  std::atomic<uint16_t> held;
  // The last pass that looked at every activity of the group (under the call lock): its
  // time argument and its ageing times (AgeingTimes; 0: none did). Within that second a
  // pass with the same or longer times finds nothing to do there: an activity untouched
  // since has the same silence, one touched since has none.
  uint32_t aged_second;
  uint8_t aged_times;
};

struct Activity {
  Activity* next;  // hash chain or free list
  Activity* previous;
  uuid__t uuid;
  uint32_t last_time;
  Activity* group_next;
  LockGroup* group;
  CallRecord* call;
  int32_t sequence;
  uint16_t hint;
  StateWord state;
  // Datagrams of the activity being dispatched, counted from their look-up on under the
  // activity lock: ageing, which runs on other server threads, leaves a counted record and
  // its call record alone, since the dispatch uses them before it takes the group lock.
  std::atomic<uint32_t> dispatching;
  // Of those, the ones not yet handled under the group lock (counted down before the lock
  // goes): a thread under the lock that sees more than its own knows another datagram of
  // the activity, read meanwhile, comes after it.
  std::atomic<uint32_t> arriving;
};

struct ManagerEntry {
  uuid__t type;
  const void* epv;
  ManagerEntry* next;
};

// Registration changes an entry under lock 1 (FindSlot, FindInterface and spec are for
// lock 1's holders). The dispatch reads it without the lock, from the dispatch copy below:
// a registration changes that copy between two steps of the generation count, odd
// meanwhile, and a reader keeps what it read only when the count was even and the same
// before and after (TakeInterfaceCall). The manager list grows at its head, by release
// stores of records that never change once listed.
struct InterfaceEntry {
  rpc__if_spec_t spec;
  uint32_t count;
  std::atomic<uint32_t> generation;
  std::atomic<uint8_t> in_use;
  std::atomic<uint8_t> has_managers;
  std::atomic<uint64_t> id_words[2];  // spec.id
  std::atomic<uint32_t> version;
  std::atomic<uint16_t> opcnt;
  std::atomic<rpc__server_epv_t> stubs;
  std::atomic<ManagerEntry*> managers;
};

struct ObjectEntry {
  uuid__t object;
  uuid__t type;
};

struct SocketEntry {
  uint32_t port;
  uint16_t family;
  uint32_t length;
  uint8_t address[104];
};

struct ActivityList {
  Activity* first;
  Activity* last;
};

inline constexpr uint32_t kChunkRecords = 315;
inline constexpr uint32_t kChunks = 208;
// Hash chains of the activities by UUID. A new activity's look-up walks its whole chain,
// record by record through memory not touched for a while, so the chains are many: with
// the table full (65 519 records) one holds 4 on average, with a few thousand none or one.
inline constexpr uint32_t kChains = 16381;
inline constexpr uint32_t kGroups = 32;

struct ServerPAB {
  QTR1_server_t* binding;
  Defaults** config;
  InterfaceEntry interfaces[256];
  ObjectEntry objects[256];
  void* auth_table;
  rpc__auth_logger_t logger;
  // The activity table: its chunks, hash chains and free list, under the activity lock
  // (not the call mutex, so that the look-up of one datagram's activity does not queue
  // behind the call queue's users). The count is read without the lock too.
  std::mutex activity_lock;
  Activity* chunks[kChunks];
  uint16_t limit;
  std::atomic<uint16_t> count;  // written under the activity lock, first read without
  uint16_t chunk_count;
  ActivityList chains[kChains];
  ActivityList free_list;
  std::atomic<uint16_t> interface_count;  // grows under lock 1, read without
  uint16_t object_count;
  uint32_t boot_time;
  uint8_t fault_mode;
  SocketEntry sockets[64];
  uint8_t listening;
  uint8_t management_registered;
  int16_t socket_count;
  std::atomic<uint8_t> shutdown;
  uint8_t allow_remote_shutdown;
  rpc__shut_check_t shutdown_check;
  qth::pthread_mutex_t call_mutex;
  qth::pthread_cond_t call_condition;
  CallRecord* queue_first;
  CallRecord* queue_last;
  std::atomic<uint32_t> pending;  // written under the call mutex
  uint32_t tasks;
  uint32_t max_calls;
  std::atomic<uint32_t> active;  // see SetupCall for the one change without the call mutex
  // The server's threads take turns at listening (server_execute.cpp): whether one holds
  // the listening, whether its holder is running a call (since when, in which turn),
  // whether an idle thread watches that call, how many sleep on the call condition
  // unclaimed, and how many were signalled to come.
  uint8_t listener_taken;
  uint8_t listener_running;
  uint8_t watcher;
  uint32_t listener_turn;
  BSS1_Time listener_since;
  uint32_t idle;
  uint32_t wakes;
  // Extra listeners (server_execute.cpp): whether they may come (every server socket is a
  // UDP one), how many are listening beside the holder, or about to, and how many are
  // wanted and not yet come.
  uint8_t several;
  std::atomic<uint32_t> listeners;
  uint32_t extra_wanted;
  // When the last extra listener left (steady clock, nanoseconds): what the listeners read
  // may still be on its way through the transport a moment later (see HandleRequestFrag).
  std::atomic<int64_t> extras_left_at;
  const void* conv_client_epv;
  LockGroup groups[kGroups];
  std::atomic<uint32_t> next_ageing;  // written under the call lock, first read without
  uint32_t last_expansion;
  uint32_t ageing_cursor;
  uint32_t ageing_second;  // the time argument of the last pass (under the call lock)
  // The groups a pass of ageing_second found all looked at in full with times of at least
  // aged_all_times (0: not all of them), so that a later pass of that second skips them
  // without looking at each group's mark.
  uint32_t aged_all_groups;
  uint8_t aged_all_times;
  std::atomic<uint32_t> flags;  // bit 0: call mutex held; bit 1: QRPS_TESTCONV
  CallbackGate callbacks;
  uint32_t callback_timeout;  // seconds
  uint32_t callback_share;    // percent of max_calls
  // Bytes of kept replies, per peer host and in all: a peer that never acknowledges its
  // replies may pin only so much of them.
  std::mutex kept_lock;
  std::map<uint64_t, uint64_t> kept_by_peer;
  uint64_t kept_total;
  uint64_t kept_peer_limit;
  uint64_t kept_total_limit;
};

inline constexpr uint32_t kFlagCallMutex = 0x1;
inline constexpr uint32_t kFlagTestConv = 0x2;

// The server call handle.
struct ServerHandle {
  uint16_t data_offset;
  uint16_t family;
  uint32_t magic;
  Activity* activity;
};

void LockCall(ServerPAB* s);
void UnlockCall(ServerPAB* s);
void LockGroupOf(Activity* a);
void UnlockGroupOf(Activity* a);

Activity* ActivityAt(ServerPAB* s, uint32_t index);
void MoveToFreeList(ServerPAB* s, Activity* a);  // activity lock held
void DropCircuit(CallRecord* r);
void FreeReply(Activity* a);
// Counts a reply of length bytes for the call's peer host; false when the host, or the
// process, already keeps as much as it may (the reply is then not kept).
bool CountKeptReply(CallRecord* r, uint32_t length);
// The key the call's peer host is counted under (a hash of its address text without port).
uint64_t PeerHostKey(CallRecord* r);
void SendReply(QTR1_ccb_t* circuit, Activity* a);
void SetupCall(Activity* a, uint8_t inline_flag);
void Execute(Activity* a, uint8_t inline_flag);
void Ping(QTR1_ccb_t* circuit, Activity* a, uint8_t* header);
void QuitActivity(Activity* a);
void AddCallTask(uint8_t inline_flag);
// One pass of the listening thread: waits for datagrams and dispatches them (calls go to
// the call queue). False when the listen ends: a failure or the shutdown.
// *waited: how long the transport's listen took, in nanoseconds. With senders, the
// activity of the last datagram read goes there, and *senders->mixed is set when the
// listen read one of another activity than the datagram before it.
struct ListenSenders {
  uuid__t last;
  bool mixed;
};
bool ListenOnce(ServerPAB* s, uint64_t* waited, ListenSenders* senders = nullptr);
// The steady clock in nanoseconds.
int64_t SteadyNanos();
// t plus nanos, for the deadlines of the call condition's timed waits.
BSS1_Time Later(BSS1_Time t, uint32_t nanos);
// Sets the shutdown field and wakes every idle server thread; the call mutex is held.
void EndCallTasks(ServerPAB* s, uint8_t shutdown);
void RemoveFromQueue(ServerPAB* s, CallRecord* r);
ServerHandle MakeHandle(Activity* a);
// The most who-are-you callbacks that may wait at once: the configured share
// of the listen maximum, at least one.
uint32_t CallbackLimit(const ServerPAB* s);
// Lock 1 held.
int FindInterface(const uuid__t* id, uint32_t version);

// Looks the request's interface up, without lock 1, by the header's interface hint or, when
// it is 0xFFFF, by identity: 0 with *call filled, QRP1_STC_UNK_IF when no entry in use has the
// request's identity there, QRP1_STC_OP_RNG_ERROR when its opnum is beyond the entry's.
status__t TakeInterfaceCall(ServerPAB* s, const uint8_t* header, InterfaceCall* call);
// Whether the entry a call was dispatched to is the same registration still: then it
// takes the entry's managers again, as a registration may have added some.
bool InterfaceCallStands(ServerPAB* s, InterfaceCall* call);
// Traces the failed look-up and rejects the request with its status (not a broadcast).
void RejectInterfaceCall(status__t status, QTR1_ccb_t* circuit, uint8_t* header);

// Checks a request of a call record that has an authentication object:
// obtains its encryption object when needed, compares the protocol and lets
// the object check and decrypt the packet. 0, or the status to reject with
// (a failed check also goes to the authentication logger).
status__t CheckRequest(CallRecord* r, QTR1_ccb_t* circuit, QTR1_buffer_t* buffer, void* context);
// Releases the call record's encryption object, then its authentication object.
void ReleaseAuth(CallRecord* r);

}  // namespace qrp
