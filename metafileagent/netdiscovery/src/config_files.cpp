// The seed file, the network configuration file and the router configuration file.
#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "discovery_settings.h"
#include "discovery_trace.h"
#include "line_reader.h"
#include "qavsnmp/discovery.h"
#include "qfn/regular_file.h"
#include "qfn/settings.h"
#include "records.h"
#include "state_file.h"
#include "xdpudp/text_records.h"

namespace {

// Loads networks and routers from text files into the block's chains and writes the chains back as
// text. The readers take one record at a time, stop when the block's shutdown flag is set, and log
// and skip a bad record without giving up the rest of the file. The writers hold the list lock,
// build the whole text in memory and then hand it to ReplaceStateFile. Formatter and parser of a
// record depend on each other: a change of field order or count in one needs the same change in
// the other.
RAS1_EPB seed_trace = {"QAVS_ReadNetConfigSeedFile", __FILE__, "QAVS", 0, 0};
RAS1_EPB read_net_trace = {"QAVS_ReadNetConfigFromExt", __FILE__, "QAVS", 0, 0};
RAS1_EPB write_net_trace = {"QAVS_WriteNetConfigToExt", __FILE__, "QAVS", 0, 0};
RAS1_EPB read_router_trace = {"QAVS_ReadRouterConfigFromExt", __FILE__, "QAVS", 0, 0};
RAS1_EPB write_router_trace = {"QAVS_WriteRouterConfigToExt", __FILE__, "QAVS", 0, 0};

// Both headers start with a letter. The readers skip a line whose first character is not a digit,
// so a header needs no special case when the file is read back.
constexpr const char* kNetworkHeader =
    "Network Mask,Network Address,Managed,Managed Interval,Current Response Time,Min Response "
    "Time,Max Response Time,Node Status\n";
constexpr const char* kRouterHeader = "Router Address,Router Name\n";

using qavsnmp::ReadRecord;
using qavsnmp::Record;

// Empty fields are kept, so positions stay fixed: "a,,b" gives three values and "a," gives two.
// Even an empty line gives one empty value, which is why callers may use element 0 unchecked.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> values;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(separator, start);
    if (end == std::string::npos) {
      values.push_back(line.substr(start));
      return values;
    }
    values.push_back(line.substr(start, end - start));
    start = end + 1;
  }
}

// The result stays in network order, as inet_pton stores it. Callers that need the mask as a
// number convert it with ntohl.
std::optional<uint32_t> ParseAddress(const std::string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return address.s_addr;
}

std::optional<int64_t> ParseNumber(const std::string& text, int64_t max) {
  // Requiring a leading digit refuses empty text, signs and leading blanks before the number is
  // parsed.
  if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  return qfn::ParseInteger(text, 0, max);
}

// The acquire load pairs with the release store of the flag in QAVS_ReleaseNCB. The readers ask
// before handling each record, so a long file does not hold up the stop.
bool Stopping(NetworkConfigurationBlock* block) {
  return block->NetworkShutdown.load(std::memory_order_acquire) != 0;
}

// One network record, checked whole before anything is added.
struct NetworkRecord {
  uint32_t mask = 0;  // network order
  uint32_t address = 0;
  uint16_t managed = 0;
  int32_t state = 0;
  uint32_t pollInterval = 300;
  // True only when all three response times were present and numeric; otherwise Restore leaves the
  // entry's times alone.
  bool timed = false;
  int64_t current = 0, least = 0, most = 0;
  std::string status;
};

std::optional<NetworkRecord> ParseNetworkRecord(const std::string& line) {
  std::vector<std::string> values = Split(line, ',');
  // Mask, address, managed flag, state and poll interval are required; the times and the node
  // status may be absent.
  if (values.size() < 5) return std::nullopt;
  NetworkRecord record;
  auto mask = ParseAddress(values[0]);
  auto address = ParseAddress(values[1]);
  auto managed = ParseNumber(values[2], 0xFFFF);
  auto state = ParseNumber(values[3], QAVS_NET_EXCLUDED_BY_INTERFACE);
  auto poll = ParseNumber(values[4], 0xFFFFFFFF);
  if (!mask || !address || !managed || !state || !poll) return std::nullopt;
  record.mask = *mask;
  record.address = *address;
  record.managed = static_cast<uint16_t>(*managed);
  record.state = static_cast<int32_t>(*state);
  record.pollInterval = static_cast<uint32_t>(*poll);
  // The status has no fixed position. The writer leaves out the three times when an entry has no
  // time arrays, and the status then moves from field 8 to field 5.
  size_t statusAt = 5;
  if (values.size() >= 8) {
    auto current = ParseNumber(values[5], INT32_MAX);
    auto least = ParseNumber(values[6], INT32_MAX);
    auto most = ParseNumber(values[7], INT32_MAX);
    if (current && least && most) {
      record.timed = true;
      record.current = *current;
      record.least = *least;
      record.most = *most;
      statusAt = 8;
    } else if (!values[5].empty() || !values[6].empty() || !values[7].empty()) {
      return std::nullopt;
    }
  }
  if (values.size() > statusAt) record.status = values[statusAt];
  uint32_t range = ~ntohl(record.mask);
  if (range > 0xFFFF) range = 0xFFFF;
  if (range == 0 || record.status.size() > range - 1) return std::nullopt;
  return record;
}

