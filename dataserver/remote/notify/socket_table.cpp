/*
 * Fills and reads the table of sockets that the notify server keeps in its server data. The source
 * is either the host's anchor, copied record by record, or entries that SQL1_Server's family loop
 * writes one at a time. Both go through WriteEntry, whose offsets and widths the Entry readers
 * must match. AllocateTable has to succeed before anything is copied, and the caller keeps the
 * entry count that bounds later copies.
 */
#include "socket_table.h"

#include <algorithm>
#include <cstring>

#include "qfn/bytes.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/sockets_anchor.h"
#include "qlbcore/sql1.h"

namespace qlbreq::notify {

namespace anchor_record = qlbcore::sockets_anchor;

void WriteEntry(SQL1_NotifySocket& entry, const SocketFields& fields, size_t nameLength) {
  // Clearing first leaves zeros after a short name or address, so nothing of an earlier use of the
  // entry shows through.
  std::memset(&entry, 0, sizeof entry);
  qfn::StoreNative<uint16_t>(entry.requesterData + kEntryFamily, fields.family);
  // The stored length is the cut one, so a reader that trusts it stays within the address area.
  const uint32_t length = std::min<uint32_t>(fields.addressLength, kSocketAddressSize);
  if (fields.address != nullptr)
    std::memcpy(entry.requesterData + kEntryAddress, fields.address, length);
  qfn::StoreNative<uint32_t>(entry.requesterData + kEntryAddressLength, length);
  qfn::StoreNative<uint32_t>(entry.requesterData + kEntryOpenStatus, fields.openStatus);
  if (fields.name != nullptr)
    std::memcpy(entry.socketText, fields.name, std::min(nameLength, kSocketNameSize));
  entry.port = fields.port;
}

uint16_t EntryFamily(const SQL1_NotifySocket& entry) {
  return qfn::LoadNative<uint16_t>(entry.requesterData + kEntryFamily);
}
uint32_t EntryAddressLength(const SQL1_NotifySocket& entry) {
  return qfn::LoadNative<uint32_t>(entry.requesterData + kEntryAddressLength);
}
const uint8_t* EntryAddress(const SQL1_NotifySocket& entry) {
  return entry.requesterData + kEntryAddress;
}
uint32_t EntryOpenStatus(const SQL1_NotifySocket& entry) {
  return qfn::LoadNative<uint32_t>(entry.requesterData + kEntryOpenStatus);
}

// Null when the context, its block or the slot is absent; SQL1_Server then builds the table from
// the runtime's families and runs its own listener.
const unsigned char* SocketsAnchor() {
  void** block = _ctx1ab != nullptr ? static_cast<void**>(*_ctx1ab) : nullptr;
  return block != nullptr ? static_cast<const unsigned char*>(block[SQL1_SLOT_LOCAL_SOCKETS])
                          : nullptr;
}

uint32_t AnchorCount(const unsigned char* anchor) {
  return std::min(qfn::LoadNative<uint32_t>(anchor), kMaxSockets);
}

bool AllocateTable(RAS1_EPB* trace, const char* prefix, SQL1_ServerData* data, uint32_t count) {
  const size_t size = size_t{count} * sizeof(SQL1_NotifySocket);
  auto* table =
      static_cast<SQL1_NotifySocket*>(size > 0 ? qlbdsmal(size, __FILE__, __LINE__) : nullptr);
  // A count of zero ends here too, since no storage is requested for it; data->sockets keeps its
  // old value.
  if (table == nullptr) {
    RAS1_Printf(trace, __LINE__, "SQL1_Server SocketName area Allocation failed status %d\n",
                SQL1_NOTIFY_NO_AREA);
    data->socketCount = 0;
    return false;
  }
  std::memset(table, 0, size);
  data->sockets = table;
  if (qfn::RAS1_Level(trace) & RAS1_DETAIL)
    RAS1_Printf(trace, __LINE__, "%sSocketName area allocated size=%d at=%p entry=%d count=%d\n",
                prefix, static_cast<int>(size), static_cast<void*>(table),
                static_cast<int>(sizeof(SQL1_NotifySocket)), static_cast<int>(count));
  return true;
}

void CopyAnchorSockets(const unsigned char* anchor, SQL1_ServerData* data, uint32_t entries,
                       NameForm form) {
  // The table may date from an earlier call: with 2 entries and 5 sockets in the anchor, 2 are
  // copied and socketCount becomes 2.
  const uint32_t count = std::min(AnchorCount(anchor), entries);
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* record = anchor_record::Record(anchor, i);
    const char* name = reinterpret_cast<const char*>(record + anchor_record::kName);
    // The length is bounded because a name that fills its field need not end in a NUL.
    size_t nameLength = strnlen(name, kSocketNameSize);
    if (form == NameForm::kHost) {
      // The host form drops the bracketed part: "ip:host[99]" is cut to its first 7 characters,
      // "ip:host".
      const void* bracket = std::memchr(name, '[', nameLength);
      if (bracket != nullptr)
        nameLength = static_cast<size_t>(static_cast<const char*>(bracket) - name);
      nameLength = std::min(nameLength, kSocketNameSize - 1);
    }
    SocketFields fields;
    fields.address = record + anchor_record::kAddress;
    fields.addressLength = qfn::LoadNative<uint32_t>(record + anchor_record::kAddressLength);
    fields.name = name;
    fields.port = qfn::LoadNative<uint32_t>(record + anchor_record::kPort);
    WriteEntry(data->sockets[i], fields, nameLength);
  }
  data->socketCount = static_cast<uint16_t>(count);
}

}  // namespace qlbreq::notify
