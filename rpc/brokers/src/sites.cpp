// Where the brokers are: the local-broker list and the global list, built once
// per process from settings and site files, the binding to the global broker,
// and bindings to local brokers.
#include <cstring>
#include <new>

#include "brokers.h"
#include "qfn/bytes.h"
#include "text_file.h"

namespace qrp::lb {

namespace {

// Text form of the object id used when QRPG_OBJECT is unset or does not decode. DecodeSetting
// falls back to it without a further check, so it must itself be decodable.
constexpr const char* kDefaultObject = "5b7762030000.02.81.00.c8.66.00.00.00";
constexpr const char* kDefaultType = "5b7762780000.02.81.00.c8.66.00.00.00";

// Sites being defined, by family (low seven bits), in definition order.
struct FamilyTable {
  // Indexed by FamilyOf(address) & 0x7F, so 0x82 and 0x02 share list 2. The table holds plain
  // pointers and frees nothing itself: BuildLists either hands a site on to the process lists or
  // deletes it.
  std::vector<QRPL_server_t*> lists[128];
};

// Brings an address to one standard form, drops it when the family's list already has it, and
// otherwise appends a site with its own handle. A rejected address leaves the table unchanged and
// the caller is not told.
void DefineSite(const uint8_t* address, uint32_t length, FamilyTable* table, Mode mode) {
  RAS1_DECLARE("QRP");
  // The dump comes before the range check below, so it needs its own upper limit on length.
  if ((RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) && length <= 104)
    RAS1_Dump(&RAS1__EPB_, __LINE__, address, length, "adding entry, localEntry=1");
  if (length < 2 || length > 104) return;
  // Works on a zero-filled copy, so the caller's bytes stay as they are while family and port are
  // rewritten.
  uint8_t a[104] = {};
  memcpy(a, address, length);
  uint16_t family = FamilyOf(a) & 0x7F;
  // Stores the masked family back, low byte first. An address starting 82 00 becomes 02 00 and so
  // compares equal to one that was given as 02 00.
  a[0] = static_cast<uint8_t>(family);
  a[1] = 0;
  status__t st = 0;
  uint32_t port = socket__inq_port(a, length, &st);
  // An address without a port gets the well-known one. This has to precede the duplicate check, or
  // the same site written with and without its port would count as two in exact mode.
  if (st == 0 && port == 0) socket__set_wk_port(a, &length, 0, &st);
  if (st != 0) return;
  char name[101];
  uint32_t name_length = 100;
  // Passes port again, because the value read above is still 0 when the well-known port was filled
  // in.
  socket__to_numeric_name(a, length, name, &name_length, &port, &st);
  if (st != 0) return;
  if (name_length > 100) name_length = 100;
  std::vector<QRPL_server_t*>& list = table->lists[family];
  for (const QRPL_server_t* s : list) {
    // The first definition of a site stays and later ones are dropped, which keeps definition
    // order. Host mode leaves the comparison to socket__equal; exact mode needs the same length,
    // port and bytes.
    bool duplicate =
        mode == Mode::kHost
            ? socket__equal(s->address, s->address_length, a, length, 0x02, &st) != 0
            : s->address_length == length && s->port == port && memcmp(s->address, a, length) == 0;
    if (duplicate) return;
  }
  // From here on the handle belongs to the site. It is released by hand if the site cannot be
  // allocated, and together with the site in BuildLists.
  handle_t handle = rpc__alloc_handle(&uuid__nil, family, &st);
  if (handle == nullptr || st != 0) return;
  auto* s = new (std::nothrow) QRPL_server_t{};
  if (s == nullptr) {
    rpc__free_handle(handle, &st);
    return;
  }
  s->handle = handle;
  s->port = port;
  s->name_length = name_length;
  memcpy(s->name, name, name_length);
  s->address_length = length;
  memcpy(s->address, a, length);
  list.push_back(s);
  RAS1_TRACE(RAS1_FLOW, "adding server %.*s for family 0x%02X\n", static_cast<int>(name_length),
             name, family);
}

// Defines every blank-separated network name of the text; the number of
// names that did not convert.
uint32_t DefineNames(const char* text, size_t length, FamilyTable* table, Mode mode) {
  RAS1_DECLARE("QRP");
  uint32_t failures = 0;
  const char* cursor = text;
  size_t remaining = length;
  const char* token = nullptr;
  size_t token_length = 0;
  while (BSS1_Tokenize(&cursor, &remaining, &token, &token_length, nullptr) == 0) {
    uint8_t address[104];
    // Goes in as the capacity and comes back as the length, so it must be set anew for each name.
    uint32_t address_length = sizeof address;
    status__t st = 0;
    socket__from_name(0, token, static_cast<uint32_t>(token_length), 0, address, &address_length,
                      &st);
    if (st != 0 || address_length == 0) {
      RAS1_TRACE(RAS1_STATE, "Network name \"%.*s\" error: 0x%08lX\n",
                 static_cast<int>(token_length), token, static_cast<unsigned long>(st));
      // Counts only names that do not convert. The loop goes on, so one bad name does not cost the
      // names after it, and an address DefineSite turns down is not counted.
      ++failures;
      continue;
    }
    DefineSite(address, address_length, table, mode);
  }
  return failures;
}

// A site file: the first token of each line, "#" lines and empty lines skipped.
void DefineFile(const char* path, FamilyTable* table, Mode mode) {
  RAS1_DECLARE("QRP");
  bool opened = ForEachLine(path, [&](const char* line, size_t length, uint32_t number) {
    const char* cursor = line;
    size_t remaining = length;
    const char* token = nullptr;
    size_t token_length = 0;
    if (BSS1_Tokenize(&cursor, &remaining, &token, &token_length, nullptr) != 0) return;
    // The test is on the first token, not the first column, so an indented "#" line is skipped
    // too.
    if (token[0] == '#') return;
    // Passes on just the first token. From a line "A B" only A is defined, whereas a setting such
    // as QRP_GLBLIST has all its names defined.
    if (DefineNames(token, token_length, table, mode) != 0)
      RAS1_TRACE(RAS1_STATE, "Error(s) detected in %s(%u): \"%.*s\"\n", path, number,
                 static_cast<int>(token_length), token);
  });
  // A file that cannot be opened just adds no sites. The message needs both trace bits, error and
  // detail, not either one.
  if (!opened &&
      (RAS1_Sync(&RAS1__EPB_) & (RAS1_ERROR | RAS1_DETAIL)) == (RAS1_ERROR | RAS1_DETAIL))
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Open failed for %s\n", path);
}

void TraceList(const char* kind, const std::vector<QRPL_server_t*>& list) {
  RAS1_DECLARE("QRP");
  if (!(RAS1_Sync(&RAS1__EPB_) & RAS1_STATE)) return;
  int position = 0;
  for (const QRPL_server_t* s : list)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "%s entry %d is %.*s[%lu]\n", kind, ++position,
                static_cast<int>(s->name_length), s->name, static_cast<unsigned long>(s->port));
}

// Constructs the block in place and fills both lists before returning, so a caller of Sites() gets
// finished lists.
void NewServerList(void* block) {
  auto* sites = new (block) QRPL_sdb_t{};
  BSS1_InitializeLock(&sites->lock);
  BuildLists(sites);
}
BSS1_Descriptor g_sites = {sizeof(QRPL_sdb_t), NewServerList, nullptr, 0, nullptr};

// Decodes a UUID setting and, when the text is malformed, decodes the fallback over it. The
// complaint is a format string that must take two strings, the rejected text and then the
// fallback.
void DecodeSetting(const char* name, const char* fallback, const char* complaint, uuid__t* out) {
  RAS1_DECLARE("QRP");
  const char* text = BSS1_GetEnv(name, fallback);
  status__t st = 0;
  uuid__decode(text, out, &st);
  if (st != 0) {
    RAS1_TRACE(RAS1_STATE, complaint, text, fallback);
    uuid__decode(fallback, out, &st);
  }
}

void NewGlobalBinding(void* block) {
  auto* b = new (block) QRPG_sdb_t{};
  BSS1_InitializeLock(&b->lock);
  DecodeSetting("QRPG_OBJECT", kDefaultObject, "Invalid GLB object UUID %s, using %s\n",
                &b->object);
  DecodeSetting("QRPG_TYPE", kDefaultType, "Invalid GLB type UUID %s, using %s\n", &b->type);
  status__t st = 0;
  // The handle is made for the object decoded above, so the order matters. It carries no broker
  // address yet; QRPG_Bind sets one.
  b->handle = rpc__alloc_handle(&b->object, 0, &st);
}
BSS1_Descriptor g_global = {sizeof(QRPG_sdb_t), NewGlobalBinding, nullptr, 0, nullptr};

void QRPL_NewPAB(void* block) {
  auto* a = new (block) QRPL_pab_t{};
  // Resolving the agent block also resolves the site block, so the constructor behind Sites() must
  // not ask for this agent in turn.
  a->sites = Sites();
  BSS1_InitializeLock(&a->locate_lock);
  BSS1_InitializeLock(&a->pool_lock);
  // Calls go through this table of stubs, which can be replaced to observe or redirect them.
  a->stubs = QRPIL5__inq_client_epv();
}
BSS1_Descriptor g_local_agent = {sizeof(QRPL_pab_t), QRPL_NewPAB, nullptr, 0, nullptr};

void QRPG_NewPAB(void* block) {
  auto* a = new (block) QRPG_pab_t{};
  a->binding = GlobalBlock();
  a->stubs = QRPIG5__inq_client_epv();
}
BSS1_Descriptor g_global_agent = {sizeof(QRPG_pab_t), QRPG_NewPAB, nullptr, 0, nullptr};

}  // namespace