// The entry's lock is held throughout, so a thread that also takes it never sees a half restored
// entry.
void Restore(NetworkEntry* entry, const NetworkRecord& record) {
  std::lock_guard<std::mutex> hold(entry->EntryLock);
  entry->Managed = record.managed;
  entry->ManagementState.store(record.state, std::memory_order_release);
  entry->PollInterval = record.pollInterval;
  if (record.timed && entry->NodeCurTime != nullptr) {
    // The file may hold times up to INT32_MAX but the entry keeps 16 bits: 70000 becomes 65535
    // instead of wrapping to 4464.
    auto capped = [](int64_t value) {
      return static_cast<uint16_t>(value >= 0xFFFF ? 0xFFFF : value);
    };
    entry->NodeCurTime[0] = capped(record.current);
    entry->NodeMinTime[0] = capped(record.least);
    uint16_t most = capped(record.most);
    // A stored maximum of exactly 65535 is not taken over. The larger of the other two replaces
    // it: current 12 and minimum 3 give a maximum of 12.
    if (record.most == 0xFFFF) {
      uint16_t larger = std::max(entry->NodeCurTime[0], entry->NodeMinTime[0]);
      most = larger;
    }
    entry->NodeMaxTime[0] = most;
    QAVS_DETAIL(read_net_trace, "Assigning %d to NodeMaxTime for NetworkEntry @%p\n", most,
                static_cast<void*>(entry));
  }
  if (entry->ManagedRange <= 255 && entry->NodeStat != nullptr) {
    int count = 0;
    // The shorter of the text and the entry's own range bounds the copy, so a short status leaves
    // the remaining slots as they were.
    size_t slots = std::min(record.status.size(), static_cast<size_t>(entry->ManagedRange - 1));
    for (size_t i = 0; i < slots; ++i) {
      // Slot 0 is skipped because the index is the host number. Status "0110" sets slots 1 to 4
      // and gives a NodeCount of 2, as each character other than '0' counts.
      entry->NodeStat[i + 1] = record.status[i];
      count += record.status[i] != '0';
    }
    entry->NodeCount = count;
    QAVS_DETAIL(read_net_trace, "Network node count %d\n", count);
  }
}

void FormatNetworkRecord(NetworkEntry* entry, std::string& text) {
  std::lock_guard<std::mutex> hold(entry->EntryLock);
  char mask[INET_ADDRSTRLEN];
  char address[INET_ADDRSTRLEN];
  // NetMask is kept in host order and needs htonl here, while NetworkAddr is already in network
  // order.
  qavsnmp::DottedAddress(htonl(static_cast<uint32_t>(entry->NetMask)), mask, sizeof(mask));
  qavsnmp::DottedAddress(entry->NetworkAddr, address, sizeof(address));
  char head[160];
  snprintf(head, sizeof(head), "%s,%s,%u,%d,%u,", mask, address, entry->Managed,
           entry->ManagementState.load(std::memory_order_acquire), entry->PollInterval);
  text.append(head);
  if (entry->NodeCurTime != nullptr) {
    snprintf(head, sizeof(head), "%u,%u,%u,", entry->NodeCurTime[0], entry->NodeMinTime[0],
             entry->NodeMaxTime[0]);
    text.append(head);
  }
  // The same range condition as in Restore, so a status is written only where it can be read back.
  // A ManagedRange of 255 writes 254 characters, starting at host 1.
  if (entry->ManagedRange <= 255 && entry->NodeStat != nullptr)
    text.append(entry->NodeStat + 1, static_cast<size_t>(entry->ManagedRange - 1));
  // The closing comma yields one more empty field on reading, which the parser never looks at.
  text.append(",\n");
}

}  // namespace

