// Traps per second received without loss: our receive path (a UDP socket on loopback
// whose datagrams go through snmp_process_received_message) against net-snmp's snmptrapd,
// the same datagram stream to each in the same run, SNMPv2c and SNMPv3 authPriv.
// The sender keeps at most a window of traps ahead of what the receiver has counted (our
// trap handler; snmptrapd's log lines), so a rate is one the receiver keeps up with.
// Each run also reports the traps lost and the growth of /proc/net/snmp's Udp InErrors.
// Needs snmptrapd (Debian package snmptrapd).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_mib2.h"
#include "gnxhost/snmp_notify.h"
#include "gnxhost/snmp_receive.h"
#include "gnxhost/snmp_targets.h"
#include "gnxhost/snmp_usm.h"
#include "gnxhost/snmp_vacm.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"

using namespace gnxhost;
using Clock = std::chrono::steady_clock;

namespace {

// Builds 5,000 traps per protocol once, then replays them over loopback UDP to two receivers and
// measures how fast each one counts them. SetUpEngine has to come first, because it fills
// g_streams through Capture and then registers CountTrap for the receiving side. Send does the
// pacing for both benchmarks: it is handed a function that reads the receiver's running count,
// g_ours_received or Snmptrapd::Count, and works with the growth since its own start. Report turns
// the result into counters. The benchmarks reach the receivers through g_ours and g_trapd, which
// main sets before running them.
constexpr int kTraps = 5000;    // per stream and run
// A lost trap keeps its place in the window for the rest of the run, so after 32 losses nothing
// more is sent and the stall limit ends the run.
constexpr int kWindow = 32;     // traps the sender may be ahead of the receiver
constexpr int kStallMs = 2000;  // no progress for this long ends a run (the rest counts as lost)
// The engine, its USM user and snmptrapd's createUser line must all use this one ID: USM localizes
// keys to the engine ID, so with a different one the SNMPv3 traps would not authenticate.
const uint8_t kEngineId[] = {0x80, 0x00, 0x7e, 0xd9, 0x04, 'b', 'e', 'n', 'c', 'h'};
const char kSnmptrapd[] = "/usr/sbin/snmptrapd";

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint32_t L(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }

// The two streams, 0 SNMPv2c and 1 SNMPv3 authPriv, made by our notification generator.
std::vector<std::vector<uint8_t>> g_streams[2];
std::atomic<long> g_ours_received{0};

// Stands in for the network while the streams are generated. Port 2, given to the v3 target,
// selects stream 1; another port or a null address selects stream 0. The octets are copied into
// the stream, so nothing depends on the message buffer after the return.
int32_t Capture(const snmpTDomainAddress* to, const uint8_t* message, uint32_t length) {
  g_streams[to && to->port == 2 ? 1 : 0].emplace_back(message, message + length);
  return 0;
}
// Relaxed order is enough because the sender reads only the number; no other data is handed over
// through it.
int32_t CountTrap(snmpPdu*) {
  g_ours_received.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// Adds the target parameters, the address, the VACM group and the access entry that one
// notification target needs. Both targets carry the tag "bench", which the notify entry selects,
// so one notification yields one datagram in each stream. The parameters and the group must name
// the same security model and security name, or the access entry would not apply to the target.
void AddTarget(const char* name, uint16_t port, uint32_t mp, uint32_t model,
               const char* security_name, uint32_t level) {
  snmpTDomainAddress address{};
  address.domain = SNMP_TDOMAIN_UDP;
  address.address.family = SNMP_FAMILY_IPV4;
  address.address.address[0] = 127;
  address.address.address[3] = 1;
  address.port = port;  // only tells the capture which stream a datagram belongs to
  snmpTargetParamsConfig p{L(name),          U(name), mp, model, L(security_name),
                           U(security_name), level,   2,  1};
  snmp_tparams_add(&p);
  snmpTargetAddrConfig a{L(name),    U(name), &address, 1500, 3, 5,
                         U("bench"), L(name), U(name),  2,    1, 484};
  snmp_taddr_add(&a);
  snmpVacmGroupConfig g{
      static_cast<int32_t>(model), L(security_name), U(security_name), 5, U("bench"), 2, 1};
  snmp_group_add(&g);
  // The read and write views stay empty; only the notify view is named, as this group just sends
  // notifications.
  snmpVacmAccessConfig access{5,
                              U("bench"),
                              0,
                              nullptr,
                              static_cast<int32_t>(model),
                              static_cast<int32_t>(level),
                              1,
                              0,
                              nullptr,
                              0,
                              nullptr,
                              8,
                              U("internet"),
                              2,
                              1};
  snmp_access_add(&access);
}

// Our engine, configured once: it generates both streams and then receives them.
void SetUpEngine() {
  snmpEngineConfig config{};
  config.flags = SNMP_ROLE_AUTHORITATIVE;
  config.engine_id_length = sizeof kEngineId;
  std::memcpy(config.engine_id, kEngineId, sizeof kEngineId);
  config.max_message_size = 8192;
  config.boots = 1;
  snmp_engine_configure(&config);
  snmp_init_vortrap();
  snmp_init_framework_mib();
  snmp_init_system_group();
  snmp_init_snmp_group();
  snmpUsmUserConfig user{};
  user.engine_id = kEngineId;
  user.engine_id_length = sizeof kEngineId;
  user.user_name = U("benchuser");
  // The lengths here are counted by hand and must change with the strings. Name, passwords and
  // protocols (SHA and DES) must also agree with the createUser line in Snmptrapd::Start.
  user.user_name_length = 9;
  user.auth_protocol = "1.3.6.1.6.3.10.1.1.3";
  user.auth_password = U("benchpassword");
  user.auth_password_length = 13;
  user.priv_protocol = "1.3.6.1.6.3.10.1.2.2";
  user.priv_password = U("benchprivpass");
  user.priv_password_length = 13;
  user.storage_type = 2;
  user.row_status = 1;
  snmp_usm_add_user(&user);
  snmp_vacm_add_default_views(1);
  AddTarget("v2c", 1, 1, 2, "benchcomm", 1);
  AddTarget("v3", 2, 3, 3, "benchuser", 3);
  // SNMPv2c messages carry a community instead of a user; this entry ties one to the security name
  // "benchcomm" of the v2c target.
  snmpCommunityConfig community{
      1,       U("c"), 5,       U("bench"), 9, U("benchcomm"), sizeof kEngineId, kEngineId, 0,
      nullptr, 0,      nullptr, 2,          1};
  snmp_community_add(&community);
  snmpNotifyConfig notify{5, U("bench"), 5, U("bench"), SNMP_NOTIFY_TRAP, 2, 1};
  snmp_notify_add(&notify);

  snmpHostCallbacks capture{};
  capture.send_snmp_message = Capture;
  snmp_register_host(&capture);
  snmpContainer* enterprise = snmp_create_oid_container("1.3.6.1.4.1.32473.19.9");
  // Runs between the two host registrations, since it relies on Capture taking the datagrams. The
  // texts go from "trap 0" to "trap 4999". The two containers of a binding are freed in each
  // round, while the enterprise OID is shared by all rounds and freed after the loop.
  for (int i = 0; i < kTraps; ++i) {
    std::string text = "trap " + std::to_string(i);
    snmpBinding b{
        0, snmp_create_oid_container("1.3.6.1.2.1.1.6.0"),
        snmp_create_value_container(text.data(), L(text.c_str()), SNMP_TYPE_OCTET_STRING, 0)};
    snmpNotificationRequest request{enterprise, SNMP_TRAP_ENTERPRISE_SPECIFIC, 1, 0, 1, &b};
    snmp_send_notification(&request);
    snmp_free_container(b.oid);
    snmp_free_container(b.value);
  }
  snmp_free_container(enterprise);
  snmpHostCallbacks receiver{};
  receiver.handle_snmp_trapv2 = CountTrap;
  snmp_register_host(&receiver);
}

// Our receive path: one thread reading a loopback UDP socket.
struct OurReceiver {
  int fd = -1;
  uint16_t port = 0;
  std::atomic<bool> stop{false};
  std::thread thread;

  OurReceiver() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0, so the kernel picks a free one and getsockname reads it
    // back for the sender.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    // Wakes the blocked read every 100 ms, so that the thread notices the stop flag even when no
    // datagrams arrive. A timeout gives a negative result and simply loops.
    timeval tv{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread = std::thread([this] {
      uint8_t buffer[8192];
      while (!stop) {
        sockaddr_in from{};
        socklen_t n = sizeof from;
        ssize_t got =
            recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
        if (got <= 0) continue;
        snmpTDomainAddress sender{};
        sender.domain = SNMP_TDOMAIN_UDP_IPV4;
        sender.address.family = SNMP_FAMILY_IPV4;
        std::memcpy(sender.address.address, &from.sin_addr, 4);
        sender.port = ntohs(from.sin_port);
        snmp_process_received_message(&sender, buffer, static_cast<uint32_t>(got));
      }
    });
  }
  // The thread must be joined before the socket is closed, as it may still be reading from it; the
  // join can take up to the 100 ms receive timeout.
  ~OurReceiver() {
    stop = true;
    thread.join();
    close(fd);
  }
};

// snmptrapd logging one line "T" per trap; the count grows as its log file does.
struct Snmptrapd {
  std::string directory;
  std::unique_ptr<qtest::ChildProcess> process;
  uint16_t port = 0;
  std::ifstream log;
  long counted = 0;

  // Returns true only once the daemon has written its version banner to the log. False means that
  // the program is not installed or that none of the five attempts came up, each of which waits
  // about 5 s (100 polls of 50 ms).
  bool Start() {
    if (access(kSnmptrapd, X_OK) != 0) return false;
    directory = qbench::ScratchDirectory("bench_snmptrapd");
    std::filesystem::create_directories(directory + "/cert_indexes");
    std::string hex;
    char pair[3];
    // Two digits per octet keep the leading zeros: 0x00 gives "00" and 0x04 gives "04", so the ID
    // becomes 80007ed90462656e6368.
    for (uint8_t b : kEngineId) {
      std::snprintf(pair, sizeof pair, "%02x", b);
      hex += pair;
    }
    std::ofstream(directory + "/snmptrapd.conf")
        << "disableAuthorization yes\n"
        << "createUser -e 0x" << hex << " benchuser SHA benchpassword DES benchprivpass\n";
    // A port found free can be taken before the daemon binds it, so each attempt picks another.
    // Its own log file keeps a banner of an earlier attempt from being taken for the new one.
    for (int attempt = 0; attempt < 5; ++attempt) {
      port = qtest::FreeLoopbackPort(SOCK_DGRAM);
      std::string log_path = directory + "/traps" + std::to_string(attempt) + ".log";
      process = std::make_unique<qtest::ChildProcess>(
          std::vector<std::string>{kSnmptrapd, "-f", "-Lf", log_path, "-On", "-C", "-c",
                                   directory + "/snmptrapd.conf", "-F", "T\n",
                                   "udp:127.0.0.1:" + std::to_string(port)},
          std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + directory, "HOME=" + directory,
                                   "MIBS=", "MIBDIRS=/nonexistent"});
      for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream probe(log_path);
        std::string line;
        if (std::getline(probe, line) && line.find("NET-SNMP version") != std::string::npos) {
          // Reading the banner here leaves the stream at the first trap line, where Count goes on.
          log.open(log_path);
          std::getline(log, line);
          return true;
        }
      }
    }
    return false;
  }
  // Reads what the log has gained since the last call and returns the running total. With "T", a
  // newline and a second "T" still lacking its newline, it counts one and steps back to the start
  // of the second. The clear is needed first, because a failed stream cannot seek.
  long Count() {
    std::string line;
    for (;;) {
      std::streampos at = log.tellg();
      if (!std::getline(log, line) || log.eof()) {
        log.clear();
        log.seekg(at);  // a line not yet complete is read again next time
        return counted;
      }
      if (line == "T") ++counted;
    }
  }
};