QRPL_sdb_t* Sites() {
  return static_cast<QRPL_sdb_t*>(BSS1_ResolveProcess(&g_sites, __FILE__, __LINE__));
}
QRPG_sdb_t* GlobalBlock() {
  return static_cast<QRPG_sdb_t*>(BSS1_ResolveProcess(&g_global, __FILE__, __LINE__));
}
QRPL_pab_t* LocalAgentBlock() {
  return static_cast<QRPL_pab_t*>(BSS1_ResolveProcess(&g_local_agent, __FILE__, __LINE__));
}
QRPG_pab_t* GlobalAgentBlock() {
  return static_cast<QRPG_pab_t*>(BSS1_ResolveProcess(&g_global_agent, __FILE__, __LINE__));
}

uint16_t FamilyOf(const uint8_t* address) { return qfn::LoadLE16(address); }

// Points into the defaults block itself and is not a copy, so the caller must not free it.
const lb__pid_t* RuntimePartition() {
  return reinterpret_cast<const lb__pid_t*>(DefaultsBlock()->partition);
}

// Collects sites per family first, then flattens them in protocol order. The tables are local to
// this call; the sites that survive it are reachable through the two process lists.
void BuildLists(QRPL_sdb_t* sites) {
  RAS1_DECLARE("QRP");
  FamilyTable global;
  FamilyTable local;
  // The setting replaces the site file and does not add to it. The same holds for the local list
  // below.
  if (const char* text = BSS1_GetEnv("QRP_GLBLIST", nullptr))
    DefineNames(text, strlen(text), &global, Mode::kExact);
  else
    DefineFile(BSS1_GetEnv("QRP_GLBSITES", "glb_site.txt"), &global, Mode::kExact);
  if (const char* text = BSS1_GetEnv("QRP_LLBLIST", nullptr))
    DefineNames(text, strlen(text), &local, Mode::kExact);
  else
    DefineFile(BSS1_GetEnv("QRP_FILELLB", "qrp.llb"), &local, Mode::kHost);

  const Defaults* d = DefaultsBlock();
  // Counts down from the last protocol: i is tested before it is decremented, so with 3 protocols
  // it takes 2, 1, 0, and with none the body never runs.
  for (uint32_t i = d->protocol_count; i-- > 0;) {
    const ProtocolRecord& p = d->protocols[i];
    RAS1_TRACE(RAS1_FLOW, "protocol 0x%02X has %u interface(s)\n", p.protseq, p.interface_count);
    // Configured sites take precedence. The runtime's own interfaces serve only a family for which
    // no local site was defined.
    if (!local.lists[p.protseq & 0x7F].empty()) continue;
    for (uint32_t k = 0; k < p.interface_count; ++k) {
      const InterfaceRecord& iface = d->interfaces[p.first_interface + k];
      DefineSite(iface.address, iface.address_length, &local, Mode::kHost);
    }
  }
  // Grouped by protocol in the runtime's order; families it does not use are left out.
  for (uint32_t i = 0; i < d->protocol_count; ++i) {
    const std::vector<QRPL_server_t*>& group = local.lists[d->protocols[i].protseq & 0x7F];
    sites->local.insert(sites->local.end(), group.begin(), group.end());
  }
  for (uint32_t i = 0; i < d->protocol_count; ++i) {
    const std::vector<QRPL_server_t*>& group = global.lists[d->protocols[i].protseq & 0x7F];
    sites->global.insert(sites->global.end(), group.begin(), group.end());
  }
  // The local sites follow the configured global ones, as shared pointers to the same objects.
  // With 1 global and 2 local sites the global list has 3 entries, 2 of them also in the local
  // list, so a site must not be deleted through one list alone.
  sites->global.insert(sites->global.end(), sites->local.begin(), sites->local.end());
  // Sites of families the runtime does not use are dropped.
  for (uint32_t family = 0; family < 128; ++family) {
    // Relies on a non-zero weight for each protocol grouped above. A zero there would delete sites
    // that the process lists still point to.
    if (d->weight[family] != 0) continue;
    for (FamilyTable* table : {&global, &local})
      for (QRPL_server_t* s : table->lists[family]) {
        status__t st = 0;
        // The handle goes first, since its pointer is stored in the site.
        rpc__free_handle(s->handle, &st);
        delete s;
      }
  }
  TraceList("LLB", sites->local);
  TraceList("GLB", sites->global);
}

}  // namespace qrp::lb

