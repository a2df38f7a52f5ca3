// The trap receiver: one thread and one port (an IPv6 and an IPv4 socket) per process.
// Every datagram goes to the SNMP engine, which decodes and authenticates it and calls back
// here; the callbacks find the event class, build its row and send it. The engine's
// answers (the Response to an inform, the reports a SNMPv3 inform sender needs) go out on
// the socket the datagram came in on, to its sender only.
#include "trap_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "gnxhost/snmp_address.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_receive.h"
#include "gnxhost/snmp_usm.h"
#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_manager/snmp_mgr_init.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_runtime/config_file.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_snmp_traps/snmp_event_query_class.h"
#include "gnxhost_snmp_traps/snmp_notification.h"
#include "gnxhost_snmp_traps/trap_config.h"
#include "qfn/settings.h"

namespace gnxhost {
namespace {

// Listens for SNMP notifications on a thread of its own and turns each accepted one into an event
// row. Start launches Run, which opens the sockets, sets up the engine, its callbacks, the SNMPv3
// user and the trap configuration, and then reports ready. From then on each datagram passes
// through ProcessDatagram into the engine, which calls HandleTrap or ProcessInform; these filter
// it, find the event class and hand over to SendRow. The callbacks learn the sender from a
// thread-local pointer that is set only during that call. Stop wakes the thread, joins it and
// closes the descriptors.
const qfn::TextSetting kHostName{"GNX_DP_HOSTNAME", nullptr, "address the trap receiver binds to"};
// Longer datagrams are dropped whole, both in Run and in ProcessTrapDatagram.
constexpr size_t kDatagramMax = 16384;
constexpr size_t kInformMemory = 256;

// The datagram being processed: the engine's callbacks run on the receiver thread while
// it is handed over.
struct Current {
  // Stays -1 for datagrams handed in through ProcessTrapDatagram; SendToOrigin then sends nothing.
  int socket = -1;
  snmpTDomainAddress origin{};
  sockaddr_storage from{};
  socklen_t fromLength = 0;
};
// Null outside ProcessDatagram, so callbacks test it before use. Being thread-local, it keeps a
// datagram processed on another thread apart from the receiver's.
thread_local Current* g_current = nullptr;

// Leaves out empty parts but keeps blanks: "a,,b" gives "a" and "b", and an empty text gives an
// empty list.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> out;
  for (size_t p = 0; p <= text.size();) {
    size_t q = text.find(',', p);
    if (q == std::string::npos) q = text.size();
    if (q > p) out.push_back(text.substr(p, q - p));
    p = q + 1;
  }
  return out;
}

// Runs once per process: started_ is not reset, so a stopped receiver cannot be started again. Run
// fills the public lists before it reports ready.
class TrapReceiver {
 public:
  // A std::thread that is still joinable when destroyed ends the program, so the thread is joined
  // here at the latest.
  ~TrapReceiver() { Stop(); }

  // Blocks until Run has either finished its setup or failed. True therefore means that the thread
  // was started; whether the port is open is told by status and error_code.
  bool Start() {
    std::unique_lock<std::mutex> lock(lock_);
    if (started_) return false;
    started_ = true;
    // Lets Stop interrupt a poll that waits without a time limit.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
    // The wait gives up lock_, which the new thread needs to set ready_. The predicate covers a
    // spurious wake-up and a thread that was ready before the wait began.
    ready_cond_.wait(lock, [this] { return ready_; });
    return true;
  }

  // Does nothing if there is no thread to join, so it may be called twice or without a start. It
  // also joins a thread that has ended through Fail.
  void Stop() {
    std::unique_lock<std::mutex> lock(lock_);
    if (!thread_.joinable()) return;
    // Set before the write, so that the thread finds it true once it wakes.
    stop_ = true;
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    // Must come before the join: a thread still in its setup takes lock_ to report ready and would
    // otherwise wait for this one forever.
    lock.unlock();
    thread_.join();
    // Closed only after the join, because Run polls and reads these descriptors until it ends.
    for (int fd : sockets_) close(fd);
    sockets_.clear();
    close(wake_);
    wake_ = -1;
    port_ = 0;
  }

