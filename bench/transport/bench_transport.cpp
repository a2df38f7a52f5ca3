// Datagram round trips over ip.udp and stream throughput over ip.tcp through
// the transport's server and circuit interface, each against plain sockets
// doing the same work in the same run. The ratios are printed at the end.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/context_switches.h"
#include "qbench/peer_ratio.h"
#include "qtest/free_port.h"
#include "qtr/qtr.h"

namespace {

constexpr uint32_t kDatagram = 64;
constexpr uint32_t kChunk = 64 * 1024;

// ---- through the transport ----

uint16_t loopback_code(uint16_t code) {
  // Turns a bare protocol code into the first enumerated interface code whose masked bits match
  // it. The count goes in as the array's capacity and comes back as the number filled in. If the
  // enumeration fails or nothing matches, the bare code is returned and the bind has to decide.
  uint16_t codes[128];
  uint32_t count = 128;
  if (QTR1_EnumInterfaces(&count, codes) != 0) return code;
  for (uint32_t i = 0; i < count; ++i)
    if ((codes[i] & QTR1_PROTSEQ_MASK) == code) return codes[i];
  return code;
}

// A listener thread on one binding: echoes datagrams, counts stream bytes.
class TransportServer {
 public:
  explicit TransportServer(uint16_t code, bool echo) : echo_(echo) {
    QTR1_ServerNew(&server_, 64 * 1024, 0, 64, 0);
    // Passed in as the room in address_ and replaced by the length of the bound address.
    address_length_ = sizeof address_;
    // The result is kept rather than acted on: a constructor can't return it, so callers must
    // check status() before they use the address.
    status_ = QTR1_ServerBind(server_, loopback_code(code), 0, nullptr, address_, &address_length_);
    // Started last, when the server and the address are in place. It starts after a failed bind
    // too, so the destructor can join it in either case.
    thread_ = std::thread([this] { run(); });
  }
  ~TransportServer() {
    // The order matters: the flag is set first so that a listen ended by the cancel finds it set,
    // and the server is deleted only after the join because the thread uses it until then.
    stop_ = true;
    QTR1_ServerCancel(server_);
    thread_.join();
    QTR1_ServerDelete(server_);
  }
  QTR1_stc_t status() const { return status_; }
  const uint8_t* address() const { return address_; }
  uint32_t address_length() const { return address_length_; }
  uint64_t received() const { return received_.load(); }

 private:
  void run() {
    while (!stop_) {
      uint32_t count = 0;
      QTR1_event_t* events = nullptr;
      // A failed or cancelled listen delivers nothing to handle; going back to the loop's head is
      // what lets the thread see stop_.
      if (QTR1_ServerListen(server_, 0, &count, &events, 1) != 0) continue;
      for (uint32_t i = 0; i < count; ++i) {
        if (events[i].kind != QTR1_EVENT_RECEIVE) continue;
        auto* buffer = static_cast<QTR1_buffer_t*>(events[i].buffer);
        // Atomic, because the benchmark's thread reads the total while this thread adds to it.
        received_ += buffer->length;
        if (echo_) QTR1_Send(events[i].circuit, buffer->data, buffer->length);
      }
    }
  }

