// The client call engine: rpc__sar sends a request (in bursts of fragments
// when it does not fit one packet), waits with a retransmission timer, pings
// a silent server, obeys working, nocall, reject, fault and fack answers,
// acknowledges and joins a fragmented reply, runs callbacks inline, and on
// failure reports the call, tells the server to quit and raises the status.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "auth.h"
#include "client.h"
#include "packet_header.h"

using namespace qrp;

namespace {

enum State : uint32_t { kREQUEST, kWAIT, kRESPONSE, kTIMEOUT, kERROR, kDONE, kRETRY };
const char* const kStateNames[] = {"REQUEST", "WAIT", "RESPONSE", "TIMEOUT",
                                   "ERROR",   "DONE", "RETRY"};

constexpr uint32_t kReceiveSize = 80 + 4096 + 112 + 256;

// The most request fragments handed to the transport in one step, and their bytes (what
// the kernel takes in one segmented send).
constexpr uint32_t kGroupFragments = 64;
constexpr uint32_t kGroupBytes = 65000;

// The call block of one call.
struct Call {
  QTR1_ccb_t* link = nullptr;
  uint32_t pings = 0, retries = 0, facks = 0, nocalls = 0, working = 0, waits = 0, timeouts = 0;
  uint32_t w_secs = 0, f_secs = 0, l_secs = 0, interval = 0, e_secs = 0;
  uint32_t pkts_in = 0, pkts_bad = 0, pkts_cb = 0, pkts_wact = 0, pkts_oseq = 0, pkts_ok = 0;
  uint32_t start = 0;
  uint32_t time_limit = 0;  // seconds the call may run in all (CallTimeLimit), 0: none
  bool out_of_time = false;
  uint32_t kind = 0;
  uint16_t max_body = 0;
  uint16_t next_frag = 0;
  uint16_t first_unacked = 0;
  bool fault = false, reject = false, free_handle = false;
  bool idem = false, maybe = false, broadcast = false;
  bool sent_req = false, large = false, sent_last = false, snd_frags = false, rcv_frags = false;
  bool callback = false;
  uint32_t state = kREQUEST;
  QTR1_stc_t transport = 0;
  const TIB* settings = nullptr;
  FragList frags{};
  QTR1_ccb_t* responder = nullptr;  // circuit of the last accepted packet
  uint32_t sequence = 0;
  uuid__t activity{};
};

thread_local std::vector<uint8_t> t_receive;

uint8_t* ReceiveBuffer() {
  if (t_receive.size() < kReceiveSize) t_receive.resize(kReceiveSize);
  return t_receive.data();
}

thread_local std::vector<uint8_t> t_fragments;

// The thread's area for the fragments of one burst, at least bytes long. It only grows, so
// that it is cleared once per thread rather than for every call: each fragment is written
// whole before it goes. A call takes it anew for each burst, as a callback run during its
// wait may have made another call on this thread, which may have enlarged it.
uint8_t* FragmentArea(size_t bytes) {
  if (t_fragments.size() < bytes) t_fragments.resize(bytes);
  return t_fragments.data();
}

// The handle's address is the last responder's, which a call on another thread may be
// writing: it is compared under the binding lock. The usual answer comes from that very
// address, byte for byte, which is the same host and endpoint without the transport's
// comparison.
bool SameAddress(const QTR1_ccb_t* from, ClientHandle* h, uint32_t mode) {
  if (from == nullptr || from->address == nullptr) return false;
  ClientPAB* pab = ClientBlock();
  BSS1_GetLock(&pab->binding_lock);
  const bool same = (from->address_length == h->address_length &&
                     memcmp(from->address, h->address, h->address_length) == 0) ||
                    QTR1_AddressCompare(from->address, from->address_length, h->address,
                                        h->address_length, mode) == QTR1_STC_OK;
  BSS1_ReleaseLock(&pab->binding_lock);
  return same;
}

// 0 sent, 1 not ready, -1 failed.
int Put(Call& c, uint8_t* packet, void* encryption) {
  c.transport = QRPR0_Send(c.link, packet, encryption);
  if (c.transport == QTR1_STC_OK) return 0;
  return c.transport == QTR1_STC_NOTREADY ? 1 : -1;
}

[[noreturn]] void Raise(status__t status) { PFM1__Raise(status); }

// A reply to a sealed call must carry the context's protocol and pass its
// check; the trailer follows the body.
void VerifyReply(ClientHandle* h, uint8_t* rx, uint32_t received) {
  auto* context = static_cast<EncryptionObject*>(h->encryption);
  if (rx[hdr::kAuthProto] != (context->vector->protocol & 0xFF))
    Raise(QRP1_STC_INVALID_AUTH_TYPE);
  uint32_t body = hdr::BodyLength(rx);
  status__t st = 0;
  if (received < hdr::kSize + body + context->vector->trailer) {
    st = QRP1_STC_BADPACKETLENGTH;
  } else {
    context->vector->check(context, rx, body, hdr::DrepWord(rx), rx + hdr::kSize + body,
                           nullptr, hdr::Sequence(rx), &st);
  }
  if (st != 0) Raise(st);
}

// The next packet for this call, or false when the transport has no more.
bool GetPacket(Call& c, ClientTAB* tab, ClientHandle* h, uint8_t* rx, uint32_t* length) {
  RAS1_DECLARE("QRP");
  for (;;) {
    uint32_t received = kReceiveSize;
    QTR1_ccb_t* from = nullptr;
    QTR1_stc_t st = QTR1_Receive(c.link->binding, &from, rx, &received);
    if (st == QTR1_STC_ENDPOINTUNAVAILABLE && from != c.link) continue;  // not this call's peer
    if (st != QTR1_STC_OK) {
      c.transport = st;
      return false;
    }
    ++c.pkts_in;
    uint32_t flag = 0;
    if (QRPR0_InboundPacket(from, rx, received, &flag) != 0) {
      ++c.pkts_bad;
      continue;
    }
    uint8_t type = hdr::Type(rx);
    uuid__t activity = hdr::GetUUID(rx, hdr::kActivity);
    uuid__t iface = hdr::GetUUID(rx, hdr::kInterface);
    bool ours = uuid__equal(&activity, &c.activity) != 0;
    if ((type == hdr::kRequest || type == hdr::kPing) &&
        (ours || uuid__equal(&iface, &conv__if_spec.id))) {
      // Callbacks come only from the host this call is bound to.
      if (!c.broadcast && !SameAddress(from, h, QTR1_COMPARE_HOST)) {
        ++c.pkts_bad;
        continue;
      }
      ++c.pkts_cb;
      if ((qfn::RAS1_Level(&RAS1__EPB_) & 0x93) == 0x93)
        QRPR0_DumpPacketHdr(&RAS1__EPB_, __LINE__, rx, from, "sar callback trace, ");
      if (!tab->process->no_callbacks) {
        status__t ignored = 0;
        QRPS0_Dispatch(from, rx, nullptr, &ignored);
      }
      continue;
    }
    if (!ours) {
      ++c.pkts_wact;
      if ((qfn::RAS1_Level(&RAS1__EPB_) & 0x82) == 0x82)
        QRPR0_DumpPacketHdr(&RAS1__EPB_, __LINE__, rx, from, "wrong activity, ");
      continue;
    }
    if (static_cast<int32_t>(hdr::Sequence(rx) - c.sequence) < 0) {
      ++c.pkts_oseq;
      if ((qfn::RAS1_Level(&RAS1__EPB_) & 0x82) == 0x82)
        QRPR0_DumpPacketHdr(&RAS1__EPB_, __LINE__, rx, from, "old seqno, ");
      continue;
    }
    // A call that is not a broadcast takes answers only from its peer.
    if (!c.broadcast && !SameAddress(from, h, QTR1_COMPARE_HOST | QTR1_COMPARE_ENDPOINT)) {
      ++c.pkts_wact;
      continue;
    }
    uint32_t known = hdr::U32(tab->header, hdr::kBootTime);
    if (known != 0 && hdr::U32(rx, hdr::kBootTime) != known) Raise(QRP1_STC_WRONG_BOOT_TIME);
    ++c.pkts_ok;
    c.responder = from;
    *length = received;
    return true;
  }
}

struct FailureRow {
  status__t status;
  const char* text;
};
const FailureRow kFailures[] = {
    {QRP1_STC_COMM_FAILURE, "Endpoint unresponsive"},
    {QTR1_STC_ENDPOINTUNAVAILABLE, "Endpoint unavailable"},
    {QTR1_STC_ENDPOINTNOTBOUND, "Endpoint unavailable"},
    {QRP1_STC_WRONG_BOOT_TIME, "Endpoint restarted"},
    {QTR1_STC_CONNECTIONFAILURE, "Connection failure"},
    {QTR1_STC_INVALIDTRANSPORTCORRELATOR, "Connection lost"},
    {QTR1_STC_DISCONNECTED, "Connection lost"},
    {QRP1_STC_YOU_CRASHED, "Conversation unavailable"},
    {QRP1_STC_NOT_IN_CALL, "Conversation timeout"},
};

const char* Bool(bool b) { return b ? "true" : "false"; }

// The transport driver's texts for the reports: build sequence number, build
// sequence and driver name, from the transport's implementation record.
struct DriverTexts {
  char bsn[16] = "n/a";
  char bsq[129] = "n/a";
  char driver[129] = "n/a";
};

DriverTexts TransportDriver() {
  DriverTexts d;
  QTR1_queryimpl_t record{};
  if (QTR1_QueryImplementation(sizeof record, &record) == QTR1_STC_OK) {
    snprintf(d.bsn, sizeof d.bsn, "%u", record.build_number);
    snprintf(d.bsq, sizeof d.bsq, "%.*s", static_cast<int>(sizeof record.features),
             record.features);
    snprintf(d.driver, sizeof d.driver, "%.*s", static_cast<int>(sizeof record.build_level),
             record.build_level);
  }
  return d;
}

void Report(const Call& c, ClientHandle* h, ClientTAB* tab, const uint8_t* request,
            status__t mapped, const char* text) {
  RAS1_DECLARE("QRP");
  uint32_t level = qfn::RAS1_Level(&RAS1__EPB_);
  bool short_form = (level & 0x82) != 0x82 && !tab->process->long_dump && text != nullptr &&
                    !(mapped == QRP1_STC_COMM_FAILURE && c.pkts_in > 0);
  char host[256] = "n/a";
  uint32_t port = 0;
  if (h->family != 0) {
    uint8_t address[sizeof h->address];
    BSS1_GetLock(&tab->process->binding_lock);
    const uint32_t address_length = h->address_length;
    memcpy(address, h->address, address_length);
    BSS1_ReleaseLock(&tab->process->binding_lock);
    NumericHost(address, address_length, host, sizeof host, &port);
  }
  uint32_t duration = Now() - c.start;
  const BuildInfo* build = DefaultsBlock()->build;
  const char* revision = build->texts[17];
  DriverTexts driver = TransportDriver();
  if (short_form) {
    // Calls on other threads may share the handle and report at the same time.
    BSS1_GetLock(&tab->process->binding_lock);
    const bool repeated = mapped == h->last_failure;
    h->last_failure = mapped;
    BSS1_ReleaseLock(&tab->process->binding_lock);
    if (repeated) return;
    RAS1_Printf(&RAS1__EPB_, __LINE__,
                "%s: \"%s:%lu\", %08lX:%08lX, %u, %lu(%lu), %04X/%lu, %.*s, %s\n", text, host,
                static_cast<unsigned long>(port), static_cast<unsigned long>(mapped),
                static_cast<unsigned long>(c.transport), duration,
                static_cast<unsigned long>(hdr::U32(request, hdr::kIfVersion)),
                static_cast<unsigned long>(hdr::U16(request, hdr::kOpnum)),
                hdr::U16(request, hdr::kActHint), static_cast<unsigned long>(c.sequence),
                static_cast<int>(strlen(revision)), revision, driver.driver);
    return;
  }
  BSS1_Format* f = nullptr;
  if (RAS1_BeginFormat(&RAS1__EPB_, __LINE__, 0, &f) != 0 || f == nullptr) return;
  char activity[QRP_UUID_TEXT], iface[QRP_UUID_TEXT], object[QRP_UUID_TEXT];
  uuid__encode(&c.activity, activity);
  uuid__t u = hdr::GetUUID(request, hdr::kInterface);
  uuid__encode(&u, iface);
  uuid__encode(&h->object, object);
  BSS1_PrintFormat(f,
                   "Remote call failure: %08lX\n%12s%-36s%12s%-12lX\n%12s%-36s%12s%-12lu\n"
                   "%12s%-36s%12s%-12lu\n%12s%-12lX%12s%-12lu%12s%04X/%04X\n",
                   static_cast<unsigned long>(mapped), "activity: ", activity, "started: ",
                   static_cast<unsigned long>(c.start), "interface: ", iface, "version: ",
                   static_cast<unsigned long>(hdr::U32(request, hdr::kIfVersion)), "object: ",
                   object, "opnum: ", static_cast<unsigned long>(hdr::U16(request, hdr::kOpnum)),
                   "srvr-boot: ", static_cast<unsigned long>(hdr::U32(tab->header, hdr::kBootTime)),
                   "length: ", static_cast<unsigned long>(hdr::BodyLength(request)),
                   "a/i-hints: ", hdr::U16(request, hdr::kActHint),
                   hdr::U16(request, hdr::kIfHint));
  BSS1_PrintFormat(f,
                   "%12s%-12s%12s%-12s%12s%-12s\n%12s%-12s%12s%-12s%12s%-12s\n"
                   "%12s%-12s%12s%-12s%12s%-12s\n%12s%-12s%12s%-12u%12s%-12u\n"
                   "%12s%-12u%12s%-12u%12s%-12u\n%12s%-12u%12s%-12u%12s%-12u\n",
                   "sent-req: ", Bool(c.sent_req), "sent-last: ", Bool(c.sent_last), "idem: ",
                   Bool(c.idem), "maybe: ", Bool(c.maybe), "large: ", Bool(c.large), "callback: ",
                   Bool(c.callback), "snd-frags: ", Bool(c.snd_frags), "rcv-frags: ",
                   Bool(c.rcv_frags), "fault: ", Bool(c.fault), "reject: ", Bool(c.reject),
                   "pkts-in: ", c.pkts_in, "pkts-bad: ", c.pkts_bad, "pkts-cb: ", c.pkts_cb,
                   "pkts-wact: ", c.pkts_wact, "pkts-oseq: ", c.pkts_oseq, "pkts-ok: ", c.pkts_ok,
                   "duration: ", duration, "state: ", c.state);
  BSS1_PrintFormat(f,
                   "%12s%-12u%12s%-12u%12s%-12u\n%12s%-12u%12s%-12u%12s%-12u\n"
                   "%12s%-12u%12s%-12u%12s%-12lu\n%12s%-12u%12s%-12u%12s%-12X\n"
                   "%12s%-12lu%12s%-12lu\n",
                   "interval: ", c.interval, "retries: ", c.retries, "pings: ", c.pings,
                   "no-calls: ", c.nocalls, "working: ", c.working, "facks: ", c.facks,
                   "waits: ", c.waits, "timeouts: ", c.timeouts, "sequence: ",
                   static_cast<unsigned long>(c.sequence), "b-size: ", h->blast.blast,
                   "b-fail: ", h->blast.bad, "b-hist: ", h->blast.history, "nextfrag: ",
                   static_cast<unsigned long>(c.next_frag), "fragnum: ",
                   static_cast<unsigned long>(c.first_unacked));
  BSS1_PrintFormat(f, "%12s%-12u%12s%-12u%12s%-12u\n%12s%-12u%12s%-12u%12s%08lX\n", "w-secs: ",
                   c.w_secs, "f-secs: ", c.f_secs, "l-secs: ", c.l_secs, "e-secs: ", c.e_secs,
                   "mtu: ", c.max_body, "QTR1_stc_t: ", static_cast<unsigned long>(c.transport));
  BSS1_PrintFormat(f, "%12s%-12.*s%12s%-12.*s%12s%-12.*s\n%12s%-12s%12s%-12s%12s%s\n",
                   "bld-date: ", static_cast<int>(strlen(build->texts[0])), build->texts[0],
                   "bld-time: ", static_cast<int>(strlen(build->texts[1])), build->texts[1],
                   "revision: ", static_cast<int>(strlen(revision)), revision, "bsn: ",
                   driver.bsn, "bsq: ", driver.bsq, "driver: ", driver.driver);
  if (c.settings) {
    const TIB* t = c.settings;
    BSS1_GetLock(&tab->process->binding_lock);
    const uint32_t contact = h->contact;
    BSS1_ReleaseLock(&tab->process->binding_lock);
    BSS1_PrintFormat(f,
                     "%12s%-12lu%12s%-12lu%12s%-12lu\n%12s%-12lu%12s%-12lu%12s%-12lu\n"
                     "%12s%-12lu%12s%-12lu\n",
                     "short: ", static_cast<unsigned long>(t->shortcontact),
                     "contact: ", static_cast<unsigned long>(contact),
                     "reply: ", static_cast<unsigned long>(t->reply),
                     "req-int: ", static_cast<unsigned long>(t->request),
                     "frag-int: ", static_cast<unsigned long>(t->frag),
                     "ping-int: ", static_cast<unsigned long>(t->ping),
                     "limit: ", static_cast<unsigned long>(t->limit),
                     "work-allow: ", static_cast<unsigned long>(t->work));
  }
  if (h->family != 0)
    BSS1_PrintFormat(f, "%12s%s:%lu\n", "rmt-endpt: ", host, static_cast<unsigned long>(port));
  BSS1_EndFormat(f);
}

// Tells the server to drop the call: up to three quits, one second apart. A call that ran
// out of its time limit sends one and waits for nothing.
void Quit(Call& c, ClientTAB* tab, ClientHandle* h, const uint8_t* request) {
  uint8_t quit[hdr::kSize];
  memcpy(quit, request, hdr::kSize);
  quit[hdr::kType] = hdr::kQuit;
  hdr::SetU16(quit, hdr::kBodyLength, 0);
  PFM1_Allow();
  PFM1_Run([&] {
    uint8_t* rx = ReceiveBuffer();
    for (int i = 0; i < 3; ++i) {
      if (Put(c, quit, nullptr) < 0 || c.out_of_time) return;
      if (QTR1_Wait(c.link, 1, 1) != QTR1_STC_OK) continue;
      uint32_t length = 0;
      while (GetPacket(c, tab, h, rx, &length)) {
        uint8_t type = hdr::Type(rx);
        if (type == hdr::kQuack || type == hdr::kResponse || type == hdr::kNocall) return;
      }
    }
  });
  PFM1_Inhibit();
}

// One call in flight: the states of rpc__sar as methods (sending, waiting, taking the
// response), and one method per packet type the server may answer with, as the server
// side has DoPing, DoAck, DoFack, ... Methods return the next state or raise the status
// that ends the call.
class ClientCall {
 public:
  ClientCall(Call& c, ClientTAB* tab, ClientPAB* pab, ClientHandle* h, handle_t handle,
             uint8_t* request, uint32_t request_length, uint8_t* reply_buffer, uint32_t reply_size,
             uint8_t** reply, uint32_t* reply_length, uint32_t* drep, uint8_t* must_free)
      : c(c),
        tab(tab),
        pab(pab),
        h(h),
        handle(handle),
        request(request),
        request_length(request_length),
        reply_buffer(reply_buffer),
        reply_size(reply_size),
        reply(reply),
        reply_length(reply_length),
        drep(drep),
        must_free(must_free) {}