  // Status is 1 with a reason in error_code when the setup failed. Run sets both to 0 for each
  // datagram it accepts from a socket; a failed authentication then changes error_code alone. They
  // are atomic because other threads read them through the functions at the end.
  std::atomic<int32_t> status{0};
  std::atomic<int32_t> error_code{0};
  std::atomic<uint16_t> port_{0};

  // Communities taken from SNMPv1 and SNMPv2c notifications; empty: all.
  std::vector<std::string> communities;
  // The security level SNMPv3 notifications must have at least (the configured user's).
  int32_t v3_level = SNMP_SEC_PRIV + 1;  // none accepted until a user is configured
  // Informs answered lately: a repeat is answered again but makes no second row.
  std::deque<std::tuple<snmpTransportAddress, uint16_t, uint32_t>> informs;

 private:
  // The codes are stored before ready_ is set, so whoever Start releases already sees the reason.
  void Fail(int32_t code) {
    status = 1;
    error_code = code;
    std::lock_guard<std::mutex> guard(lock_);
    ready_ = true;
    ready_cond_.notify_all();
  }
  void Run();
  void InitUserEntries();

  std::mutex lock_;
  std::condition_variable ready_cond_;
  bool started_ = false;
  bool ready_ = false;
  // Atomic because Run tests it without holding lock_.
  std::atomic<bool> stop_{false};
  int wake_ = -1;
  std::vector<int> sockets_;
  std::thread thread_;
};

// Built on first use and destroyed at program exit, which stops a thread that is still running.
TrapReceiver& Receiver() {
  static TrapReceiver receiver;
  return receiver;
}

// Compares whole texts by length, so case and embedded zero octets count. A missing community is
// taken as empty, and as SplitCommas yields no empty entries, it is refused whenever a list is
// configured.
bool CommunityAccepted(const uint8_t* community, uint32_t length) {
  const auto& allowed = Receiver().communities;
  if (allowed.empty()) return true;
  const std::string text(
      reinterpret_cast<const char*>(community ? community : reinterpret_cast<const uint8_t*>("")),
      community ? length : 0);
  for (const std::string& c : allowed) {
    if (c == text) return true;
  }
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kError, "Notification with a community not in XDP_SNMPEVENT_COMMUNITY dropped");
  return false;
}

void SendRow(SNMPEventQueryClass* target, const std::string& sender, const char* enterprise,
             int32_t generic, int32_t specific, const snmpBinding* bindings, uint32_t count) {
  GNX_TRACE_BLOCK();
  auto row =
      createResultInstance(*target, sender.c_str(), enterprise, generic, specific, bindings, count);
  GNX_TRACE(trace::kDetail, "Sending event");
  target->sendEventData(std::move(row));
  // Comes after the row is sent, so the class shows the receiver's state as of its latest event.
  target->setStatus(Receiver().status, Receiver().error_code);
}

// Handles SNMPv1 traps, which carry enterprise, generic and specific numbers themselves. The
// sender is the agent address inside the trap, not the origin of the datagram. Dropped traps
// return 0 just like sent ones.
int32_t HandleTrap(snmpTrapPdu* trap) {
  GNX_TRACE_BLOCK();
  if (!trap || !CommunityAccepted(trap->community, trap->community_length)) return 0;
  char* text = trap->enterprise ? snmp_oid_to_string(trap->enterprise) : nullptr;
  const std::string enterprise = text ? text : "";
  // The engine's text is freed only after its copy has been made; the copy serves the look-up, the
  // trace and the row.
  snmp_free_text(text);
  const std::string numeric = snmp_address_to_string(&trap->agent_address);
  MatchedEventClass target = getMatchingEventClass(enterprise.c_str(), trap->generic_trap,
                                                   trap->specific_trap, numeric.c_str());
  if (!target) {
    GNX_TRACE(trace::kError, "No event class matches the received trap %d.%s.%d",
              trap->generic_trap, enterprise.c_str(), trap->specific_trap);
    return 0;
  }
  SendRow(target.get(), formatSenderAddress(trap->agent_address), enterprise.c_str(),
          trap->generic_trap, trap->specific_trap, trap->bindings, trap->binding_count);
  return 0;
}