  QTR1_server_t* server_ = nullptr;
  uint8_t address_[128];
  uint32_t address_length_ = 0;
  QTR1_stc_t status_ = 0;
  bool echo_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> received_{0};
  std::thread thread_;
};

void BM_UdpRoundTrip_Transport(benchmark::State& state) {
  TransportServer server(0x02, true);
  QTR1_ccb_t* circuit = nullptr;
  // The call is made only when the bind succeeded, as the server's address means nothing
  // otherwise.
  if (server.status() != 0 ||
      QTR1_Call(&circuit, server.address(), server.address_length(), 0) != 0) {
    state.SkipWithError("ip.udp is not available");
    return;
  }
  char data[kDatagram] = {};
  char reply[2048];
  // Created after the set-up, just before the loop, so that binding and calling are not among the
  // switches it reports.
  qbench::ContextSwitches switches;
  for (auto _ : state) {
    if (!qbench::Require(state, QTR1_Send(circuit, data, sizeof data) == 0, "send failed")) break;
    uint32_t length = 0;
    // Tries to receive first and waits only when nothing is there yet. The length is set anew for
    // each try because the call overwrites the capacity with the received size. A 64-byte reply
    // leaves the inner loop with length 64; a wait that fails leaves it with 0, which the check
    // below takes as a loss.
    do {
      length = sizeof reply;
      if (QTR1_ReceiveOn(circuit, reply, &length) == 0) break;
      length = 0;
    } while (QTR1_Wait(circuit, 1, 5) == 0);
    if (length != sizeof data) {
      state.SkipWithError("lost a datagram");
      break;
    }
  }
  switches.Report(state);
  QTR1_Abandon(circuit);
  QTR1_Drop(circuit);
}

void BM_TcpThroughput_Transport(benchmark::State& state) {
  TransportServer server(0x12, false);
  QTR1_ccb_t* circuit = nullptr;
  if (server.status() != 0 ||
      QTR1_Call(&circuit, server.address(), server.address_length(), 0) != 0) {
    state.SkipWithError("ip.tcp is not available");
    return;
  }
  std::vector<char> chunk(kChunk, 'x');
  // Counts only the bytes of successful sends. After the loop the server's total is awaited up to
  // this figure, so every byte reported has arrived; that wait is outside the timed part.
  uint64_t sent = 0;
  for (auto _ : state) {
    if (QTR1_Send(circuit, chunk.data(), kChunk) != 0) {
      state.SkipWithError("send failed");
      break;
    }
    sent += kChunk;
  }
  while (server.received() < sent) std::this_thread::yield();
  state.SetBytesProcessed(static_cast<int64_t>(sent));
  QTR1_Abandon(circuit);
  QTR1_Drop(circuit);
}

// ---- plain sockets doing the same ----

void BM_UdpRoundTrip_Plain(benchmark::State& state) {
  const qtest::LoopbackSocket server_socket = qtest::BindLoopback(SOCK_DGRAM);
  const int server = server_socket.fd;
  sockaddr_in server_address = server_socket.address;
  const int client = qtest::BindLoopback(SOCK_DGRAM).fd;
  // 100 ms: without this time-out the echo thread could stay in recvfrom for good and never look
  // at the stop flag, and the join would hang.
  timeval wake{0, 100000};
  setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    char buffer[2048];
    while (!stop) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t n =
          ::recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      // A time-out gives -1 and is skipped; otherwise exactly the bytes received go back to their
      // sender.
      if (n > 0) ::sendto(server, buffer, n, 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  });
  ::connect(client, reinterpret_cast<sockaddr*>(&server_address), sizeof server_address);
  char data[kDatagram] = {};
  char reply[2048];
  qbench::ContextSwitches switches;
  for (auto _ : state) {
    // The client is connected, so send and recv need no address. A short or failed transfer in
    // either direction ends the run.
    if (!qbench::Require(
            state,
            ::send(client, data, sizeof data, 0) == static_cast<ssize_t>(sizeof data) &&
                ::recv(client, reply, sizeof reply, 0) == static_cast<ssize_t>(sizeof data),
            "lost a datagram"))
      break;
  }
  switches.Report(state);
  // The echo thread sees the flag after its current receive, at most about 100 ms later; the
  // sockets are closed only once it has ended.
  stop = true;
  echo.join();
  ::close(client);
  ::close(server);
}

// Reads as the transport's datagram receive does: two datagrams at a time, blocking for
// the first only, bounded by the socket's receive time-out.
ssize_t ReceiveTwo(int socket, char (*buffers)[2048], sockaddr_in* from, socklen_t* from_length) {
  // The second datagram's sender is stored only to give the call somewhere to put it; the caller
  // learns the address of the first alone.
  sockaddr_in second_from{};
  // The parameter points to whole arrays, so sizeof gives 2048 for each buffer and not the size of
  // a pointer.
  iovec parts[2] = {{buffers[0], sizeof buffers[0]}, {buffers[1], sizeof buffers[1]}};
  mmsghdr messages[2] = {};
  messages[0].msg_hdr = msghdr{from, sizeof *from, &parts[0], 1, nullptr, 0, 0};
  messages[1].msg_hdr = msghdr{&second_from, sizeof second_from, &parts[1], 1, nullptr, 0, 0};
  // MSG_WAITFORONE stops the call from blocking once one datagram is in, so a lone datagram
  // returns at once instead of waiting for a second.
  const int n = ::recvmmsg(socket, messages, 2, MSG_WAITFORONE, nullptr);
  if (n < 1) return -1;
  *from_length = messages[0].msg_hdr.msg_namelen;
  // The length of the first datagram only: 64 for a full reply, even if a second one came with it.
  return messages[0].msg_len;
}