  // The handle's flags, contact time and last failure are shared by every call on it, on
  // whatever thread: they are read and changed under the process's binding lock. A call
  // works with the flags it found when it started (flags); this is their value now.
  uint16_t Flags() const {
    BSS1_GetLock(&pab->binding_lock);
    const uint16_t now = h->flags;
    BSS1_ReleaseLock(&pab->binding_lock);
    return now;
  }

  // The request header, the security context and the link; raises what stops the call.
  void Prepare(uint32_t options, const rpc__if_spec_t* spec, uint32_t opnum) {
    RAS1_DECLARE("QRP");
    status__t st = 0;
    if (options & QRP_SAR_BROADCAST) rpc__clear_binding(h, &st);
    // What the call needs of the handle's shared state, in one look: its flags, the
    // address to call, the contact time and the settings its binding took.
    uint8_t destination[104];
    BSS1_GetLock(&pab->binding_lock);
    flags = h->flags;
    const uint32_t contact = h->contact;
    const TIB* bound_settings = h->settings;
    uint32_t destination_length = h->address_length;
    memcpy(destination, h->address, destination_length);
    BSS1_ReleaseLock(&pab->binding_lock);
    const uuid__t known = hdr::GetUUID(tab->header, hdr::kInterface);
    if (!tab->interface_known || !uuid__equal(&known, &spec->id) ||
        hdr::U32(tab->header, hdr::kIfVersion) != spec->version) {
      hdr::SetUUID(tab->header, hdr::kInterface, spec->id);
      hdr::SetU32(tab->header, hdr::kIfVersion, spec->version);
      tab->interface_known = true;
      hdr::SetU16(tab->header, hdr::kIfHint, 0xFFFF);
    }
    if (tab->generation != h->generation) {
      hdr::SetU32(tab->header, hdr::kBootTime, h->boot_time);
      tab->generation = h->generation;
      hdr::SetU16(tab->header, hdr::kIfHint, 0xFFFF);
      hdr::SetU16(tab->header, hdr::kActHint, 0xFFFF);
    }
    memcpy(request, tab->header, hdr::kSize);
    hdr::SetUUID(request, hdr::kObject, h->object);
    request[hdr::kType] = hdr::kRequest;
    hdr::SetU16(request, hdr::kOpnum, static_cast<uint16_t>(opnum));
    hdr::SetU16(request, hdr::kBodyLength, 0);
    hdr::SetU16(request, hdr::kFragment, 0);
    request[hdr::kFlags] = hdr::kClientRequest;
    if (!(flags & kBound)) {
      request[hdr::kFlags] |= hdr::kBroadcast | hdr::kIdempotent;
      c.idem = c.broadcast = true;
    }
    if (options & QRP_SAR_MAYBE) {
      request[hdr::kFlags] |= hdr::kMaybe | hdr::kIdempotent;
      c.idem = c.maybe = true;
    }
    if (options & QRP_SAR_IDEMPOTENT) {
      request[hdr::kFlags] |= hdr::kIdempotent;
      c.idem = true;
    }
    // A handle with a security provider seals its calls with a context that
    // the first call that is neither idempotent nor broadcast obtains.
    if (h->provider && h->encryption == nullptr && !c.idem && !c.broadcast) {
      auto* provider = static_cast<SecurityProvider*>(h->provider);
      status__t est = 0;
      EncryptionObject* context = provider->vector->get_encryption(provider, &est);
      if (est == 0 && context == nullptr) est = QRP1_STC_NOT_AUTHENTICATED;
      if (est != 0) {
        RAS1_TRACE(RAS1_ERROR, "Can't get encr, status=%08lx\n", static_cast<unsigned long>(est));
        Raise(est);
      }
      h->encryption = context;
    }
    // The link: a bound handle calls its link; otherwise the handle's address,
    // on the configured well-known port when the address carries none.
    // A call through the link uses the settings of the link's transport, which the
    // binding looked up when it made the link; any other call looks them up for the
    // address it calls.
    const bool through_link = h->link != 0 && (flags & kBound);
    uint16_t family = 0;
    memcpy(&family, destination, sizeof family);
    c.settings = through_link && bound_settings ? bound_settings : SettingsOf(family);
    if (c.settings == nullptr) Raise(QRP1_STC_FAMILY_NOT_VALID);
    QTR1_stc_t qst;
    if (through_link) {
      qst = QTR1_LinkCall(&c.link, h->link, DefaultsBlock()->config_handle);
    } else {
      if (socket__inq_port(destination, destination_length, &st) == 0)
        socket__set_wk_port(destination, &destination_length, 0, &st);
      qst = QTR1_Call(&c.link, destination, destination_length, DefaultsBlock()->config_handle);
    }
    if (qst != QTR1_STC_OK) {
      c.transport = qst;
      Raise(qst);
    }
    t = c.settings;
    if (h->blast.blast == 0) h->blast.blast = static_cast<uint16_t>(t->blast ? t->blast : 1);
    c.max_body = static_cast<uint16_t>(t->mtu - hdr::kSize - SealOverhead(h->encryption));
    c.large = request_length > c.max_body;
    if (c.broadcast && c.large) Raise(QRP1_STC_IN_ARGS_TOO_BIG);
    if (!c.large) hdr::SetU16(request, hdr::kBodyLength, static_cast<uint16_t>(request_length));
    tab->in_call = h;
    if ((qfn::RAS1_Level(&RAS1__EPB_) & 0x11) == 0x11)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "call ...\n%28s%p\n%28s%s\n%28s%08lX\n",
                  "QRPC_handle_t: ", static_cast<void*>(h), "Local UUID: ",
                  QRPR0_UUID2String(&c.activity), "Local server boot time: ",
                  static_cast<unsigned long>(hdr::U32(tab->header, hdr::kBootTime)));
    Stats().calls_out.fetch_add(1, std::memory_order_relaxed);
    c.f_secs = contact ? contact : t->contact;
    c.l_secs = t->limit;
    c.state = kREQUEST;
    if (c.large) {
      // Room for as many fragments as go in one step of the transport, all laid out one
      // packet apart; a sealed call seals each on its own, one at a time.
      stride = hdr::kSize + c.max_body;
      uint32_t fragments = (request_length + c.max_body - 1) / c.max_body;
      group_capacity =
          h->encryption ? 1 : std::min({fragments, kGroupFragments, kGroupBytes / stride});
      if (group_capacity == 0) group_capacity = 1;
    }
    rx = ReceiveBuffer();
  }