// Serves SNMPv2c and SNMPv3 notifications, both traps and informs. The order matters: community or
// security level first, then the check for repeats, so that refused messages take no place in the
// inform memory. Decoding, class look-up and the row follow.
int32_t ProcessInform(snmpPdu* pdu) {
  GNX_TRACE_BLOCK();
  if (!pdu) return 0;
  if (pdu->version != SNMP_VERSION_3 && !CommunityAccepted(pdu->community, pdu->community_length)) {
    return 0;
  }
  if (pdu->version == SNMP_VERSION_3 &&
      static_cast<int32_t>(pdu->security_level) < Receiver().v3_level) {
    // The user's name alone proves nothing: a notification below the configured level
    // could come from anyone.
    GNX_TRACE(trace::kError, "SNMPv3 notification below the configured security level dropped");
    return 0;
  }
  // Plain traps skip this, since they get no answer and so are not repeated for want of one.
  // Without a current datagram there is no sender to form a key.
  if (pdu->type == SNMP_PDU_INFORM && g_current) {
    // A repeated inform (its Response was lost) is answered again but makes no second row.
    auto& seen = Receiver().informs;
    // The request number is chosen by the sender, so it identifies an inform only together with
    // address and port.
    const auto key =
        std::make_tuple(g_current->origin.address, g_current->origin.port, pdu->request_id);
    for (const auto& k : seen) {
      if (snmp_address_equal(&std::get<0>(k), &std::get<0>(key)) == 1 &&
          std::get<1>(k) == std::get<1>(key) && std::get<2>(k) == std::get<2>(key)) {
        return 0;
      }
    }
    // The oldest key makes room: with 256 kept, the next new inform pushes out the first. A key is
    // stored before decoding, so the repeat of an inform that matched no class is not looked up
    // again either.
    if (seen.size() >= kInformMemory) seen.pop_front();
    seen.push_back(key);
  }
  const std::optional<NotificationIds> ids =
      decodeV2Notification(pdu->bindings, pdu->binding_count);
  if (!ids) return 0;
  const std::string enterprise = ids->enterprise.value_or("");
  const std::string sender =
      g_current ? formatSenderAddress(g_current->origin.address) : "<unknown>";
  // The class look-up takes the plain numeric address, while the row gets the formatted sender.
  const std::string numeric = g_current ? snmp_address_to_string(&g_current->origin.address) : "";
  MatchedEventClass target =
      getMatchingEventClass(enterprise.c_str(), ids->generic, ids->specific, numeric.c_str());
  if (!target) {
    GNX_TRACE(trace::kError, "No event class matches the received trap %d.%s.%d", -1,
              enterprise.c_str(), -1);
    return 0;
  }
  SendRow(target.get(), sender, enterprise.c_str(), ids->generic, ids->specific, pdu->bindings,
          pdu->binding_count);
  return 0;
}

// Takes reports and responses without effect, as this port serves notifications only.
int32_t Ignore(snmpPdu*) { return 0; }

// Answers go only to the sender of the datagram being processed, on its socket.
int32_t SendToOrigin(const snmpTDomainAddress*, const uint8_t* message, uint32_t length) {
  // The address the engine passes is not used; the answer goes to the address recvfrom stored.
  if (!g_current || g_current->socket < 0) return 0;
  // The result is not checked. If a Response is lost, the sender repeats its inform, and
  // ProcessInform lets the repeat be answered without a second row.
  sendto(g_current->socket, message, length, 0, reinterpret_cast<sockaddr*>(&g_current->from),
         g_current->fromLength);
  return 0;
}

// The trap port serves notifications only: no change of the engine's objects is taken.
int32_t RefuseConfigSet(const snmpConfigChange*) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kError, "Warning==> In remote_snmp_config_set\n");
  return -1;
}

void RegisterCallbacks() {
  // Changes a copy of the current host table and registers it again, so this must run after the
  // other entries have been set.
  snmpHostCallbacks host = snmp_host();  // the manager's entries stay
  host.handle_snmp_trap = HandleTrap;
  host.handle_snmp_trapv2 = ProcessInform;
  host.handle_snmp_inform = ProcessInform;
  host.handle_snmp_report = Ignore;
  host.handle_snmp_response = Ignore;
  host.send_snmp_message = SendToOrigin;
  host.remote_snmp_config_set = RefuseConfigSet;
  snmp_register_host(&host);
}

