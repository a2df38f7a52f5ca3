// The runtime's process blocks and its start-up: the defaults block with the
// protocol and interface tables, the partition name, the transport settings
// with their keywords and port map, the packet-layer block and the qrpstat
// console command.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "internal.h"
#include "packet_header.h"
#include "qwb/qwb.h"
#include "settings_table.h"

namespace qrp {

namespace {

// Builds the blocks that the runtime keeps for the process and hands out the transport settings.
// QRP0_Defaults resolves the runtime block, whose constructor resolves the defaults block; that
// one fills the protocol and interface tables, registers ConfigureTIB and the keyword handlers
// with the transport, and adds the console command. SettingsOf later asks the transport for the
// TIB of a protocol sequence and caches the pointer. The packet block refers to the defaults block
// and so brings it up first. QRP0_StatusQTR turns transport statuses into runtime ones.
const BuildInfo kBuild = {
    {__DATE__, __TIME__, "rpc", "Linux", "x86_64", "", "", "", "", "", "", "", "", "QRP", "1",
     "", "", "QRP datagram runtime 1.0"},
    {"-std=c++20", "", "", "", "", "", ""}};

// Protocols left out of the interface tables. They are compared after the code's 0x80 bit is
// masked off, so 0x92 matches 0x12.
constexpr uint16_t kConnectionCodes[] = {0x12, 0x14, 0x32, 0x34};

// Supplies the record size that the transport call wants, which gives BuildInterfaceTables a plain
// two-argument query that a caller can replace.
QTR1_stc_t QueryProtseq(uint16_t code, QTR1_queryprotseq_t* record) {
  return QTR1_QueryProtseq(code, record, sizeof *record);
}

void NewSDB(void* block);
void NewRuntimePAB(void* block);
void NewPacketPAB(void* block);
void NewPacketSettings(void* block);

BSS1_Descriptor g_sdb = {sizeof(Defaults), NewSDB, nullptr, 0, nullptr};
// Both words point at the one Defaults block. QRP0_Defaults hands out the address of word1, so
// this block has to live as long as any user of that address.
struct RuntimePAB {
  Defaults* word0;
  Defaults* word1;
};
BSS1_Descriptor g_runtime = {sizeof(RuntimePAB), NewRuntimePAB, nullptr, 0, nullptr};
BSS1_Descriptor g_packet = {sizeof(PacketPAB), NewPacketPAB, nullptr, 0, nullptr};
BSS1_Descriptor g_packet_settings = {sizeof(PacketSettings), NewPacketSettings, nullptr, 0,
                                     nullptr};

struct Keyword {
  const char* name;
  QTR1_keyword_handler_t handler;
  uint32_t flags;
};
const Keyword kKeywords[] = {
    {"mtu", KeywordMTU, 1},         {"port", KeywordPORT, 0},
    {"ping", KeywordPING, 1},       {"frag", KeywordFRAG, 1},
    {"work", KeywordWORK, 0},       {"blast", KeywordBLAST, 1},
    {"reply", KeywordREPLY, 1},     {"limit", KeywordLIMIT, 0},
    {"contact", KeywordCONTACT, 1}, {"request", KeywordREQUEST, 1},
    {"reliable", KeywordRELIABLE, 1}, {"shortcontact", KeywordSHORT, 0},
};

void NewSDB(void* block) {
  RAS1_FUNCTION("QRP");
  auto* d = static_cast<Defaults*>(block);
  RAS1_ComponentDebug("QRP_DEBUG=RPC_DEBUG=QPY_DEBUG=MOVANTA_DEBUG");
  d->build = &kBuild;
  // Null means that no partition is set; ReadPartition also gives null for a name it refuses.
  d->partition = ReadPartition(BSS1_GetEnv("QRP_PARTITION", nullptr));

  QTR1_querynetwork_t network{};
  network.length = sizeof network;
  // A failed query, or a network with neither protocols nor interfaces, leaves the tables unbuilt
  // while the rest of the start-up goes on.
  if (QTR1_QueryNetwork(sizeof network, &network) == QTR1_STC_OK &&
      (network.protocols != 0 || network.interfaces != 0)) {
    uint16_t codes[128];
    // Goes in as the room in codes and comes back as the number of codes. On failure it is forced
    // to 0, so the tables are allocated but stay empty.
    uint32_t count = 128;
    if (QTR1_EnumInterfaces(&count, codes) != QTR1_STC_OK) count = 0;
    BuildInterfaceTables(d, network.protocols, network.interfaces, codes, count, QueryProtseq);
  }

  // The handle must exist before the keywords are attached to it. The size given here is that of
  // the block that ConfigureTIB and the keyword handlers cast to TIB.
  QTR1_ConfigNew(&d->config_handle, sizeof(TIB), ConfigureTIB);
  for (const Keyword& k : kKeywords)
    QTR1_ConfigKeyword(d->config_handle, k.name, k.handler, k.flags, nullptr);

  // The subcommand is added only if the registration succeeded. The d passed along is what
  // ExecQrpstat finds in the record's commandData.
  CRF1_Command* command = nullptr;
  if (CRF1_Register(&command, 0, d, "qrpstat", 0,
                    "Display status of QRP (RPC Services) component", 0) == 0)
    CRF1_Subcommand(command, ExecQrpstat, d, "status", 0, "Driver label", 0);

  // Every process of the runtime also serves HTTP.
  QWB1_Initialize();
}

void NewRuntimePAB(void* block) {
  auto* pab = static_cast<RuntimePAB*>(block);
  // Resolving the defaults block here runs NewSDB when the block does not exist yet, so nothing in
  // NewSDB may call QRP0_Defaults in turn.
  auto* d = static_cast<Defaults*>(BSS1_ResolveProcess(&g_sdb, __FILE__, __LINE__));
  pab->word0 = d;
  pab->word1 = d;
}

void NewPacketSettings(void* block) { *static_cast<PacketSettings*>(block) = ReadPacketSettings(); }

void NewPacketPAB(void* block) {
  RAS1_FUNCTION("QRP");
  auto* pab = static_cast<PacketPAB*>(block);
  // Holds the address of the defaults pointer, not the block itself, so readers go through two
  // steps as DefaultsBlock does.
  pab->defaults = QRP0_Defaults();
  pab->settings =
      static_cast<PacketSettings*>(BSS1_ResolveProcess(&g_packet_settings, __FILE__, __LINE__));
  QRPT0_MutexInit(&pab->client_mutex);
  RAS1_TRACE(RAS1_DETAIL, "Client (%i) pPab->Lock initialized\n       client mutex at %p\n", 0,
             static_cast<void*>(&pab->client_mutex));
  QRPT0_MutexInit(&pab->server_mutex);
  RAS1_TRACE(RAS1_DETAIL, "Server (%i) pPab->Lock initialized\n       server mutex at %p\n", 1,
             static_cast<void*>(&pab->server_mutex));
  uuid__gen(&pab->process_uuid);
  QTR1_NewPool(&pab->pool, 1024, 0, 0);
}

// A keyword value in [low, high] into the field; anything else is refused.
QTR1_stc_t NumberInto(uint32_t* field, const QTR1_keyvalue_t* value, uint32_t low,
                      uint32_t high) {
  // Both limits are accepted. A refused value leaves the field as it was: with the limits 1 and 15
  // of KeywordPING, 15 is stored, while 16 gives a syntax error and the earlier ping stays.
  if (value->type != QTR1_VALUE_NUMBER || value->first < low || value->first > high)
    return QTR1_STC_SYNTAXERROR;
  *field = value->first;
  return QTR1_STC_OK;
}

// Null selects the system time in Now; SetClock puts another source in its place, and setting null
// again restores the system time.
std::atomic<uint32_t (*)()> g_clock{nullptr};

}  // namespace

// The block is thirteen 4-byte fields without padding. A new field changes the size handed to
// QTR1_ConfigNew and needs a value in both initialisers of ConfigureTIB.
static_assert(sizeof(TIB) == 13 * 4);

Defaults* DefaultsBlock() { return *QRP0_Defaults(); }

PacketPAB* PacketBlock() {
  return static_cast<PacketPAB*>(BSS1_ResolveProcess(&g_packet, __FILE__, __LINE__));
}

// Gives the transport's own block, not a copy, or null if the query fails. A failure is not
// cached, so the next call asks again.
const TIB* SettingsOf(uint16_t protseq) {
  Defaults* d = DefaultsBlock();
  // A protocol sequence beyond the cache array is still answered, but costs a transport query on
  // each call.
  std::atomic<const TIB*>* known =
      protseq < std::size(d->settings) ? &d->settings[protseq] : nullptr;
  if (known)
    if (const TIB* settings = known->load(std::memory_order_acquire)) return settings;
  void* block = nullptr;
  if (QTR1_ConfigQuery(d->config_handle, protseq, &block) != QTR1_STC_OK) return nullptr;
  // Release here pairs with the acquire above, so a thread that finds the pointer also sees the
  // filled block. Two threads may both query at first; each stores what it got.
  if (known) known->store(static_cast<const TIB*>(block), std::memory_order_release);
  return static_cast<const TIB*>(block);
}

uint32_t Now() {
  if (auto clock = g_clock.load()) return clock();
  return static_cast<uint32_t>(BSS1_GetTime(nullptr));
}
void SetClock(uint32_t (*clock)()) { g_clock = clock; }

uint32_t MaxBody() {
  // Read once, at the first call; a later change of the setting has no effect on the running
  // process.
  static const uint32_t limit = static_cast<uint32_t>(qfn::ReadSetting(settings::kMaxBody));
  return limit;
}

// Fills the tables from the enumerated codes. The weight and protocol_count fields of d must be
// zero on entry, since they serve as marks during the pass, and codes of one protocol must come
// next to each other.
void BuildInterfaceTables(Defaults* d, uint32_t protocols, uint32_t interfaces,
                          const uint16_t* codes, uint32_t code_count, QueryProtseqFn query) {
  RAS1_FUNCTION("QRP");
  if (protocols == 0 && interfaces == 0) return;
  // One zeroed allocation holds both tables, the protocols first. The interfaces pointer lies
  // inside it and must not be freed by itself. The zeroes matter: interface_count is counted up
  // from them and primary stays 0 for later interfaces.
  size_t size = protocols * sizeof(ProtocolRecord) + interfaces * sizeof(InterfaceRecord);
  auto* area = static_cast<uint8_t*>(calloc(1, size ? size : 1));
  if (area == nullptr) return;
  d->protocols = reinterpret_cast<ProtocolRecord*>(area);
  d->interfaces = reinterpret_cast<InterfaceRecord*>(area + protocols * sizeof(ProtocolRecord));
  uint32_t current = 0;
  uint32_t used = 0;
  for (uint32_t i = 0; i < code_count; ++i) {
    uint16_t p = codes[i] & 0x7F;
    bool connection = false;
    for (uint16_t c : kConnectionCodes) connection |= (p == c);
    if (connection) continue;
    QTR1_queryprotseq_t record{};
    record.length = sizeof record;
    if (query(codes[i], &record) != QTR1_STC_OK) continue;
    // Checked before a slot is taken, so the memcpy below stays inside the record's address field
    // and skipped codes leave no gap in the table.
    if (record.address_length > sizeof(InterfaceRecord::address)) continue;
    // A change of protocol opens the next record. The test of used keeps the first interface in
    // record 0, whose protseq is not set yet.
    if (used > 0 && d->protocols[current].protseq != p) ++current;
    // The transport's counts bound the tables.
    if (current >= protocols || used >= interfaces) break;
    ++d->protocols[current].interface_count;
    InterfaceRecord& iface = d->interfaces[used];
    iface.protocol = current;
    iface.address_length = record.address_length;
    memcpy(iface.address, record.address, record.address_length);
    // A weight of 0 means that this protocol has not been seen. Its first interface becomes the
    // primary one and sets up the protocol record; later ones only add to interface_count.
    if (d->weight[p] == 0) {
      iface.primary = 1;
      d->protocols[current].protseq = p;
      d->protocols[current].first_interface = used;
      d->protocol_index[p] = current;
      ++d->protocol_count;
      d->weight[p] = d->protocol_count;
    }
    ++used;
  }
  d->interface_count = used;
  // Turns the provisional weights round, so the protocol enumerated first weighs most. With three
  // protocols the pass above leaves 1, 2, 3 and this loop makes them 3, 2, 1.
  for (uint32_t i = 0; i < d->protocol_count; ++i) {
    uint16_t p = d->protocols[i].protseq;
    d->weight[p] = d->protocol_count - i;
    RAS1_TRACE(RAS1_DETAIL, "protocol %04x has weight %d\n", p, static_cast<int>(d->weight[p]));
  }
}

// Returns a 32-byte block that the caller owns, or null for no partition: no text, no token, an
// empty token, a lone asterisk, a name too long or no memory.
char* ReadPartition(const char* text) {
  RAS1_FUNCTION("QRP");
  if (text == nullptr) return nullptr;
  const char* cursor = text;
  size_t remaining = strlen(text);
  const char* token = nullptr;
  size_t length = 0;
  if (BSS1_Tokenize(&cursor, &remaining, &token, &length, nullptr) != 0) return nullptr;
  if (length == 1 && token[0] == '*') return nullptr;
  if (length == 0) return nullptr;
  // The limit leaves room for the terminator: 31 characters fit, 32 do not.
  if (length >= 32) {
    RAS1_TRACE(RAS1_STATE, "Partition name is too long\n");
    return nullptr;
  }
  // Zeroed, so the copied name is terminated and the rest of the block is blank.
  auto* area = static_cast<char*>(calloc(1, 32));
  if (area == nullptr) {
    RAS1_TRACE(RAS1_STATE, "Unable to allocate lb__pid_t");
    return nullptr;
  }
  memcpy(area, token, length);
  return area;
}

// Applies groups of three numbers, family, old port and new port, to *port from left to right.
// Each group sees the result of the one before: with protseq 2 and *port 7000, "(2 7000 8000) (2
// 8000 9000)" ends at 9000.
void ApplyPortMap(const char* text, uint16_t protseq, uint32_t* port) {
  RAS1_FUNCTION("QRP");
  enum { kOutside, kInside } state = kOutside;
  uint32_t numbers[3] = {0, 0, 0};
  int count = 0;        // numbers started in the group
  bool reading = false;  // a number is being read
  bool overflow = false;
  for (const char* c = text; *c; ++c) {
    unsigned char ch = static_cast<unsigned char>(*c);
    if (isspace(ch)) {
      reading = false;
    } else if (ch == '(') {
      // A nested parenthesis, a digit outside a group or a stray closing one ends the parse.
      // Changes made by earlier groups stay.
      if (state == kInside) return;
      state = kInside;
      count = 0;
      reading = false;
      overflow = false;
    } else if (isdigit(ch)) {
      if (state != kInside) return;
      if (!reading) {
        // A fourth number sets overflow instead of being stored, which keeps the index within
        // numbers. The count still goes to 4, and the group is refused when it closes.
        if (count == 3) {
          overflow = true;
        } else {
          numbers[count] = 0;
        }
        ++count;
        reading = true;
      }
      // Builds the value digit by digit: "135" gives 1, 13, 135.
      if (!overflow) numbers[count - 1] = numbers[count - 1] * 10 + static_cast<uint32_t>(ch - '0');
    } else if (ch == ')') {
      if (state != kInside) return;
      state = kOutside;
      reading = false;
      // Only this group is dropped; the scan goes on with the next one. A group still open at the
      // end of the text is not applied either.
      if (count != 3 || overflow) {
        RAS1_TRACE(RAS1_STATE, "Syntax error in QRP_PORTS before \"%s\"\n", c + 1);
        continue;
      }
      uint32_t family = numbers[0], old_port = numbers[1], new_port = numbers[2];
      // Besides the current port, the two standard ports match as old port, even if an earlier
      // group has already moved *port away from them.
      if (family == protseq &&
          (old_port == kEndpointMapperPort || old_port == *port || old_port == kWellKnownPort)) {
        *port = new_port;
        RAS1_TRACE(RAS1_STATE, "Family %lu: %lu=%lu\n", static_cast<unsigned long>(family),
                   static_cast<unsigned long>(old_port), static_cast<unsigned long>(new_port));
      } else {
        RAS1_TRACE(RAS1_STATE, "Family unsupported: %lu\n", static_cast<unsigned long>(family));
      }
    } else {
      // Any other character merely ends the number, so "(2:7000:8000)" reads the same as with
      // blanks.
      reading = false;
    }
  }
}

DatagramTimers ReadDatagramTimers() {
  RAS1_FUNCTION("QRP");
  DatagramTimers d{};
  d.request = static_cast<uint32_t>(qfn::ReadSetting(settings::kDatagramRequestWait));
  d.ping = static_cast<uint32_t>(qfn::ReadSetting(settings::kDatagramPingWait));
  d.frag = static_cast<uint32_t>(qfn::ReadSetting(settings::kDatagramFragmentWait));
  d.work = static_cast<uint32_t>(qfn::ReadSetting(settings::kDatagramWorkingWait));
  RAS1_TRACE(RAS1_DETAIL, "datagram timers: request %u, ping %u, frag %u, work %u\n", d.request,
             d.ping, d.frag, d.work);
  return d;
}

// Writes the complete starting values into a block of the transport; the keyword handlers change
// single fields of the same block. A protocol sequence not named in the switch gets the datagram
// values.
void ConfigureTIB(uint16_t protseq, uint32_t registry, void* block) {
  RAS1_FUNCTION("QRP");
  auto* t = static_cast<TIB*>(block);
  // The datagram families' timing; the connection families (endpoint mapper, pipes, SNA)
  // wait longer and blast more.
  static const DatagramTimers timers = ReadDatagramTimers();
  const TIB datagram{.port = kWellKnownPort,
                     .mtu = 1024,
                     .flags = 0,
                     .blast = 9,
                     .shortcontact = 10,
                     .contact = 30,
                     .reply = 120,
                     .request = timers.request,
                     .frag = timers.frag,
                     .ping = timers.ping,
                     .work = timers.work,
                     .limit = 900,
                     .registry = registry};
  const TIB connection{.port = kWellKnownPort,
                       .mtu = 1024,
                       .flags = 0,
                       .blast = 32,
                       .shortcontact = 10,
                       .contact = 180,
                       .reply = 300,
                       .request = 30,
                       .frag = 30,
                       .ping = 30,
                       .work = 60,
                       .limit = 900,
                       .registry = registry};
  *t = datagram;
  switch (protseq) {
    // Takes the connection timing but its own port, so the assignment of the whole struct must
    // come before the port is set.
    case 0x0B:
      *t = connection;
      t->port = kEndpointMapperPort;
      break;
    case 0x22:
    case 0x24:
      *t = connection;
      break;
    case 0x42:
    case 0x44:
      *t = connection;
      t->port = kSnaPort;
      break;
    // The port map is read for this protocol sequence alone, so only groups whose family is 2 can
    // take effect.
    case 0x02:
      if (const char* map = BSS1_GetEnv("QRP_PORTS", nullptr)) {
        RAS1_TRACE(RAS1_STATE, "QRP_PORTS=%s\n", map);
        ApplyPortMap(map, protseq, &t->port);
      }
      break;
    default:
      break;
  }
}

PacketSettings ReadPacketSettings() {
  RAS1_FUNCTION("QRP");
  PacketSettings s{};
  s.alarm_interval = static_cast<uint32_t>(qfn::ReadSetting(settings::kAlarmInterval));
  RAS1_TRACE(RAS1_DETAIL, "RPC_ALARM_INTERVAL %u\n", s.alarm_interval);
  // The setting counts units of 2048, so a value of 64 becomes 131072.
  s.stack_size = static_cast<uint32_t>(qfn::ReadSetting(settings::kTaskStackSize)) * 2048;
  return s;
}

// The starting mtu of 1024 is also the lowest value taken, so the keyword can only raise it.
QTR1_stc_t KeywordMTU(uint16_t, void* b, const QTR1_keyvalue_t* v, void*) {
  return NumberInto(&static_cast<TIB*>(b)->mtu, v, 1024, 4096);
}
QTR1_stc_t KeywordPORT(uint16_t, void* b, const QTR1_keyvalue_t* v, void*) {
  return NumberInto(&static_cast<TIB*>(b)->port, v, 0, 0xFFFFFFFF);
}
QTR1_stc_t KeywordPING(uint16_t, void* b, const QTR1_keyvalue_t* v, void*) {
  return NumberInto(&static_cast<TIB*>(b)->ping, v, 1, 15);
}
// The connection families start at 30, above this range, so for them the keyword can only shorten
// the wait; ping and request behave the same way.
QTR1_stc_t KeywordFRAG(uint16_t, void* b, const QTR1_keyvalue_t* v, void*) {
  return NumberInto(&static_cast<TIB*>(b)->frag, v, 1, 15);
}
QTR1_stc_t KeywordWORK(uint16_t, void* b, const QTR1_keyvalue_t* v, void*) {
  return NumberInto(&static_cast<TIB*>(b)->work, v, 0, 30);
}
// The upper limit equals the connection families' starting value, so only the datagram families
// can be raised from theirs.
QTR1_stc_t KeywordBLAST(uint16_t, void* b, const QTR1_keyvalue_t* v, void*) {
  return NumberInto(&static_cast<TIB*>(b)->blast, v, 1, 32);
}
QTR1_stc_t KeywordREPLY(uint16_t, void* b, const QTR1_keyvalue_t* v, void*) {
  return NumberInto(&static_cast<TIB*>(b)->reply, v, 120, 3600);
}
QTR1_stc_t KeywordLIMIT(uint16_t, void* b, const QTR1_keyvalue_t* v, void*) {
  return NumberInto(&static_cast<TIB*>(b)->limit, v, 300, 14400);
}
QTR1_stc_t KeywordCONTACT(uint16_t, void* b, const QTR1_keyvalue_t* v, void*) {
  return NumberInto(&static_cast<TIB*>(b)->contact, v, 5, 300);
}
QTR1_stc_t KeywordREQUEST(uint16_t, void* b, const QTR1_keyvalue_t* v, void*) {
  return NumberInto(&static_cast<TIB*>(b)->request, v, 1, 15);
}
// Changes one bit and leaves the other flags alone. Anything but yes or no is a syntax error and
// changes nothing.
QTR1_stc_t KeywordRELIABLE(uint16_t, void* b, const QTR1_keyvalue_t* v, void*) {
  auto* t = static_cast<TIB*>(b);
  if (v->type == QTR1_VALUE_YES) {
    t->flags |= kTibReliable;
  } else if (v->type == QTR1_VALUE_NO) {
    t->flags &= ~kTibReliable;
  } else {
    return QTR1_STC_SYNTAXERROR;
  }
  return QTR1_STC_OK;
}
QTR1_stc_t KeywordSHORT(uint16_t, void* b, const QTR1_keyvalue_t* v, void*) {
  return NumberInto(&static_cast<TIB*>(b)->shortcontact, v, 1, 15);
}

// Prints the last of the 18 texts in kBuild, so adding or removing a text there moves the index
// used here.
int ExecQrpstat(const char*, BSS1_Format* output, const CRF1_Record* record) {
  auto* d = static_cast<const Defaults*>(record->commandData);
  BSS1_PrintFormat(output, "%32s: %s\n", "Driver", d->build->texts[17]);
  return 0;
}

}  // namespace qrp

