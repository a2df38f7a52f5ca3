// The SNMP provider's readers of outside input. Input: a mode byte, then the bytes.
//   0  an agent's answer: the checks of QAVP_SNMPverifyResponsePDU and the GETNEXT
//      instance step (request id 1, column ifDescr)
//   1  an AGENTINFO text through its grammar (names only: nothing is resolved), each
//      agent's port suffix
//   2  node community file records, read as the file reader reads them
//   3  network name file records, read as the file reader reads them
//   4  MIB interest file lines, read as the start-up reader reads them (cipher texts
//      deciphered under the key file made below, clear ones as they are), each accepted
//      record through the AGENTINFO grammar
//   5  VarBinds of answers into attributes: a type byte (one of the letters below), a size
//      byte, then the VarBinds, each loaded for its own identifier
//   6  managed node list files: records as the list loader reads them (names, filters,
//      nodes with ports), the add and remove rewrites of a node, and the text read as the
//      configuration file of list files
//   7  parameters of MNLADD and MNLREMOVE requests ("LIST=", "NODE=" and the node names)
//   8  TRAPEMIT parameters through the trap emitter, sent to the loopback's discard port
//   9  trap destination texts of numeric addresses and "[port]" suffixes
//  10  take-action parameters (SET, MONITOR with nested AGENTINFO, MANAGE) through the
//      take-action check; letters of a NETADDR= value become digits, so that nothing goes
//      to a name service
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config_records.h"
#include "mib_interest_records.h"
#include "node_list_records.h"
#include "qbscore/cry.h"
#include "qfuzz/silent_trace.h"
#include "snmp_decoders.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_mib_table.h"
#include "xdpudp/snmp_request.h"
#include "xdpudp/snmp_take_action.h"
#include "xdpudp/snmp_trap.h"
#include "xdpudp/storage.h"