  // Runs the states until the call is done.
  void Run() {
    RAS1_DECLARE("QRP");
    while (c.state != kDONE) {
      uint32_t state = c.state;
      uint32_t next = kERROR;
      switch (state) {
        case kREQUEST:
        case kRETRY:
          next = SendRequest(state);
          break;
        case kWAIT:
          next = Wait();
          break;
        case kRESPONSE:
          next = TakeResponse();
          break;
        default:
          break;
      }
      if (next != state && (qfn::RAS1_Level(&RAS1__EPB_) & 0x11) == 0x11)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "Client state: %s to %s\n", kStateNames[state],
                    kStateNames[next]);
      if (next == kERROR) Raise(QRP1_STC_COMM_FAILURE);
      c.state = next;
    }
  }

 private:
  // kREQUEST, kRETRY: the request in one packet, or the next burst of its fragments.
  uint32_t SendRequest(uint32_t state) {
    if (state == kRETRY) ++c.retries;
    if (!c.large) {
      int r = Put(c, request, h->encryption);
      if (r == 0) c.sent_req = true;
      if (r < 0) Raise(c.transport);
      if (c.maybe) return kDONE;
      c.snd_frags = false;
    } else {
      uint32_t l = state == kREQUEST ? h->blast.blast - 1u : 0u;
      if (c.next_frag > c.first_unacked) {
        uint32_t ahead = c.next_frag - c.first_unacked;
        Stats().frags_resent.fetch_add(ahead, std::memory_order_relaxed);
        c.next_frag = c.first_unacked;
        if (ahead < l) l -= ahead;
      }
      bool reliable = (t->flags & kTibReliable) != 0;
      fragment = FragmentArea(static_cast<size_t>(group_capacity) * stride);
      uint32_t in_burst = 0;
      bool last = false, ends = false;
      while (!ends) {
        uint32_t group = 0;
        while (!ends && group < group_capacity) {
          uint8_t* next = fragment + group * stride;
          last = QRPR0_FillFrag(request, request_length, c.next_frag + group, c.max_body, next);
          ++in_burst;
          ++group;
          ends = last || (!reliable && in_burst == l + 1);
          if (!ends) next[hdr::kFlags] |= hdr::kNoFack;
        }
        SendFragments(group);
      }
      c.snd_frags = !last;
      if (last) c.sent_last = true;
    }
    if (c.retries == 0 || c.pkts_ok > 0) {
      c.interval = c.snd_frags ? t->frag : t->request;
    } else {
      c.interval = t->ping;
    }
    return kWAIT;
  }

  // Fragments of the burst laid out in the fragment area: in one step of the transport
  // where it can take them (the same datagrams, without a trip through the kernel's
  // network path for each), else one by one.
  void SendFragments(uint32_t group) {
    RAS1_DECLARE("QRP");
    if (group > 1 && h->encryption == nullptr &&
        QRPR0_SendBurst(c.link, fragment, group, stride) == QTR1_STC_OK) {
      c.transport = QTR1_STC_OK;
      c.sent_req = true;
      c.next_frag = static_cast<uint16_t>(c.next_frag + group);
      return;
    }
    for (uint32_t i = 0; i < group; ++i) {
      int r = Put(c, fragment + i * stride, h->encryption);
      if (r == 0) c.sent_req = true;
      if (r < 0) Raise(c.transport);
      if (r != 0) RAS1_TRACE(RAS1_OUTPUT, "Send_pkt failed on frag %d\n", c.next_frag);
      ++c.next_frag;
    }
  }

  // kWAIT: one packet of the call, or the end of the interval.
  uint32_t Wait() {
    // A bounded callback keeps its own time limit, whatever the sender answers, and
    // waits in steps of a second so that a stopping server ends it at once.
    bool bounded = (flags & kBoundedCallback) != 0;
    if (c.e_secs > 0 && c.w_secs <= c.l_secs && !bounded) {
      c.f_secs += c.e_secs;
      c.e_secs = 0;
    }
    if (bounded && ServerStopping()) Raise(QRP1_STC_COMM_FAILURE);
    uint32_t wait = bounded && c.interval > 1 ? 1 : c.interval;
    if (c.time_limit != 0) {
      // Whatever the server answered, the call ends once its time is up.
      const uint32_t ran = Now() - c.start;
      if (ran >= c.time_limit) {
        c.out_of_time = true;
        RAS1_DECLARE("QRP");
        RAS1_Printf(&RAS1__EPB_, __LINE__,
                    "Call ended at its time limit: %u seconds, %u working, %u facks, %u waits\n",
                    c.time_limit, c.working, c.facks, c.waits);
        Raise(QRP1_STC_COMM_FAILURE);
      }
      wait = std::min(wait, c.time_limit - ran);
    }
    ++c.waits;
    // The time after the wait is read only when the wait ran out: a packet needs none.
    uint32_t t1 = Now();
    QTR1_stc_t wst = QTR1_Wait(c.link, 1, wait);
    if (wst == QTR1_STC_OK) {
      uint32_t length = 0;
      if (!GetPacket(c, tab, h, rx, &length)) {
        // The sender's port refused the callback (nothing listens there any
        // more): no answer can come, so the callback ends now.
        if (bounded && c.transport == QTR1_STC_ENDPOINTUNAVAILABLE) Raise(c.transport);
        return kWAIT;
      }
      if (c.pkts_ok == 1 && !bounded) {
        c.e_secs += t->reply;
        BSS1_GetLock(&pab->binding_lock);
        h->last_failure = 0;
        h->flags |= kLongContact;
        h->contact = 2 * t->contact;
        BSS1_ReleaseLock(&pab->binding_lock);
      }
      return Received(length);
    }
    if (wst != QTR1_STC_NOTREADY) {
      c.transport = wst;
      Raise(QRP1_STC_COMM_FAILURE);
    }
    return TimedOut(Now() - t1);
  }

  // An accepted packet, by its type.
  uint32_t Received(uint32_t length) {
    RAS1_DECLARE("QRP");
    switch (hdr::Type(rx)) {
      case hdr::kResponse:
        return DoResponse(length);
      case hdr::kFault:
        DoFault(length);
      case hdr::kWorking:
        return DoWorking();
      case hdr::kNocall:
        return DoNocall();
      case hdr::kReject:
        DoReject();
      case hdr::kFack:
        return DoFack();
      default:
        RAS1_TRACE(RAS1_INPUT, "Anomalous response to request (ptype=%s)\n",
                   QRPR0_PacketName(hdr::Type(rx)));
        return kRETRY;
    }
  }

  uint32_t DoResponse(uint32_t length) {
    RAS1_DECLARE("QRP");
    // Every sealed call checks its replies, idempotent ones too:
    // the server seals all answers that carry a body.
    if (h->encryption) VerifyReply(h, rx, length);
    if (hdr::Flags(rx) & hdr::kFrag) return DoResponseFragment();
    if (c.rcv_frags) {
      RAS1_TRACE(RAS1_INPUT, "Got non-frag \"response\" during frag recv!\n");
      Raise(QRP1_STC_PROTO_ERROR);
    }
    uint32_t body = hdr::BodyLength(rx);
    uint8_t* target = reply_buffer;
    if (hdr::kSize + body > reply_size) {
      target = rpc__alloc_pkt(body);
      *must_free = 0xFF;
    }
    memcpy(target, rx, hdr::kSize + body);
    *reply = target;
    *reply_length = body;
    memcpy(reply_header, rx, hdr::kSize);
    return kRESPONSE;
  }

  // One fragment of the reply: acknowledged as asked (or when duplicates show the server
  // missed an acknowledgement), joined once all are in.
  uint32_t DoResponseFragment() {
    RAS1_DECLARE("QRP");
    bool first = c.frags.head == nullptr;
    c.rcv_frags = true;
    if (first) h->last_acked = h->acked_dups = h->unacked_dups = 0;
    QTR1_buffer_t* linked = QRPR0_AllocLinkedPacket(rx, hdr::BodyLength(rx));
    if (linked == nullptr) Raise(QRP1_STC_CANT_MALLOC);
    uint8_t complete = 0, duplicate = 0;
    QRPR0_InsertFrag(&c.frags, linked, &complete, &duplicate);
    QTR1_FreeBuffer(linked);
    if (c.frags.body_length > MaxBody()) Raise(QRP1_STC_OUT_ARGS_TOO_BIG);
    if (!complete) {
      bool fack = !(hdr::Flags(rx) & hdr::kNoFack);
      if (!fack && duplicate && h->last_acked != 0) {
        uint16_t number = hdr::Fragment(rx);
        if (number > h->last_acked) {
          fack = ++h->unacked_dups > 1;
        } else {
          fack = ++h->acked_dups > 9;
        }
        if (fack)
          RAS1_TRACE(RAS1_OUTPUT, "Sending premature FACK, frag=%u unacked_dups=%u acked_dups=%u\n",
                     static_cast<unsigned>(c.frags.contiguous), h->unacked_dups, h->acked_dups);
      }
      if (fack) {
        uint8_t ack[hdr::kSize];
        memcpy(ack, request, hdr::kSize);
        ack[hdr::kType] = hdr::kFack;
        ack[hdr::kFlags] &= static_cast<uint8_t>(~(hdr::kFrag | hdr::kLastFrag | hdr::kNoFack));
        hdr::SetU16(ack, hdr::kBodyLength, 0);
        hdr::SetU16(ack, hdr::kActHint, hdr::U16(rx, hdr::kActHint));
        hdr::SetU16(ack, hdr::kFragment, static_cast<uint16_t>(c.frags.contiguous));
        Put(c, ack, nullptr);
        h->last_acked = static_cast<uint16_t>(c.frags.contiguous);
        h->acked_dups = h->unacked_dups = 0;
        c.e_secs += t->frag;
      }
      return kWAIT;
    }
    uint32_t total = c.frags.body_length;
    uint8_t* joined = rpc__alloc_pkt(total);
    QRPR0_ReassembleFragList(&c.frags, joined);
    memcpy(reply_header, joined, hdr::kSize);
    *reply = joined;
    *reply_length = total;
    *must_free = 0xFF;
    return kRESPONSE;
  }

  [[noreturn]] void DoFault(uint32_t length) {
    if (h->encryption) VerifyReply(h, rx, length);
    status__t fst = 0;
    QRPR0_GetPacketStatus(rx, &fst);
    c.fault = true;
    Raise(fst);
  }

  uint32_t DoWorking() {
    RAS1_DECLARE("QRP");
    if ((c.snd_frags && !c.sent_last && c.pings == 0) || hdr::Sequence(rx) != c.sequence) {
      RAS1_TRACE(RAS1_INPUT, "Rcvd \"working\" during frag send!\n");
      Raise(QRP1_STC_PROTO_ERROR);
    }
    ++c.working;
    c.snd_frags = false;
    RAS1_TRACE(RAS1_INPUT, "Rcvd \"working\" pkt; seq=%lu\n",
               static_cast<unsigned long>(c.sequence));
    hdr::SetU16(request, hdr::kActHint, hdr::U16(rx, hdr::kActHint));
    hdr::SetU16(request, hdr::kIfHint, hdr::U16(rx, hdr::kIfHint));
    if (t->work == 0) {
      c.interval = t->request;
    } else {
      c.interval = t->work;
      c.e_secs += t->work + 1;
    }
    return kWAIT;
  }

  uint32_t DoNocall() {
    RAS1_DECLARE("QRP");
    ++c.nocalls;
    if (c.large && c.first_unacked == 0) {
      h->blast.blast = h->blast.blast / 2 ? h->blast.blast / 2 : 1;
      RAS1_TRACE(RAS1_FLOW, "Reduced blast size to %u (ping/nocall), frag=%u\n", h->blast.blast,
                 c.first_unacked);
    } else {
      RAS1_TRACE(RAS1_OUTPUT, "Resending (ping/nocall); seq=%lu, frag=%u\n",
                 static_cast<unsigned long>(c.sequence), c.first_unacked);
    }
    return kRETRY;
  }

  [[noreturn]] void DoReject() {
    status__t rst = 0;
    QRPR0_GetPacketStatus(rx, &rst);
    c.sent_req = false;
    c.reject = true;
    Raise(rst);
  }

  uint32_t DoFack() {
    RAS1_DECLARE("QRP");
    ++c.facks;
    if (!c.large) {
      RAS1_TRACE(RAS1_INPUT, "Got \"fack\" for non-large request!\n");
      Raise(QRP1_STC_PROTO_ERROR);
    }
    uint16_t acked = hdr::Fragment(rx);
    if (QRPR0_ProcessFACK(&h->blast, acked, c.first_unacked)) return kWAIT;
    c.first_unacked = static_cast<uint16_t>(acked + 1);
    c.e_secs += t->frag;
    // The next burst starts at the first fragment not acknowledged: the rest of the
    // request, or, when every fragment went but the acknowledgement shows a gap (a
    // fragment lost on the way), the missing ones again at once rather than after the
    // wait for a reply and a ping.
    bool unacknowledged = static_cast<int16_t>(c.next_frag - c.first_unacked) > 0;
    return c.snd_frags || unacknowledged ? kREQUEST : kWAIT;
  }

  // The interval passed without a packet: the call fails once its time is used up;
  // otherwise a ping, or the fragments again while they are still being sent.
  uint32_t TimedOut(uint32_t elapsed) {
    RAS1_DECLARE("QRP");
    ++c.timeouts;
    if ((flags & kBoundedCallback) != 0 && elapsed == 0) elapsed = 1;
    c.w_secs += elapsed;
    if (elapsed > c.interval) {
      c.f_secs += elapsed - c.interval;
      c.l_secs += (elapsed - c.interval) / 2;
    }
    if (c.f_secs < c.w_secs || c.broadcast) Raise(QRP1_STC_COMM_FAILURE);
    // A bounded callback has a few seconds in all: its (idempotent, one-packet) request
    // goes again at each step, as a ping would need another round trip and a no-call
    // answer before the request went again, and a lost datagram or two on the way
    // would use up the callback's time.
    if ((flags & kBoundedCallback) != 0 && !c.large) {
      RAS1_TRACE(RAS1_OUTPUT, "Resending callback (timeout); seq=%lu\n",
                 static_cast<unsigned long>(c.sequence));
      return kRETRY;
    }
    if (c.snd_frags) {
      RAS1_TRACE(RAS1_OUTPUT, "Resending (wait/timeout); seq=%lu, frag=%u\n",
                 static_cast<unsigned long>(c.sequence), c.first_unacked);
      return kRETRY;
    }
    ++c.pings;
    RAS1_TRACE(RAS1_OUTPUT, "Ping attempt #%d: seq=%lu\n", static_cast<int>(c.pings),
               static_cast<unsigned long>(c.sequence));
    uint8_t ping[hdr::kSize];
    memcpy(ping, request, hdr::kSize);
    ping[hdr::kType] = hdr::kPing;
    ping[hdr::kFlags] &= static_cast<uint8_t>(~(hdr::kFrag | hdr::kLastFrag | hdr::kNoFack));
    hdr::SetU16(ping, hdr::kBodyLength, 0);
    hdr::SetU16(ping, hdr::kFragment, 0);
    c.interval = t->ping;
    int r = Put(c, ping, nullptr);
    if (r < 0) Raise(c.transport);
    if (r != 0) RAS1_TRACE(RAS1_OUTPUT, "PING failed\n");
    return kWAIT;
  }

  // kRESPONSE: the hints, boot time and endpoint the reply teaches, and its sequence.
  uint32_t TakeResponse() {
    hdr::SetU16(tab->header, hdr::kIfHint, hdr::U16(reply_header, hdr::kIfHint));
    hdr::SetU16(tab->header, hdr::kActHint, hdr::U16(reply_header, hdr::kActHint));
    uint32_t boot = hdr::U32(reply_header, hdr::kBootTime);
    hdr::SetU32(tab->header, hdr::kBootTime, boot);
    BSS1_GetLock(&pab->binding_lock);
    if (tab->generation == h->generation) {
      h->flags |= kBound | kEndpointKnown;
      if (h->boot_time == 0) h->boot_time = boot;
    }
    if (c.responder && c.responder->address && c.responder->address_length <= sizeof h->address) {
      h->address_length = c.responder->address_length;
      memcpy(h->address, c.responder->address, h->address_length);
    }
    BSS1_ReleaseLock(&pab->binding_lock);
    *drep = hdr::DrepWord(reply_header);
    uint32_t sequence = hdr::Sequence(reply_header);
    if (c.callback) {
      QRPS0_SetProxySeq(handle, sequence);
    } else if (sequence > tab->sequence) {
      tab->sequence = sequence;
    }
    return kDONE;
  }

  Call& c;
  ClientTAB* tab;
  ClientPAB* pab;
  ClientHandle* h;
  handle_t handle;
  uint8_t* request;
  uint32_t request_length;
  uint8_t* reply_buffer;
  uint32_t reply_size;
  uint8_t** reply;
  uint32_t* reply_length;
  uint32_t* drep;
  uint8_t* must_free;
  const TIB* t = nullptr;
  uint16_t flags = 0;  // the handle's, as the call found them
  uint8_t* fragment = nullptr;  // the thread's fragment area, for the burst being sent
  uint32_t stride = 0;          // bytes from one fragment to the next in the area
  uint32_t group_capacity = 0;  // fragments the area holds
  uint8_t* rx = nullptr;
  uint8_t reply_header[hdr::kSize] = {};
};

}  // namespace