// Udp InErrors of /proc/net/snmp.
long UdpInErrors() {
  std::ifstream in("/proc/net/snmp");
  std::string header, values;
  while (std::getline(in, header) && std::getline(in, values)) {
    if (header.rfind("Udp:", 0) != 0) continue;
    std::istringstream names(header), numbers(values);
    std::string name, number;
    while (names >> name && numbers >> number)
      if (name == "InErrors") return std::stol(number);
  }
  return -1;
}

struct Outcome {
  long received = 0;
  double seconds = 0;
};

// Sends a stream to a port, never more than the window ahead of the receiver's count.
template <typename Counter>
Outcome Send(const std::vector<std::vector<uint8_t>>& stream, uint16_t port, Counter count) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  // Both receivers count on across runs, so only the growth from here belongs to this stream.
  long base = count();
  auto start = Clock::now();
  auto last_progress = start;
  long seen = 0;
  size_t sent = 0;
  while (seen < static_cast<long>(stream.size())) {
    long now_seen = count() - base;
    if (now_seen != seen) last_progress = Clock::now();
    seen = now_seen;
    // With 10 traps counted, sending goes on until 42 have been sent, then waits for the count to
    // move.
    if (sent < stream.size() && static_cast<long>(sent) - seen < kWindow) {
      sendto(fd, stream[sent].data(), stream[sent].size(), 0, reinterpret_cast<sockaddr*>(&to),
             sizeof to);
      ++sent;
      continue;
    }
    if (Clock::now() - last_progress > std::chrono::milliseconds(kStallMs)) break;
    std::this_thread::yield();
  }
  // A stalled run ends at its last progress, so the 2 s of waiting do not lower the rate. If
  // nothing arrived at all, the duration is 0.
  auto end = seen < static_cast<long>(stream.size()) ? last_progress : Clock::now();
  close(fd);
  return {seen, std::chrono::duration<double>(end - start).count()};
}