namespace {

void Answer(const uint8_t* data, size_t size) {
  // The answer sits in a datagram buffer of its own size, as received.
  size_t length = size < QAVP_SNMP_UDP_BUFFER_SIZE ? size : QAVP_SNMP_UDP_BUFFER_SIZE;
  std::vector<uint8_t> buffer(data, data + length);
  int32_t status = 0;
  int32_t index = 0;
  int32_t received = 0;
  QAVP_SNMPverifyResponsePDU(buffer.data(), static_cast<int>(buffer.size()), 1, &status, &index,
                             &received);
  char instance[QAVP_SNMP_INSTANCE_SIZE] = "";
  xdpudp::snmp::InstanceOfAnswer(buffer.data(), static_cast<int>(buffer.size()), 1,
                                 "1.3.6.1.2.1.2.2.1.2", instance);
}

void AgentInfo(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<xdpudp::snmp::AgentItem> items;
  xdpudp::snmp::ParseAgentInfo(text.c_str(), &items);
  for (xdpudp::snmp::AgentItem& item : items) {
    uint16_t port = QAVP_SNMP_AGENT_PORT;
    QAVP_ObtainAgentPortNumber(item.agent.data(), &port, 1);
    QAVP_ObtainAgentPortNumber(item.alternates.data(), &port, 0);
  }
}

void Records(const uint8_t* data, size_t size, bool community) {
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (file == nullptr) return;
  std::string record;
  for (int got; (got = xdpudp::snmp::ReadConfigRecord(file, &record)) != 0;) {
    if (got < 0) continue;
    std::string first;
    std::string second;
    if (community)
      xdpudp::snmp::ParseCommunityRecord(record, &first, &second);
    else
      xdpudp::snmp::ParseNetworkNameRecord(record, &first, &second);
  }
  fclose(file);
}

void ListFile(const uint8_t* data, size_t size) {
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (file == nullptr) return;
  std::string record;
  for (int got; (got = xdpudp::snmp::ReadConfigRecord(file, &record)) != 0;) {
    if (got < 0) continue;
    switch (xdpudp::snmp::ClassifyListRecord(record)) {
      case xdpudp::snmp::ListRecordKind::kListName:
        if (xdpudp::snmp::ListNameOfRecord(record).size() > 16) abort();
        break;
      case xdpudp::snmp::ListRecordKind::kFilter:
        xdpudp::snmp::FilterOfRecord(record);
        break;
      case xdpudp::snmp::ListRecordKind::kNodes:
        xdpudp::snmp::NodesOfRecord(record);
        break;
      case xdpudp::snmp::ListRecordKind::kSkipped:
        break;
    }
  }
  fclose(file);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bool changed = false;
  std::string added = xdpudp::snmp::AddNodeToListText(text, "host1", &changed);
  // Removing what was just added and adding it again gives the added text back.
  std::string removed = xdpudp::snmp::RemoveNodeFromListText(added, "host1", &changed);
  if (xdpudp::snmp::AddNodeToListText(removed, "host1", &changed) != added) abort();
  xdpudp::snmp::NamesOfConfigText(text);
}

void NodeRequest(const uint8_t* data, size_t size) {
  std::string parameter(reinterpret_cast<const char*>(data), size);
  std::string list;
  std::vector<std::string> nodes;
  if (!xdpudp::snmp::ParseNodeRequest(parameter, &list, &nodes)) return;
  if (nodes.size() > 1024) abort();
  for (const std::string& node : nodes)
    if (node.empty() || node.size() > 255) abort();
}

// A key file of the cipher service for the cipher texts of the corpus: AES-256 under 32
// bytes of 0x3C.
void MakeKeyFile() {
  static const bool made = [] {
    const char* tmp = getenv("TMPDIR");
    std::string dir =
        std::string(tmp ? tmp : "/tmp") + "/metafile_snmp_fuzz." + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    setenv("KEYFILE_DIR", dir.c_str(), 1);
    if (getenv("PXURTE_DIR") == nullptr) setenv("PXURTE_DIR", QBS_PXU_RUNTIME_DIR, 1);
    std::vector<unsigned char> key(32, 0x3c);
    return CRY_SetKey("AES256", key.data(), 32) == CRY_OK;
  }();
  (void)made;
}

void InterestLines(const uint8_t* data, size_t size) {
  MakeKeyFile();
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (file == nullptr) return;
  std::string line;
  std::string record;
  bool tooLong = false;
  while (xdpudp::snmp::NextInterestLine(file, &line, &tooLong)) {
    if (tooLong || !xdpudp::snmp::ReadInterestLine(line, &record)) continue;
    std::vector<xdpudp::snmp::AgentItem> items;
    xdpudp::snmp::ParseAgentInfo(record.c_str(), &items);
  }
  fclose(file);
}

// One source of a table, made once, whose attributes the VarBinds load.
struct ValueTable {
  DP_Anchor* anchor = nullptr;
  SourceEntry* source = nullptr;
};
const ValueTable& Values() {
  static const ValueTable made = [] {
    QAVP_RuntimeServices table = xdpudp::RuntimeTable();
    QAVP_RegisterRuntimeServices(&table);
    ValueTable v;
    v.anchor = xdpudp::CreateAnchor(QAVP_DP_SNMP, 0);
    ApplicationEntry* application = QAVP_InitializeApplicationEntry(v.anchor, "FUZZ", 1, nullptr);
    TableEntry* t = QAVP_InitializeTableEntry(application, "T", "P", "60", nullptr, QAVP_DP_SNMP);
    v.source = QAVP_InitializeSourceEntry(v.anchor, t, "BASE", nullptr, nullptr, nullptr);
    return v;
  }();
  return made;
}

void VarBinds(const uint8_t* data, size_t size) {
  static const char kTypes[] = "DCUNG?#%S";
  if (size < 2) return;
  SourceEntry* source = Values().source;
  if (source == nullptr) return;
  std::string type(1, kTypes[data[0] % (sizeof kTypes - 1)]);
  // Text sizes 1 to 256; a counter's range as its size text (2 or 4 bytes).
  const std::string sizeText =
      type == "C" ? (data[1] % 2 == 0 ? "9999" : "999999") : std::to_string(data[1] + 1);
  AttributeEntry* attribute = QAVP_InitializeAttrEntry(Values().anchor, source, "fuzz", type.data(),
                                                       sizeText.c_str(), 0, 0, nullptr, nullptr);
  if (attribute == nullptr) return;
  attribute->UnsignedInt = (data[1] & 0x80) != 0 ? 1 : 0;
  std::vector<uint8_t> buffer(data + 2, data + size);
  uint8_t* cursor = buffer.data();
  const uint8_t* end = buffer.data() + buffer.size();
  while (cursor < end) {
    // The requested identifier: the VarBind's own first field when it has one.
    const uint8_t* requested = cursor + 2 < end ? cursor + 2 : cursor;
    int32_t requestedLength =
        cursor + 3 < end ? static_cast<int32_t>(std::min<size_t>(2 + cursor[3], end - requested))
                         : 0;
    uint8_t* before = cursor;
    QAVP_SNMPloadAttributeFromBER(&cursor, end, source, attribute, requested, requestedLength, "1");
    if (attribute->ActualAttrValueSize > attribute->MaxAttrValueSize) abort();
    if (cursor == before) break;
  }
  QAVP_ReleaseAttributeEntry(source, attribute);
}

// A TRAPEMIT parameter through the emitter's keyword parsing and message building; the
// first DEST( is the discard port of the loopback, so the input's own DEST( is never
// resolved.
void TrapParameter(const uint8_t* data, size_t size) {
  std::string parameter =
      "DEST(127.0.0.1[9]) " + std::string(reinterpret_cast<const char*>(data), size);
  parameter = parameter.c_str();
  ActionEntry entry{};
  entry.ActionParm = parameter.data();
  QAVP_EmitSNMPtrap(nullptr, &entry);
  if (entry.ActionResult != nullptr) {
    if (strlen(entry.ActionResult) >= QAVP_TRAP_RESULT_SIZE) abort();
    QAV0_FreeStorage(reinterpret_cast<void**>(&entry.ActionResult));
  }
}

// A destination text over numeric addresses, ports and separators only, so that nothing
// goes to a name service.
void TrapDestinations(const uint8_t* data, size_t size) {
  static constexpr char kAlphabet[] = "0123456789.:[], ";
  std::string text;
  for (size_t i = 0; i < size; ++i) text += kAlphabet[data[i] % (sizeof kAlphabet - 1)];
  int count = -1;
  sockaddr_in6* array = QAVP_ConstructTrapDestinationArray(text.c_str(), &count);
  if (count < 0 || (count > 0) != (array != nullptr)) abort();
  if (array != nullptr) QAV0_FreeStorage(reinterpret_cast<void**>(&array));
}

// The take-action check of the owner "SNMP Control" over the parameter; a MANAGE request
// it makes is freed with the entry.
void TakeActionParameter(const uint8_t* data, size_t size) {
  std::string parameter(reinterpret_cast<const char*>(data), size);
  parameter = parameter.c_str();
  for (size_t at = parameter.find("NETADDR="); at != std::string::npos;
       at = parameter.find("NETADDR=", at + 1))
    for (size_t i = at + 8; i < parameter.size() && parameter[i] != ' '; ++i)
      if (isalpha(static_cast<unsigned char>(parameter[i])) != 0)
        parameter[i] = static_cast<char>('0' + parameter[i] % 10);
  static DP_Anchor* const anchor = xdpudp::CreateAnchor(QAVP_DP_SNMP, 0);  // to process end
  ActionEntry* entry = QAVP_AllocateActionEntry(anchor);
  if (entry == nullptr) abort();
  entry->ActionName = xdpudp::CopyActionText("SNMP");
  entry->ActionOwner = xdpudp::CopyActionText("SNMP Control");
  entry->ActionParm = xdpudp::CopyActionText(parameter.c_str());
  entry->SourceNode = xdpudp::CopyActionText("host1:MIB2TABLE00");
  const int result = QAVP_CheckSNMPtakeAction(anchor, entry);
  if ((result == 1) != (entry->ActionStatus == 0)) abort();
  QAVP_ReleaseActionEntry(entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size < 1) return 0;
  switch (data[0] % 11) {
    case 0:
      Answer(data + 1, size - 1);
      break;
    case 1:
      AgentInfo(data + 1, size - 1);
      break;
    case 2:
      Records(data + 1, size - 1, true);
      break;
    case 3:
      Records(data + 1, size - 1, false);
      break;
    case 4:
      InterestLines(data + 1, size - 1);
      break;
    case 5:
      VarBinds(data + 1, size - 1);
      break;
    case 6:
      ListFile(data + 1, size - 1);
      break;
    case 7:
      NodeRequest(data + 1, size - 1);
      break;
    case 8:
      TrapParameter(data + 1, size - 1);
      break;
    case 9:
      TrapDestinations(data + 1, size - 1);
      break;
    case 10:
      TakeActionParameter(data + 1, size - 1);
      break;
  }
  return 0;
}