// Plain sockets making the system calls the transport makes for a round trip (neither
// side connected, sends with an address, receives of two datagrams bounded by a receive
// time-out): what the kernel alone costs the transport beside the plain peer above.
void BM_UdpRoundTrip_PlainTransportCalls(benchmark::State& state) {
  const qtest::LoopbackSocket server_socket = qtest::BindLoopback(SOCK_DGRAM);
  const int server = server_socket.fd;
  sockaddr_in server_address = server_socket.address;
  const int client = qtest::BindLoopback(SOCK_DGRAM).fd;
  // The server wakes each second to look at the stop flag; the client waits up to five seconds
  // before a reply counts as lost.
  timeval slice{1, 0};
  setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
  timeval wait{5, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    char buffers[2][2048];
    while (!stop) {
      sockaddr_in from{};
      socklen_t length = 0;
      const ssize_t n = ReceiveTwo(server, buffers, &from, &length);
      if (n > 0)
        ::sendto(server, buffers[0], n, MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<sockaddr*>(&from), length);
    }
  });
  char data[kDatagram] = {};
  char replies[2][2048];
  qbench::ContextSwitches switches;
  // The result of the send is not looked at: a datagram that was not sent shows up as a missing
  // reply when the client's receive times out.
  for (auto _ : state) {
    ::sendto(client, data, sizeof data, MSG_DONTWAIT | MSG_NOSIGNAL,
             reinterpret_cast<sockaddr*>(&server_address), sizeof server_address);
    sockaddr_in from{};
    socklen_t length = 0;
    if (ReceiveTwo(client, replies, &from, &length) != static_cast<ssize_t>(sizeof data)) {
      state.SkipWithError("lost a datagram");
      break;
    }
  }
  switches.Report(state);
  // Set before the one-byte datagram below: the other way round, the echo could handle that byte,
  // find the flag still clear and wait out another second.
  stop = true;
  // Ends the echo's receive before its time-out.
  ::sendto(client, data, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&server_address),
           sizeof server_address);
  echo.join();
  ::close(client);
  ::close(server);
}

void BM_TcpThroughput_Plain(benchmark::State& state) {
  const qtest::LoopbackSocket listening = qtest::BindLoopback(SOCK_STREAM, 1);
  const int listener = listening.fd;
  sockaddr_in address = listening.address;
  std::atomic<uint64_t> received{0};
  std::thread sink([&] {
    // Takes the single connection and counts what arrives until recv returns 0, when the client
    // has closed its end, or fails.
    int fd = ::accept(listener, nullptr, nullptr);
    std::vector<char> buffer(kChunk);
    ssize_t n;
    while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0)
      received += static_cast<uint64_t>(n);
    ::close(fd);
  });
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int on = 1;
  // Turns off the delay that holds back small segments, so the tail of a chunk does not wait for
  // an acknowledgement.
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::vector<char> chunk(kChunk, 'x');
  uint64_t sent = 0;
  for (auto _ : state) {
    size_t done = 0;
    // A send may take only part of the chunk: if it accepts 40,000 of the 65,536 bytes, the next
    // one starts there with the remaining 25,536.
    while (done < kChunk) {
      ssize_t n = ::send(client, chunk.data() + done, kChunk - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Added before the check, so that the part of a failed chunk that did go out is counted too
    // and the wait after the loop matches what the sink will receive.
    sent += done;
    if (!qbench::Require(state, done == kChunk, "send failed")) break;
  }
  while (received.load() < sent) std::this_thread::yield();
  state.SetBytesProcessed(static_cast<int64_t>(sent));
  ::close(client);
  // The client must be closed before this, since that is what ends the sink's receive loop.
  sink.join();
  ::close(listener);
}

// Real time, because much of each round trip or transfer is spent in another thread or in waiting,
// which this thread's CPU time would leave out.
BENCHMARK(BM_UdpRoundTrip_Transport)->UseRealTime();
BENCHMARK(BM_UdpRoundTrip_Plain)->UseRealTime();
BENCHMARK(BM_UdpRoundTrip_PlainTransportCalls)->UseRealTime();
BENCHMARK(BM_TcpThroughput_Transport)->UseRealTime();
BENCHMARK(BM_TcpThroughput_Plain)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Loopback only, whatever the host's interfaces are.
  setenv("QTRB_INTERFACELIST", "*loopback", 1);
  // Both variables are set before the benchmarks run, and so before any server is made.
  setenv("QTRB_INTERFACELIST_IPV6", "-", 1);
  // The transport is set against both datagram peers, and these against each other, to split its
  // cost: at 20 us plain, 25 us with the transport's system calls and 30 us through the transport,
  // the ratio of 1.5 is 1.25 for the calls times 1.2 for the transport's own work.
  return qbench::RunWithRatios(
      argc, argv,
      {{"ip.udp round trip time: transport / plain sockets", "BM_UdpRoundTrip_Transport",
        "BM_UdpRoundTrip_Plain"},
       {"ip.udp context switches per round trip: transport / plain sockets",
        "BM_UdpRoundTrip_Transport", "BM_UdpRoundTrip_Plain", "switches"},
       {"ip.udp round trip time: plain sockets making the transport's system calls / plain "
        "sockets",
        "BM_UdpRoundTrip_PlainTransportCalls", "BM_UdpRoundTrip_Plain"},
       {"ip.udp round trip time: transport / plain sockets making its system calls",
        "BM_UdpRoundTrip_Transport", "BM_UdpRoundTrip_PlainTransportCalls"},
       {"ip.tcp time per 64 KiB: transport / plain sockets", "BM_TcpThroughput_Transport",
        "BM_TcpThroughput_Plain"}},
      qbench::Placement::kUnpinnedAndPinned);
}