// A property that is not set and one whose secret cannot be read both give an empty text.
std::string Clear(const char* name) {
  const std::optional<std::string> value = getConfigurationProperty(name);
  if (!value) return "";
  return ClearSecret(*value).value_or("");
}

// Adds the SNMPv3 user named in the configuration and lowers v3_level to that user's level.
// Without a user, with an unknown word or after a failed add, v3_level keeps its starting value
// and ProcessInform drops the SNMPv3 notifications it is given.
void TrapReceiver::InitUserEntries() {
  GNX_TRACE_BLOCK();
  const std::optional<std::string> user = getConfigurationProperty("XDP_SNMPEVENT_USER_NAME");
  if (!user || user->empty()) {
    GNX_TRACE(trace::kDetail, "SNMP Event V3 User Name null, V3 USM ignored\n");
    return;
  }
  const std::string level = getConfigurationProperty("XDP_SNMPEVENT_SECURITY_LEVEL").value_or("");
  const std::string protocol =
      getConfigurationProperty("XDP_SNMPEVENT_AUTH_PROTOCOL").value_or("MD5");
  std::string auth = Clear("XDP_SNMPEVENT_AUTH_PASSWORD"),
              priv = Clear("XDP_SNMPEVENT_PRIV_PASSWORD");
  snmpUsmUserConfig c{};
  // The structure points into the local strings user, auth and priv, so these must stay unchanged
  // until both adds are done.
  c.user_name = reinterpret_cast<const uint8_t*>(user->data());
  c.user_name_length = static_cast<uint32_t>(user->size());
  // An unset level counts as "noAuthNoPriv". The protocol word is checked only for the two levels
  // that authenticate.
  bool known = level.empty() || level == "noAuthNoPriv";
  if (level == "authNoPriv" || level == "authPriv") {
    known = protocol == "MD5" || protocol == "SHA";
    c.auth_protocol = protocol == "SHA" ? "1.3.6.1.6.3.10.1.1.3" : "1.3.6.1.6.3.10.1.1.2";
    c.auth_password = reinterpret_cast<const uint8_t*>(auth.data());
    c.auth_password_length = static_cast<uint32_t>(auth.size());
  }
  // Privacy builds on authentication, so "authPriv" passes through both blocks and gets both
  // passwords.
  if (level == "authPriv") {
    c.priv_protocol = "1.3.6.1.6.3.10.1.2.2";
    c.priv_password = reinterpret_cast<const uint8_t*>(priv.data());
    c.priv_password_length = static_cast<uint32_t>(priv.size());
  }
  if (!known) {
    // An unknown word never falls back to less security: no user at all.
    GNX_TRACE(trace::kError,
              "ERROR: unknown XDP_SNMPEVENT_SECURITY_LEVEL or XDP_SNMPEVENT_AUTH_PROTOCOL, no "
              "SNMPv3 user");
  } else {
    c.storage_type = 2;
    c.row_status = 1;
    // Twice: for this engine, the authoritative one of the informs sent to it; and without
    // an engine, for the traps whose senders are their own authoritative engines, each
    // with keys localized to the sender's engine id as its messages come.
    c.engine_id = snmp_local_engine_id(&c.engine_id_length);
    int32_t rc = snmp_usm_add_user(&c);
    if (rc == 0) {
      c.engine_id = nullptr;
      c.engine_id_length = 0;
      rc = snmp_usm_add_user(&c);
    }
    if (rc != 0) {
      GNX_TRACE(trace::kError, "Could not add the SNMP event user: rc=%d", rc);
    } else {
      // Reached only when both adds succeeded. With "authNoPriv", for example, a message without
      // authentication is below the level and is dropped.
      v3_level = level == "authPriv"     ? SNMP_SEC_PRIV
                 : level == "authNoPriv" ? SNMP_SEC_AUTH
                                         : SNMP_SEC_NOAUTH;
    }
  }
  for (std::string* secret : {&auth, &priv}) {
    // Volatile keeps the compiler from leaving out writes to memory that is not read again before
    // it is freed.
    volatile char* p = secret->data();
    for (size_t i = 0; i < secret->size(); ++i) p[i] = 0;
  }
}

