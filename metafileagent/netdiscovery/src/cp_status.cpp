// The pool of status records handed to a standalone caller's hook.
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "discovery_trace.h"
#include "network_monitor.h"
#include "records.h"
#include "xdpudp/addresses.h"
#include "xdpudp/storage.h"

namespace {

RAS1_EPB cp_trace = {"QAVS_FormatCPnotifyStatus", __FILE__, "QAVS", 0, 0};

// Room of each text, its zero included, so that the five always fit one record.
constexpr size_t kNameRoom = 256;
constexpr size_t kAddressRoom = 16;
// "Inactive" is the longest status text: 8 characters and the zero.
constexpr size_t kStatusRoom = 9;
constexpr size_t kTypeRoom = 256;
// What the other four leave, 537 bytes less than Texts. Texts has to be longer than that, since
// the subtraction is unsigned and would wrap to a huge room.
constexpr size_t kDescriptionRoom =
    sizeof(CPStatusRecord::Texts) - kNameRoom - kAddressRoom - kStatusRoom - kTypeRoom;

struct CPStatusPool {
  std::mutex Lock;
  // Held by pointer so that a record keeps its address when the vector grows while a hook still
  // has it. Records are reused through InUse, not erased.
  std::vector<std::unique_ptr<CPStatusRecord>> Records;
};

CPStatusPool& Pool() {
  static CPStatusPool pool;
  return pool;
}

// Copies at most room - 1 characters and the zero; the position after it.
char* PutText(char* out, const char* text, size_t room) {
  // A longer text is cut. A room of 0 would wrap here, so it must be at least 1.
  size_t length = strnlen(text, room - 1);
  memcpy(out, text, length);
  out[length] = '\0';
  return out + length + 1;
}

}  // namespace

CPStatusRecord* QAVS_GetNextCPstatus() {
  CPStatusPool& pool = Pool();
  std::lock_guard<std::mutex> hold(pool.Lock);
  for (const auto& record : pool.Records) {
    if (record->InUse == '0') {
      // Claimed under the lock, so two threads can't get the same record. Its old texts remain
      // until the formatter overwrites them.
      record->InUse = '1';
      return record.get();
    }
  }
  if (pool.Records.size() >= static_cast<size_t>(QAVS_CP_STATUS_POOL_LIMIT)) {
    QAVS_ERROR(cp_trace, "*****all %d node status records are in use, status not reported\n",
               QAVS_CP_STATUS_POOL_LIMIT);
    return nullptr;
  }
  pool.Records.push_back(std::make_unique<CPStatusRecord>());
  pool.Records.back()->InUse = '1';
  return pool.Records.back().get();
}

void QAVS_ReleaseCPstatus(CPStatusRecord* record) {
  if (record == nullptr) return;
  std::lock_guard<std::mutex> hold(Pool().Lock);
  // From here another thread may claim and overwrite the record, so the caller must be done with
  // its texts.
  record->InUse = '0';
}

CPStatusRecord* QAVS_FormatCPnotifyStatus(char status, ManagedNodeEntry* node) {
  CPStatusRecord* record = QAVS_GetNextCPstatus();
  if (record == nullptr) return nullptr;
  if (node->HostName == nullptr) {
    char* name = nullptr;
    if (QAV0_ConvertAddrToName(reinterpret_cast<const sockaddr*>(&node->Address), &name, 0) == 1 &&
        name != nullptr) {
      node->HostName = qavsnmp::CopyRowValue(name, kNameRoom - 1);
      QAV0_FreeStorage(&name);
    } else {
      QAV0_FreeStorage(&name);
      // The address stands in as the name and stays in the node, so later calls here skip the
      // lookup.
      node->HostName = qavsnmp::CopyRowValue(node->AddressText, kAddressRoom);
    }
    if (node->HostName == nullptr) {
      QAVS_ERROR(cp_trace, "*****unable to allocate %d bytes for managed node entry <%s>\n",
                 static_cast<int>(strlen(node->AddressText) + 1), node->AddressText);
      // Without this the claimed record would stay in use and count against the limit.
      QAVS_ReleaseCPstatus(record);
      return nullptr;
    }
  }
  const char* statusText = status == 'A' ? "Active" : status == 'I' ? "Inactive" : "Unknown";
  const char* type = node->NodeType != nullptr ? node->NodeType
                     : status == 'A'           ? "IP Node"
                                               : "Unknown";
  const char* description = node->SysDescription != nullptr ? node->SysDescription : "Unavailable";
  char* out = record->Texts;
  out = PutText(out, node->HostName, kNameRoom);
  out = PutText(out, node->AddressText, kAddressRoom);
  out = PutText(out, statusText, kStatusRoom);
  out = PutText(out, type, kTypeRoom);
  PutText(out, description, kDescriptionRoom);
  return record;
}