namespace qavsnmp {

// A seed line is an address and an optional mask separated by blanks, the reverse of the
// configuration file's order. The result counts the networks the list accepted, not the lines
// read.
int ReadSeedNetworks(NetworkConfigurationBlock* block, FILE* file) {
  int loaded = 0;
  std::string line;
  for (Record kind; (kind = ReadRecord(file, kNetworkRecordLimit, line)) != Record::kEnd;) {
    if (Stopping(block)) break;
    if (kind == Record::kOverLong) {
      QAVS_ERROR(seed_trace, "Seed record over %zu characters ignored\n", kNetworkRecordLimit);
      continue;
    }
    std::vector<std::string> tokens;
    // Runs of blanks split into empty tokens; dropping them lets users align columns freely.
    for (const std::string& token : Split(line, ' '))
      if (!token.empty()) tokens.push_back(token);
    if (tokens.empty()) continue;
    auto address = ParseAddress(tokens[0]);
    std::optional<uint32_t> mask;
    if (address && tokens.size() > 1) mask = ParseAddress(tokens[1]);
    // A second token that is no mask refuses the record. Falling back to the class mask would load
    // a different network than the one meant.
    if (!address || (tokens.size() > 1 && !mask)) {
      QAVS_ERROR(seed_trace, "Seed record <%.64s> has no network address and mask, ignored\n",
                 line.c_str());
      continue;
    }
    uint32_t used = mask ? *mask : QAVS_GetStandardNetMask(&*address);
    if (QAVS_UpdateNetworkListEntry(&*address, static_cast<int32_t>(ntohl(used)), 1) != nullptr)
      ++loaded;
  }
  return loaded;
}

int ReadNetworkConfig(NetworkConfigurationBlock* block, FILE* file) {
  int lines = 0;
  std::string line;
  for (Record kind; (kind = ReadRecord(file, kNetworkRecordLimit, line)) != Record::kEnd;) {
    if (Stopping(block)) break;
    // Counted before any check, so the result includes the header and the ignored records.
    ++lines;
    if (kind == Record::kOverLong) {
      QAVS_ERROR(read_net_trace, "Network record over %zu characters ignored\n",
                 kNetworkRecordLimit);
      continue;
    }
    if (line.empty() || !isdigit(static_cast<unsigned char>(line[0]))) continue;
    std::optional<NetworkRecord> record = ParseNetworkRecord(line);
    if (!record) {
      QAVS_ERROR(read_net_trace, "Network record <%.64s> malformed, ignored\n", line.c_str());
      continue;
    }
    NetworkEntry* entry =
        QAVS_UpdateNetworkListEntry(&record->address, static_cast<int32_t>(ntohl(record->mask)), 1);
    if (entry == nullptr) continue;
    Restore(entry, *record);
    // This must follow Restore, so that the update is made from the restored state and not from
    // the fresh entry.
    QAVS_UpdateNetworkInfoToDCH(block, entry);
  }
  return lines;
}

int ReadRouterConfig(NetworkConfigurationBlock* block, FILE* file) {
  int lines = 0;
  std::string line;
  for (Record kind; (kind = ReadRecord(file, kRouterRecordLimit, line)) != Record::kEnd;) {
    if (Stopping(block)) break;
    ++lines;
    if (kind == Record::kOverLong) {
      QAVS_ERROR(read_router_trace, "Router record over %zu characters ignored\n",
                 kRouterRecordLimit);
      continue;
    }
    if (line.empty() || !isdigit(static_cast<unsigned char>(line[0]))) continue;
    // Only the address is taken from the record. The name that FormatRouterConfig writes after it
    // is not read back.
    auto address = ParseAddress(Split(line, ',')[0]);
    if (!address) {
      QAVS_ERROR(read_router_trace, "Router record <%.64s> malformed, ignored\n", line.c_str());
      continue;
    }
    sockaddr_in record{};
    record.sin_family = AF_INET;
    record.sin_addr.s_addr = *address;
    QAVS_UpdateDiscoveredRouter(&record, QAVS_ROUTER_VERIFY);
  }
  return lines;
}

// Takes no list lock itself: the caller must hold NetworkListLock during the walk. Each entry's
// own lock is taken inside it, so the order is list first, then entry. An empty chain gives the
// header alone.
std::string FormatNetworkConfig(NetworkConfigurationBlock* block) {
  std::string text = kNetworkHeader;
  for (NetworkEntry* entry = block->pNE.load(std::memory_order_acquire); entry != nullptr;
       entry = entry->pNext.load(std::memory_order_acquire))
    FormatNetworkRecord(entry, text);
  return text;
}

std::string FormatRouterConfig(NetworkConfigurationBlock* block) {
  std::string text = kRouterHeader;
  for (RouterEntry* router = block->pRE.load(std::memory_order_acquire); router != nullptr;
       router = router->pNextRE.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(router->EntryLock);
    text.append(router->RouterAddrString).append(",");
    if (router->RouterName != nullptr) text.append(router->RouterName);
    text.append(",\n");
  }
  return text;
}

}  // namespace qavsnmp