// Caches the address after the first resolve. Threads that race on the first call may each resolve
// the block, but they store the address of the same process-wide word.
extern "C" qrp::Defaults** QRP0_Defaults(void) {
  static std::atomic<qrp::Defaults**> cached{nullptr};
  if (qrp::Defaults** known = cached.load(std::memory_order_acquire)) return known;
  auto* pab = static_cast<qrp::RuntimePAB*>(
      BSS1_ResolveProcess(&qrp::g_runtime, __FILE__, __LINE__));
  cached.store(&pab->word1, std::memory_order_release);
  return &pab->word1;
}

// Traces under the caller's block and line, so the message points at the place that gave up, and
// then ends the process.
extern "C" [[noreturn]] void QRP0_Abort(RAS1_EPB* block, int line, const char* text) {
  if (RAS1_Sync(block) & RAS1_STATE) RAS1_Printf(block, line, "QRP0_ABORT(%s)\n", text);
  abort();
}

// Maps a transport status to a runtime status. One without a case of its own becomes
// QRP1_STC_QTR1APIFAILURE and is reported.
extern "C" status__t QRP0_StatusQTR(RAS1_EPB* block, int line, QTR1_stc_t status) {
  RAS1_DECLARE("QRP");
  if (status == 0) return 0;
  status__t result = QRP1_STC_QTR1APIFAILURE;
  bool reported = true;
  switch (status) {
    case QTR1_STC_CANTBIND:
    case QTR1_STC_ENDPOINTINUSE:
    case QTR1_STC_ENDPOINTPOOLEXHAUSTED:
    case QTR1_STC_INVALIDENDPOINT:
      result = QRP1_STC_CANT_BIND_SOCK;
      break;
    case QTR1_STC_NOMEMORY: result = QRP1_STC_CANT_MALLOC; break;
    case QTR1_STC_BADRAWNAME: result = QRP1_STC_BAD_NUMERIC_NAME; break;
    case QTR1_STC_BUFTOOLARGE: result = QRP1_STC_BUFF_TOO_LARGE; break;
    case QTR1_STC_BUFTOOSMALL:
    case QTR1_STC_INVALIDLENGTH:
      result = QRP1_STC_BUFF_TOO_SMALL;
      break;
    // These two become 0, so the caller sees success; one that has to tell them apart must look at
    // the transport status itself.
    case QTR1_STC_ENDPOINTUNAVAILABLE:
    case QTR1_STC_CONNECTIONFAILURE:
      result = 0;
      reported = false;
      break;
    case QTR1_STC_NAMENOTFOUND: result = QRP1_STC_CANT_FIND_NAME; break;
    case QTR1_STC_CANTGETLOCALNAME: result = QRP1_STC_CANT_GET_LOCAL_NAME; break;
    case QTR1_STC_DISCONNECTED:
    case QTR1_STC_INVALIDTRANSPORTCORRELATOR:
      result = QRP1_STC_DISCONNECTED;
      reported = false;
      break;
    case QTR1_STC_INVALIDNAMEFORMAT: result = QRP1_STC_INVALID_NAME_FORMAT; break;
    case QTR1_STC_INVALIDFAMILY:
    case QTR1_STC_PROTSEQINTERFACEINVALID:
    case QTR1_STC_PROTSEQMETHODINVALID:
    case QTR1_STC_PROTSEQPROTOCOLINVALID:
      result = QRP1_STC_FAMILY_NOT_VALID;
      break;
    // Same result as the group above, but kept quiet.
    case QTR1_STC_PROTSEQINCONSISTENT:
    case QTR1_STC_PROTSEQFAMILYINVALID:
      result = QRP1_STC_FAMILY_NOT_VALID;
      reported = false;
      break;
    case QTR1_STC_EPHEMERALENDPOINT:
    case QTR1_STC_ADDRESSINACCESSIBLE:
      result = QRP1_STC_ADDRESSINACCESSIBLE;
      reported = false;
      break;
    default:
      break;
  }
  // Quiet statuses reach QRP0_Code only when detail tracing is on for this function, while the
  // code is logged against the caller's block and line.
  if (reported || (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)) QRP0_Code(block, line, result);
  return result;
}
