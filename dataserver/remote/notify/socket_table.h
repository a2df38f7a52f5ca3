// The notify-socket table of the global store: one entry per socket this process can be
// called back on, from which path creation picks the address it gives a server. The
// entry's requester bytes hold, by field, the socket's protocol sequence, its address,
// the address length and the status of opening it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qfn/ras1.h"
#include "qlbcore/global_store.h"
#include "qlbreq/notify.h"

namespace qlbreq::notify {

inline constexpr size_t kSocketAddressSize = 104;
inline constexpr size_t kSocketNameSize = sizeof(SQL1_NotifySocket::socketText);
// Sockets a table is made for at most (the families the runtime can offer).
inline constexpr uint32_t kMaxSockets = 128;

// Places in requesterData.
inline constexpr size_t kEntryFamily = 0;           // u16
inline constexpr size_t kEntryAddress = 4;          // kSocketAddressSize bytes
inline constexpr size_t kEntryAddressLength = 108;  // u32
inline constexpr size_t kEntryOpenStatus = 112;     // u32, 0 when in use

struct SocketFields {
  uint16_t family = 0;
  const uint8_t* address = nullptr;
  uint32_t addressLength = 0;
  const char* name = nullptr;  // kSocketNameSize characters at most
  uint32_t port = 0;
  uint32_t openStatus = 0;
};
// Writes an entry; at most kSocketNameSize characters of the name (a full field has no NUL).
void WriteEntry(SQL1_NotifySocket& entry, const SocketFields& fields, size_t nameLength);
uint16_t EntryFamily(const SQL1_NotifySocket& entry);
uint32_t EntryAddressLength(const SQL1_NotifySocket& entry);
const uint8_t* EntryAddress(const SQL1_NotifySocket& entry);
uint32_t EntryOpenStatus(const SQL1_NotifySocket& entry);

// The request context's sockets anchor (the sockets the process already listens on), or
// null: a u32 count, then records of a word, the address (104 bytes), its length (u32),
// the printable name (100 characters) and the port (u32).
const unsigned char* SocketsAnchor();
uint32_t AnchorCount(const unsigned char* anchor);

// Allocates the table for count entries (requester heap, cleared) into the store's server
// data, tracing with the prefix given; false when there is no storage (traced, the table
// absent and no socket in use).
bool AllocateTable(RAS1_EPB* trace, const char* prefix, SQL1_ServerData* data, uint32_t count);

// How an anchor's printable name goes into the table: whole (100 characters), or up to
// its first "[" (at most 99).
enum class NameForm { kWhole, kHost };
// Copies the anchor's sockets into the table, at most as many as it has entries; sets the
// number in use.
void CopyAnchorSockets(const unsigned char* anchor, SQL1_ServerData* data, uint32_t entries,
                       NameForm form);

}  // namespace qlbreq::notify