void QAVS_ReadNetConfigSeedFile(NetworkConfigurationBlock* block) {
  if (block == nullptr) return;
  const char* name = qavsnmp::settings::Read(qavsnmp::settings::kSeedFile);
  FILE* file = qfn::OpenRegularStream(name);
  if (file == nullptr) {
    QAVS_ERROR(seed_trace,
               "Network configuration seed file %s open failed, errno %d. No seeding network "
               "loaded\n",
               name, errno);
    return;
  }
  int loaded = qavsnmp::ReadSeedNetworks(block, file);
  // The stream is closed here and not in the reader, also when a shutdown ended the reading early.
  fclose(file);
  QAVS_DETAIL(seed_trace, "%d network(s) loaded from network configuration seed file\n", loaded);
}

void QAVS_ReadNetConfigFromExt(NetworkConfigurationBlock* block) {
  if (block == nullptr) return;
  if (block->NetworkConfigFile == nullptr) {
    QAVS_ERROR(read_net_trace, "***** Network configuration file pointer is NULL\n");
    return;
  }
  FILE* file = qfn::OpenRegularStream(block->NetworkConfigFile);
  if (file == nullptr) {
    QAVS_ERROR(read_net_trace,
               "Network configuration file %s open failed, ErrorText <%s>. Load network "
               "configuration bypassed\n",
               block->NetworkConfigFile, strerror(errno));
    return;
  }
  int lines = qavsnmp::ReadNetworkConfig(block, file);
  fclose(file);
  QAVS_DETAIL(read_net_trace, "%d network record(s) loaded from network configuration file %s\n",
              lines, block->NetworkConfigFile);
}

void QAVS_WriteNetConfigToExt(NetworkConfigurationBlock* block) {
  if (block == nullptr) return;
  if (block->NetworkConfigFile == nullptr) {
    QAVS_ERROR(write_net_trace, "***** Network configuration file pointer is NULL\n");
    return;
  }
  // Held over both the formatting and the file replacement, so anyone who needs this lock also
  // waits for the disk.
  std::lock_guard<std::mutex> list(block->NetworkListLock);
  std::string text = qavsnmp::FormatNetworkConfig(block);
  if (!qavsnmp::ReplaceStateFile(block->NetworkConfigFile, text)) {
    QAVS_ERROR(write_net_trace, "***** Network configuration file %s open failed, errno %d\n",
               block->NetworkConfigFile, errno);
    return;
  }
  // Each record ends in one newline and the header has one too: two networks give three newlines,
  // and 3 - 1 is logged as 2.
  int records = 0;
  for (char c : text) records += c == '\n';
  QAVS_DETAIL(write_net_trace, "%d network records written to network configuration file\n",
              records - 1);
}

void QAVS_ReadRouterConfigFromExt(NetworkConfigurationBlock* block) {
  if (block == nullptr) return;
  if (block->RouterConfigFile == nullptr) {
    QAVS_ERROR(read_router_trace, "***** Router configuration file pointer is NULL\n");
    return;
  }
  FILE* file = qfn::OpenRegularStream(block->RouterConfigFile);
  if (file == nullptr) {
    QAVS_ERROR(read_router_trace,
               "Router configuration file %s open failed, ErrorText <%s>. Load router "
               "configuration bypassed\n",
               block->RouterConfigFile, strerror(errno));
    return;
  }
  int lines = qavsnmp::ReadRouterConfig(block, file);
  fclose(file);
  QAVS_DETAIL(read_router_trace, "%d router record(s) loaded from router configuration file %s\n",
              lines, block->RouterConfigFile);
}

void QAVS_WriteRouterConfigToExt(NetworkConfigurationBlock* block) {
  if (block == nullptr) return;
  if (block->RouterConfigFile == nullptr) {
    QAVS_ERROR(write_router_trace, "***** Router configuration file pointer is NULL\n");
    return;
  }
  // RouterListLock is enough here: FormatRouterConfig walks only the router chain and takes each
  // router's own lock inside it.
  std::lock_guard<std::mutex> list(block->RouterListLock);
  std::string text = qavsnmp::FormatRouterConfig(block);
  if (!qavsnmp::ReplaceStateFile(block->RouterConfigFile, text)) {
    QAVS_ERROR(write_router_trace, "***** Router configuration file %s open failed, errno %d\n",
               block->RouterConfigFile, errno);
    return;
  }
  int records = 0;
  for (char c : text) records += c == '\n';
  QAVS_DETAIL(write_router_trace, "%d router records written to router configuration file\n",
              records - 1);
}