// The size passed as sent is that of the whole stream, so traps never sent because of a stall
// count as lost too. A duration of 0 gives a rate of 0 instead of a division by zero.
void Report(benchmark::State& state, const Outcome& o, long errors_before, size_t sent) {
  state.counters["traps_per_second"] = o.seconds > 0 ? o.received / o.seconds : 0;
  state.counters["lost"] = static_cast<double>(sent) - static_cast<double>(o.received);
  state.counters["udp_in_errors"] = static_cast<double>(UdpInErrors() - errors_before);
}

// Both point to locals of main, which outlive the benchmark runs. g_trapd stays null when
// snmptrapd did not start, and its benchmark is then skipped.
OurReceiver* g_ours = nullptr;
Snmptrapd* g_trapd = nullptr;

void BM_OurReceivePath(benchmark::State& state) {
  const auto& stream = g_streams[state.range(0)];
  Outcome o;
  long errors = UdpInErrors();
  for (auto _ : state) o = Send(stream, g_ours->port, [] { return g_ours_received.load(); });
  Report(state, o, errors, stream.size());
}

void BM_Snmptrapd(benchmark::State& state) {
  if (!g_trapd) {
    state.SkipWithError("snmptrapd is missing or did not start (Debian package snmptrapd)");
    return;
  }
  const auto& stream = g_streams[state.range(0)];
  Outcome o;
  long errors = UdpInErrors();
  for (auto _ : state) o = Send(stream, g_trapd->port, [] { return g_trapd->Count(); });
  Report(state, o, errors, stream.size());
}

// Argument 0: SNMPv2c, 1: SNMPv3 authPriv.
BENCHMARK(BM_OurReceivePath)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// One iteration already sends a whole stream. Real time is used because the receiving happens in
// another process, whose work the benchmark thread's CPU time would not show.
BENCHMARK(BM_Snmptrapd)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpEngine();
  OurReceiver ours;
  g_ours = &ours;
  Snmptrapd trapd;
  if (trapd.Start()) g_trapd = &trapd;
  return qbench::RunWithRatios(
      argc, argv,
      {{"traps per second without loss: ours / snmptrapd", "BM_OurReceivePath", "BM_Snmptrapd",
        "traps_per_second", "traps_per_second"}},
      qbench::Placement::kUnpinnedAndPinned);
}