using namespace qrp::lb;

// Finds a local broker that knows the global broker's object and interface, then lets QRPG_Bind
// choose among the entries it holds. The status is written only when a binding has to be made; an
// existing one leaves it alone.
bool QRPG_CheckBinding(status__t* status) {
  QRPG_sdb_t* b = GlobalBlock();
  if (!b->bound) {
    QRPL_server_t* site = nullptr;
    *status = QRPL0_LocateLLB(&site, &b->object, nullptr, &QRPIG5__if_spec.id, 0);
    if (*status == 0) {
      // QRPG_Bind takes no lock itself, yet it fills the block's shared results, name and handle.
      BSS1_GetLock(&b->lock);
      *status = QRPG_Bind(site->address, site->address_length);
      BSS1_ReleaseLock(&b->lock);
    }
  }
  return b->bound != 0;
}

// Asks the local broker at the given address for global brokers and keeps the first one that
// responds to a probe. The details of a failed lookup are not passed on: the caller gets 0 or
// QRP1_STC_SERVER_UNAVAILABLE.
status__t QRPG_Bind(const uint8_t* address, uint32_t length) {
  RAS1_DECLARE("QRP");
  QRPG_sdb_t* b = GlobalBlock();
  QRPG_pab_t* agent = GlobalAgentBlock();
  status__t st = 0;
  rpc__clear_binding(b->handle, &st);
  char annotation[64] = {};
  uint32_t handle = 0;
  uint32_t count = 0;
  // Fetches a single batch of at most 128 entries, so b->results must have room for that many.
  lb__lookup_range(&b->object, &uuid__nil, &QRPIG5__if_spec.id, annotation, address, length,
                   &handle, 128, &count, b->results, &st);
  if (st == 0 && count > 0) {
    if (count > 1) QRPL0_SortEntries(nullptr, count, b->results);
    for (uint32_t i = 0; i < count && !b->bound; ++i) {
      const lb__entry_t& e = b->results[i];
      // A failure with one candidate must not end the search, so it stays in this local status and
      // the loop moves on.
      status__t ignored = 0;
      if (!socket__valid_family(FamilyOf(e.saddr), &ignored)) continue;
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_INPUT)
        QRPD0_FormatEntry(&RAS1__EPB_, __LINE__, nullptr, &e, "GLB server #%d\n",
                          static_cast<int>(i + 1));
      // The one handle is pointed at each candidate in turn. The short timeout has to be applied
      // before the probe to have an effect on it.
      rpc__set_binding(b->handle, e.saddr, e.saddr_len, &ignored);
      if (ignored != 0) continue;
      if (uint32_t flag = agent->short_timeout.load())
        rpc__set_short_timeout(b->handle, flag, &ignored);
      uint32_t probe_handle = 0;
      uint32_t probe_count = 0;
      lb__entry_t probe{};
      char empty[64] = {};
      status__t answer = QRPG0_ClientLookup(b->handle, &b->object, &uuid__nil, &uuid__nil, empty,
                                            &probe_handle, 1, &probe_count, &probe);
      // Only an unreachable server disqualifies the candidate. Another status, such as one for no
      // matching entry, still proves that a broker replied; the probe's contents are not used.
      if (answer == QRP1_STC_SERVER_UNAVAILABLE) continue;
      uint32_t name_length = 100;
      uint32_t port = 0;
      socket__to_numeric_name(e.saddr, e.saddr_len, b->name, &name_length, &port, &ignored);
      if (ignored != 0) continue;
      b->name_length = name_length;
      // Set only after the name has been stored, so a candidate whose name does not convert stays
      // unbound. It also ends the loop.
      b->bound = 1;
      RAS1_TRACE(RAS1_STATE, "Using GLB at %.*s[%ld]\n", static_cast<int>(name_length), b->name,
                 static_cast<long>(port));
    }
  }
  return b->bound ? 0 : QRP1_STC_SERVER_UNAVAILABLE;
}