// Hands one datagram with its sender to the engine, whose callbacks run meanwhile with
// the datagram as the current one.
int32_t ProcessDatagram(Current& current, const uint8_t* data, size_t size) {
  current.origin.domain = SNMP_TDOMAIN_UDP;
  // Any family other than AF_INET is read as IPv6, so callers must pass one of these two.
  if (current.from.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(current.from);
    current.origin.address.family = SNMP_FAMILY_IPV4;
    std::memcpy(current.origin.address.address, &in.sin_addr, 4);
    // The port stays in network byte order, as do the address octets. Comparing informs needs only
    // equality, so no conversion is made.
    current.origin.port = in.sin_port;
  } else {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(current.from);
    current.origin.address.family = SNMP_FAMILY_IPV6;
    std::memcpy(current.origin.address.address, &in6.sin6_addr, 16);
    current.origin.port = in6.sin6_port;
  }
  // Set just for the length of the call, as the object belongs to the caller. It is cleared before
  // returning so that no later callback finds a dead datagram.
  g_current = &current;
  const int32_t rc =
      snmp_process_received_message(&current.origin, data, static_cast<uint32_t>(size));
  g_current = nullptr;
  return rc;
}

// The body of the receiver thread: setup first, then the receive loop until stop_ is set. Each
// failure in the setup leaves through Fail, because Start would otherwise wait without end.
void TrapReceiver::Run() {
  GNX_TRACE_BLOCK();
  // Signals are the program's to take (its own thread waits for them): a helper thread
  // that took one would end the process by the default action.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  uint16_t port = 162;
  if (const std::optional<std::string> text = getConfigurationProperty("XDP_SNMPEVENT_PORT")) {
    const long value = std::strtol(text->c_str(), nullptr, 10);
    // Text without a leading number reads as 0, so "abc", "0" and "70000" all lead to port 162.
    if (value < 1 || value > 65535) {
      GNX_TRACE(trace::kError, "Invalid port specified %s, using the default of 162\n",
                text->c_str());
    } else {
      port = static_cast<uint16_t>(value);
    }
  }
  GNX_TRACE(trace::kDetail, "Listening for SNMP events on port %d.\n", port);
  snmpTransportAddress host{};
  if (const char* name = qfn::ReadSetting(kHostName)) host = snmp_string_to_address(name);
  // A configured IPv4 address skips this block and an IPv6 one skips the next; without either,
  // both sockets are opened.
  if (host.family != SNMP_FAMILY_IPV4) {
    const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_any;
    if (host.family == SNMP_FAMILY_IPV6) std::memcpy(&a.sin6_addr, host.address, 16);
    // IPV6_V6ONLY must be set before the bind. Otherwise the IPv6 wildcard socket could claim the
    // port for IPv4 as well, and the IPv4 bind below would fail. A socket that cannot be created
    // is no error yet, so a host without IPv6 goes on with IPv4.
    if (fd >= 0 && (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0 ||
                    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)) {
      GNX_TRACE(trace::kError, "Error from bind call so cannot receive traps\n");
      close(fd);
      return Fail(PORT_OPEN_FAILED);
    }
    if (fd >= 0) sockets_.push_back(fd);
  }
  if (host.family != SNMP_FAMILY_IPV6) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (host.family == SNMP_FAMILY_IPV4) std::memcpy(&a.sin_addr, host.address, 4);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      GNX_TRACE(trace::kError, "Error from bind call so cannot receive traps\n");
      close(fd);
      // The IPv6 socket may already be open. Clearing the list keeps Stop from closing the same
      // descriptors again.
      for (int s : sockets_) close(s);
      sockets_.clear();
      return Fail(PORT_OPEN_FAILED);
    }
    if (fd >= 0) sockets_.push_back(fd);
  }
  if (sockets_.empty()) {
    GNX_TRACE(trace::kError, "Unable to allocate socket for receiving traps");
    return Fail(PORT_OPEN_FAILED);
  }
  // The sockets are already bound, so notifications that arrive during the rest of the setup wait
  // in their buffers for the loop.
  if (const int32_t rc = snmpInitialize(0, nullptr, nullptr); rc != 0) {
    GNX_TRACE(trace::kError, "snmpInitialize failed - rc=%d\n", rc);
    return Fail(GENERIC_ERROR);
  }
  RegisterCallbacks();
  communities = SplitCommas(getConfigurationProperty("XDP_SNMPEVENT_COMMUNITY").value_or(""));
  if (communities.empty())
    GNX_TRACE(trace::kError,
              "XDP_SNMPEVENT_COMMUNITY is not set: notifications of every community are taken");
  InitUserEntries();
  loadTrapConfigurationFile();
  // Published before ready_, so the port can be read as soon as Start returns. It stays 0 when the
  // setup fails.
  port_ = port;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ready_ = true;
    ready_cond_.notify_all();
  }
  std::vector<uint8_t> buffer(kDatagramMax);
  while (!stop_) {
    // Entry 0 is the wake-up descriptor, so the sockets begin at index 1.
    std::vector<pollfd> fds{{wake_, POLLIN, 0}};
    for (int fd : sockets_) fds.push_back({fd, POLLIN, 0});
    // An interrupted or failed poll goes back to the test of stop_.
    if (poll(fds.data(), fds.size(), -1) <= 0) continue;
    for (size_t i = 1; i < fds.size() && !stop_; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      // A new object for each datagram, because recvfrom overwrites fromLength and needs the full
      // size again. One datagram is taken per socket and round, so a busy socket does not hold up
      // the other; poll returns at once while more are waiting.
      Current current;
      current.socket = fds[i].fd;
      current.fromLength = sizeof current.from;
      // With MSG_TRUNC the call returns the real length even if the buffer is shorter. A datagram
      // of 20000 bytes thus gives 20000, which exceeds 16384, and is dropped instead of being
      // decoded in part.
      const ssize_t n = recvfrom(current.socket, buffer.data(), buffer.size(), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&current.from), &current.fromLength);
      if (n <= 0 || static_cast<size_t>(n) > buffer.size()) {
        if (n == 0) GNX_TRACE(trace::kError, "No data was received from the socket\n");
        continue;
      }
      // Reset before the engine runs, because SendRow passes these values on from inside the
      // callbacks.
      status = 0;
      error_code = 0;
      const int32_t rc = ProcessDatagram(current, buffer.data(), static_cast<size_t>(n));
      // Results from -70 to -63, both included, count as failed authentication; other results
      // leave error_code at 0.
      if (rc >= -70 && rc <= -63) {
        GNX_TRACE(trace::kDetail, "Authorization failire for received trap.  rc=%d\n", rc);
        error_code = AUTHENTICATION_FAILED;
      }
    }
    // Reading sets the event counter back to 0; otherwise each later poll would return at once.
    if (fds[0].revents & POLLIN) {
      uint64_t count = 0;
      (void)!read(wake_, &count, sizeof count);
    }
  }
}

}  // namespace

// False if the receiver was started before, even if it has been stopped since.
bool StartTrapReceiver() { return Receiver().Start(); }
int32_t snmpTrapReceiverStatus() { return Receiver().status; }
int32_t snmpTrapReceiverErrorCode() { return Receiver().error_code; }
// Gives 0 before the setup is complete and again after a stop.
uint16_t snmpTrapReceiverPort() { return Receiver().port_; }

// Feeds a datagram through the same path as the receive loop, but on the caller's thread and
// without a socket, so the engine's answers are not sent. Returns -1 for an oversized datagram,
// else the engine's result; status and error_code are not touched.
int32_t ProcessTrapDatagram(const sockaddr_storage& from, socklen_t length, const uint8_t* data,
                            size_t size) {
  if (size > kDatagramMax) return -1;
  Current current;
  current.from = from;
  current.fromLength = length;
  return ProcessDatagram(current, data, size);
}
void snmpStopTrapReceiver() { Receiver().Stop(); }

}  // namespace gnxhost