extern "C" void rpc__sar(handle_t handle, uint32_t options, const rpc__if_spec_t* spec,
                         uint32_t opnum, uint8_t* request, uint32_t request_length,
                         uint8_t* reply_buffer, uint32_t reply_size, uint8_t** reply,
                         uint32_t* reply_length, uint32_t* drep, uint8_t* must_free,
                         status__t* status) {
  ClientTAB* tab = ClientThread();
  ClientPAB* pab = ClientBlock();
  Call c;
  c.start = Now();
  c.time_limit = ThreadCallLimit();
  auto* head = static_cast<QRP_handle_head_t*>(handle);
  if (head == nullptr) Raise(QRP1_STC_INVALID_HANDLE);
  ClientHandle* h = AsClient(handle);
  // Anything but a live client handle must be a server call handle.
  c.kind = h ? QRPC_HANDLE_MAGIC : head->magic;
  if (c.kind == QRPC_HANDLE_MAGIC && h == nullptr) Raise(QRP1_STC_INVALID_HANDLE);
  if (c.kind == QRPS_HANDLE_MAGIC) {
    status__t st = 0;
    uuid__t activity{};
    uint32_t sequence = 0;
    h = static_cast<ClientHandle*>(QRPS0_ToClientHandle(handle, &activity, &sequence, &st));
    if (h == nullptr) Raise(st ? st : QRP1_STC_NOT_IN_CALL);
    hdr::SetUUID(tab->header, hdr::kActivity, activity);
    hdr::SetU32(tab->header, hdr::kSequence, sequence);
    c.callback = c.free_handle = true;
    c.sequence = sequence;
    c.activity = activity;
  } else if (c.kind == QRPC_HANDLE_MAGIC) {
    if (pab->options & 1) {
      hdr::SetU16(tab->header, hdr::kActHint, 0xFFFF);
      uuid__gen(tab->activity);
    }
    c.activity = *tab->activity;
    hdr::SetUUID(tab->header, hdr::kActivity, c.activity);
    c.sequence = ++tab->sequence;
    hdr::SetU32(tab->header, hdr::kSequence, c.sequence);
  } else {
    Raise(QRP1_STC_INVALID_HANDLE);
  }
  *reply = reply_buffer;
  *must_free = 0;
  *reply_length = 0;
  *status = 0;
  ClientCall call(c, tab, pab, h, handle, request, request_length, reply_buffer, reply_size, reply,
                  reply_length, drep, must_free);
  status__t failure = PFM1_Run([&] {
    call.Prepare(options, spec, opnum);
    call.Run();
  });

  if (failure != 0) {
    status__t mapped = failure;
    const char* text = nullptr;
    for (const FailureRow& row : kFailures) {
      if (row.status == failure) {
        text = row.text;
        if ((failure & 0xFFF00000) == 0x1DE00000) mapped = QRP1_STC_COMM_FAILURE;
        break;
      }
    }
    if (c.settings) {
      BSS1_GetLock(&pab->binding_lock);
      h->contact = c.settings->contact;
      BSS1_ReleaseLock(&pab->binding_lock);
    }
    Report(c, h, tab, request, mapped, text);
    // A bounded callback's sender has nothing to quit: it never answered.
    if (c.sent_req && !c.broadcast && c.link && !(call.Flags() & kBoundedCallback))
      Quit(c, tab, h, request);
    failure = mapped;
  }
  if (c.frags.head) QRPR0_FreeFragList(&c.frags);
  if (c.link) QTR1_Drop(c.link);
  tab->in_call = nullptr;
  if (c.free_handle) {
    status__t ignored = 0;
    rpc__free_handle(h, &ignored);
  }
  if (failure != 0) {
    if (*must_free) {
      rpc__free_pkt(*reply);
      *reply = reply_buffer;
      *must_free = 0;
    }
    PFM1__Raise(failure);
  }
}