// Gives the caller a handle of its own. Length 0 means the local broker this process has located,
// which is searched for once and then remembered; otherwise the location is bound directly.
handle_t QRPL_GetBinding(const uint8_t* location, uint32_t length, status__t* status) {
  RAS1_DECLARE("QRP");
  QRPL_pab_t* agent = LocalAgentBlock();
  handle_t h = nullptr;
  if (length == 0) {
    if (!agent->is_located) {
      QRPL_server_t* site = nullptr;
      *status = QRPL0_LocateLLB(&site, nullptr, nullptr, nullptr, 1);
      if (*status != 0) return nullptr;
      agent->located = site;
      RAS1_TRACE(RAS1_STATE, "Using LLB at %.*s[%lu]\n", static_cast<int>(site->name_length),
                 site->name, static_cast<unsigned long>(site->port));
    }
    // Hands out a duplicate, because the original belongs to the site and is shared by later
    // calls.
    h = rpc__dup_handle(agent->located.load()->handle, status);
    agent->is_located = 1;
  } else {
    // Checked before the copy, which goes into a 104-byte buffer.
    if (length > 104) {
      *status = QRP1_STC_BAD_ENTRY;
      return nullptr;
    }
    uint8_t address[104] = {};
    memcpy(address, location, length);
    status__t st = 0;
    if (socket__inq_port(address, length, &st) == 0 && st == 0)
      socket__set_wk_port(address, &length, 0, &st);
    h = rpc__bind(&uuid__nil, address, length, status);
    if (h == nullptr || *status != 0) return nullptr;
  }
  if (uint32_t flag = agent->short_timeout.load()) {
    rpc__set_short_timeout(h, flag, status);
    *status = 0;
  }
  return h;
}
