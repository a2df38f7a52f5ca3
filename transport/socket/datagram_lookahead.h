// Datagrams read ahead of the receiver.
//
// A datagram socket is read two datagrams at a time (recvmmsg): when the kernel gives one,
// the socket was empty after it, and the next receive need not ask again; when it gives
// two, the second waits here for the next receive, in the order they came. A wait on one
// datagram socket receives in the same way, blocking until the first comes or the wait's
// time is up, and the receive after it takes what the wait read. This takes the read that
// would only find the socket empty, and the poll before a read, off every round trip.
#pragma once

#include <sys/socket.h>

#include <condition_variable>
#include <cstdint>
#include <memory>

struct QTRB_asd_t;

namespace qtrb {

// Largest datagram kept ahead (the largest UDP payload fits).
inline constexpr uint32_t LOOKAHEAD_MAX = 65536;

struct KeptDatagram {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t capacity = 0;
  uint32_t length = 0;
  sockaddr_storage source{};
  socklen_t source_length = 0;
};

// Reads a socket has to itself before a second datagram is read ahead (see solo_reads).
inline constexpr uint32_t SOLO_READS_BEFORE_AHEAD = 64;

// Guarded by the descriptor's stripe lock, except the slots' bytes, which only the reader
// that set `reading` touches.
struct DatagramLookahead {
  KeptDatagram slots[2];
  uint32_t first = 0;  // slot of the oldest datagram kept
  uint32_t held = 0;   // datagrams kept, in arrival order from `first`
  bool reading = false;
  // The read that filled the slots found the socket empty after them; the dispatched
  // arrivals counted before it.
  bool emptied = false;
  uint32_t emptied_arrivals = 0;
  // Several threads wait on the socket at once: none keeps a datagram ahead, which the
  // others, blocked in the kernel, would not see; each reads one at a time, into a slot of
  // its own. Once none of them waits any more, and the socket has been read alone for a
  // while, it is read ahead again.
  bool shared = false;
  uint32_t own_readers = 0;  // threads in a wait of their own on the socket
  // Reads in a row that found no other reader since the socket was last shared (a socket
  // starts alone). Only after SOLO_READS_BEFORE_AHEAD of them is a second datagram read
  // ahead again: readers come and go in bursts, and one that comes while another reads two
  // could take a datagram between them, which it would then hand out before the one kept.
  uint32_t solo_reads = SOLO_READS_BEFORE_AHEAD;
  // The reader that set `reading` reads a second datagram ahead. A reader that comes
  // meanwhile does not block in the kernel beside it (it could take a datagram between
  // the two and give it out before the one kept ahead): it waits here, `awaiting` of
  // them, until the read is kept.
  bool reading_ahead = false;
  uint32_t awaiting = 0;
  std::condition_variable_any read_kept;
  // Wakes sent to end one thread's wait (SendOwnWake) and not yet received. The socket's
  // readers also wake each other for datagrams left queued; such a wake, received by a
  // thread of its own wait, is no wake of that thread and its receive goes on.
  uint32_t meant_wakes = 0;
};

// What a take from the lookahead gave.
enum class Taken {
  none,     // nothing was kept
  more,     // a datagram; more may wait, kept or in the socket
  emptied,  // the last datagram kept, and the socket was empty after it
};

// Gives the oldest datagram kept ahead, if any, as a receive would (cut to the buffer as
// the kernel cuts it). With `emptied`, `arrivals` is the count of dispatched arrivals
// before the read that found the socket empty. The caller holds the descriptor's stripe
// lock.
Taken TakeLookahead(QTRB_asd_t* asd, void* buffer, uint32_t length, uint32_t* received,
                    void* address, uint32_t capacity, uint32_t* address_length, uint32_t* arrivals);

// Reads the next datagram into the buffer, without waiting, and keeps a second one, if
// the socket holds one, ahead. Returns what recvfrom would, whether one is now kept, and
// whether the socket was found empty after the one returned.
ssize_t ReceiveAhead(QTRB_asd_t* asd, void* buffer, uint32_t length, void* address,
                     socklen_t* address_length, bool* kept, bool* emptied);

// Waits up to `timeout_ms` (-1: no limit) for a datagram and keeps it, with a second one
// that came with it, ahead. Returns the datagrams kept (0 when the time ran out or a wake
// came, or -1 with errno; EBUSY when there is no memory for the lookahead). With `ready`, a
// socket known to be readable already (a datagram kept ahead, a refusal seen) is not
// waited on: *ready says so, and 0 is returned.
//
// On a socket that several threads wait on at once (the wait finds another reader in its
// receive, and from then on), each blocks in a receive of its own, so that the kernel hands
// an arrival to one of them, and keeps what it received for its own next receive (other
// threads neither see nor take it). *shared then tells the caller so. A wait that finds
// another reader reading ahead waits for that read instead (0 is returned): what it keeps
// is taken before anything the kernel still holds. A thread keeps one datagram of its own
// at a time: while it keeps one for another socket, its wait here fails with EBUSY.
int WaitAhead(QTRB_asd_t* asd, int64_t timeout_ms, bool* woken, bool* shared,
              bool* ready = nullptr);

// Takes the datagram this thread's own wait on the shared socket kept (see WaitAhead), as
// a receive would; false when it kept none.
bool TakeOwnKept(QTRB_asd_t* asd, void* buffer, uint32_t length, uint32_t* received, void* address,
                 uint32_t capacity, uint32_t* address_length);

// Ends a WaitAhead in another thread: an empty datagram the socket sends itself, which
// no receive passes on, counted as meant for a waiter (see meant_wakes). False when it
// could not be sent.
bool SendOwnWake(QTRB_asd_t* asd);

// Marks the socket as waited on by several threads at once (see `shared`); for good.
void ShareReaders(QTRB_asd_t* asd);

// Whether datagrams are kept ahead now; the caller holds the descriptor's stripe lock.
bool HoldsLookaheadLocked(const QTRB_asd_t* asd);

// Frees what the descriptor keeps ahead; the descriptor is being released.
void ReleaseLookahead(QTRB_asd_t* asd);

}  // namespace qtrb
