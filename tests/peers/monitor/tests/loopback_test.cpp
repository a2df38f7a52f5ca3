// The double as its own process on loopback, with this test playing the
// agent: it registers, sends heartbeat rows, samples, stop notices and its
// request list through the runtime, and serves the agent interface that the
// double calls to start, stop and compare.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent_interface.h"
#include "hex_fixture.h"
#include "qfn/pfm1.h"
#include "qrp/lb.h"
#include "qrp/qrp.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "received_stamp.h"
#include "server_interface.h"

namespace monitor {
namespace {

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const std::vector<uint8_t>& b, size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
         static_cast<uint32_t>(b.at(at + 3)) << 24;
}

// ---- The agent's side ------------------------------------------------------

struct AgentCall {
  uint32_t op = 0;
  std::vector<uint8_t> body;
};

std::mutex g_lock;
std::condition_variable g_arrived;
std::deque<AgentCall> g_calls;

// The agent's answers: a start keeps the proxy id and gets agent id 0x77; a
// compare gets its entries back with the first one's agent id set to 0x78.
std::vector<uint8_t> AgentAnswer(uint32_t op, const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  if (op == kLaunchProbe || op == kLaunchProbeEx) {
    out.assign(12, 0);
    PutU32(out, 0, GetU32(in, 4));
    PutU32(out, 4, 0x77);
  } else if (op == kHaltProbe) {
    out.assign(4, 0);
  } else if (op == kRequestListCmp) {
    size_t counts = ((2 + in.at(0) + 1 + 3) & ~size_t{3}) + 4;  // node, last index
    out.assign(in.begin() + counts, in.end());
    if (out.size() > 4 + 8) PutU32(out, 8, 0x78);
    out.resize((out.size() + 3) & ~size_t{3});
    out.insert(out.end(), 4, 0);
  }
  return out;
}

void AgentStub(uint32_t op, handle_t h, uint8_t* request, uint32_t length, uint8_t* offered,
               uint32_t room, uint8_t** reply, uint32_t* reply_length, uint8_t* must_free,
               status__t* status) {
  uint16_t offset = static_cast<QRP_handle_head_t*>(h)->data_offset;
  std::vector<uint8_t> body(request + offset, request + offset + length);
  std::vector<uint8_t> answer = AgentAnswer(op, body);
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.push_back({op, body});
  }
  g_arrived.notify_all();
  uint8_t* out = offered;
  if (answer.size() > room) {
    out = rpc__alloc_pkt(static_cast<uint32_t>(answer.size()));
    *must_free = 0xFF;
  }
  if (!answer.empty()) memcpy(out + offset, answer.data(), answer.size());
  *reply = out;
  *reply_length = static_cast<uint32_t>(answer.size());
  *status = 0;
}

template <uint32_t Op>
void Stub(handle_t h, uint8_t* request, uint32_t length, uint8_t* offered, uint32_t room, uint32_t,
          uint8_t** reply, uint32_t* reply_length, uint8_t* must_free, status__t* status) {
  AgentStub(Op, h, request, length, offered, room, reply, reply_length, must_free, status);
}

using StubFn = void (*)();
const StubFn kAgentStubs[] = {reinterpret_cast<StubFn>(Stub<0>), reinterpret_cast<StubFn>(Stub<1>),
                              reinterpret_cast<StubFn>(Stub<2>), reinterpret_cast<StubFn>(Stub<3>)};

// The agent's server: the agent interface on a port the transport chooses.
class AgentServer {
 public:
  AgentServer() {
    status__t st = 0;
    rpc__register(&kAgentInterface, kAgentStubs, &st);
    EXPECT_EQ(0u, st);
    uint8_t address[104];
    uint32_t length = sizeof address;
    rpc__use_family(2, address, &length, &st);
    EXPECT_EQ(0u, st);
    port_ = socket__inq_port(address, length, &st);
    thread_ = std::thread([] {
      status__t s = 0;
      rpc__listen(4, &s);
    });
  }
  ~AgentServer() {
    status__t st = 0;
    rpc__shutdown(&st);
    thread_.join();
  }
  uint32_t port() const { return port_; }
  // The next call the double made, or op 99 when none came in time.
  AgentCall Next(int seconds = 20) {
    std::unique_lock<std::mutex> hold(g_lock);
    if (!g_arrived.wait_for(hold, std::chrono::seconds(seconds), [] { return !g_calls.empty(); }))
      return {99, {}};
    AgentCall c = g_calls.front();
    g_calls.pop_front();
    return c;
  }

 private:
  uint32_t port_ = 0;
  std::thread thread_;
};

// ---- Calls to the double ---------------------------------------------------

std::vector<uint8_t> Loopback(uint32_t port) {
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  socket__from_name(2, "127.0.0.1", 9, port, address, &length, &st);
  EXPECT_EQ(0u, st);
  return std::vector<uint8_t>(address, address + length);
}

// One call of the monitoring-server interface: 0 and the reply body, or the
// fault status.
uint32_t CallDouble(const std::vector<uint8_t>& address, uint32_t op,
                    const std::vector<uint8_t>& body, std::vector<uint8_t>* reply = nullptr) {
  status__t st = 0;
  handle_t h = rpc__bind(&uuid__nil, address.data(), static_cast<uint32_t>(address.size()), &st);
  if (h == nullptr) return st ? st : 1;
  uint32_t fault = PFM1_Run([&] {
    uint16_t offset = static_cast<QRP_handle_head_t*>(h)->data_offset;
    std::vector<uint8_t> request(offset + body.size());
    if (!body.empty()) memcpy(request.data() + offset, body.data(), body.size());
    uint8_t buffer[1024];
    uint8_t* answer = nullptr;
    uint32_t length = 0, drep = 0;
    uint8_t must_free = 0;
    status__t s = 0;
    rpc__sar(h, 0, &kServerInterface, op, request.data(), static_cast<uint32_t>(body.size()),
             buffer, sizeof buffer, &answer, &length, &drep, &must_free, &s);
    if (reply) reply->assign(answer + offset, answer + offset + length);
    if (must_free) rpc__free_pkt(answer);
  });
  rpc__free_handle(h, &st);
  return fault;
}

// Calls on one binding, as an agent's thread makes them: the first is a broadcast, the
// rest go to the endpoint that answered it, as calls of one activity.
class BoundClient {
 public:
  explicit BoundClient(const std::vector<uint8_t>& address) {
    status__t st = 0;
    handle_ = rpc__bind(&uuid__nil, address.data(), static_cast<uint32_t>(address.size()), &st);
  }
  ~BoundClient() {
    status__t st = 0;
    if (handle_ != nullptr) rpc__free_handle(handle_, &st);
  }
  BoundClient(const BoundClient&) = delete;
  BoundClient& operator=(const BoundClient&) = delete;

  uint32_t Call(const rpc__if_spec_t& spec, uint32_t op, const std::vector<uint8_t>& body,
                std::vector<uint8_t>* reply = nullptr) {
    if (handle_ == nullptr) return 1;
    return PFM1_Run([&] {
      uint16_t offset = static_cast<QRP_handle_head_t*>(handle_)->data_offset;
      std::vector<uint8_t> request(offset + body.size());
      if (!body.empty()) memcpy(request.data() + offset, body.data(), body.size());
      uint8_t buffer[1024];
      uint8_t* answer = nullptr;
      uint32_t length = 0, drep = 0;
      uint8_t must_free = 0;
      status__t s = 0;
      rpc__sar(handle_, 0, &spec, op, request.data(), static_cast<uint32_t>(body.size()), buffer,
               sizeof buffer, &answer, &length, &drep, &must_free, &s);
      if (reply) reply->assign(answer + offset, answer + offset + length);
      if (must_free) rpc__free_pkt(answer);
    });
  }
  // The calls the server's process has served (its runtime statistics), or -1.
  int64_t ServedCalls() {
    uint32_t stats[RRPC_STATS] = {}, last = 0;
    status__t st = 0;
    if (PFM1_Run([&] { rrpc__inq_stats(handle_, RRPC_STATS, stats, &last, &st); }) != 0 || st != 0)
      return -1;
    return stats[0];
  }

 private:
  handle_t handle_ = nullptr;
};

std::string Program() { return QGN_MONITOR_DOUBLE; }

uint32_t ReadyPort(const std::string& line) {
  size_t at = line.find("port=");
  return at == std::string::npos
             ? 0
             : static_cast<uint32_t>(strtoul(line.c_str() + at + 5, nullptr, 10));
}

std::vector<uint8_t> Registration(uint32_t listen_port) {
  std::vector<uint8_t> reg = fixture::Load("register_ex_v1_le.hex");
  PutU32(reg, 28, listen_port);
  return reg;
}

TEST(MonitorDoubleLoopback, AgentRoundTrip) {
  AgentServer agent;
  qtest::ChildProcess hub({Program(), "-name", "HUB", "-version", "630", "-build", "17"});
  std::string ready = hub.WaitFor("READY");
  ASSERT_NE("", ready) << hub.seen();
  std::vector<uint8_t> server = Loopback(ReadyPort(ready));

  // Registration: version 630 and the first heartbeat id, 1001.
  std::vector<uint8_t> reply;
  ASSERT_EQ(0u, CallDouble(server, kRegisterExV1, Registration(agent.port()), &reply));
  EXPECT_EQ(fixture::Load("register_ex_v1_reply_le.hex"), reply);
  EXPECT_NE(std::string::npos, hub.WaitFor("REGISTER").find("op=8 node=\"HOSTA:KX1\""));

  // Heartbeat rows: a sample of the heartbeat request.
  std::vector<uint8_t> sample = fixture::Load("sample_le.hex");
  PutU32(sample, 0, 1001);
  PutU32(sample, 16, 1001);
  int64_t before = WallMicroseconds();
  ASSERT_EQ(0u, CallDouble(server, kSample, sample, &reply));
  int64_t after = WallMicroseconds();
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), reply);
  // Each sample line carries the moment the double took the call, behind its other fields.
  StampedLine beat = SplitStamp(hub.ReadLine());
  EXPECT_EQ("HEARTBEAT node=\"HOSTA:KX1\" proxy=1001 agent=42 rowsize=6 rows=3 blocks=1",
            beat.rest);
  EXPECT_LE(before, beat.received_us);
  EXPECT_GE(after, beat.received_us);
  EXPECT_EQ("ROW 0 524f57414141", hub.ReadLine());

  // A report (1002), then a situation with a text threshold (1003) through
  // the character-array start, byte for byte.
  hub.Send("report HOSTA:KX1 KX1 UNIXDISK -");
  AgentCall call = agent.Next();
  EXPECT_EQ(kLaunchProbeEx, call.op);
  EXPECT_EQ("STARTED node=\"HOSTA:KX1\" proxy=1002 agent=119 status=0x00000000",
            hub.WaitFor("STARTED"));
  hub.Send("start0 HOSTA:KX1 Proc_Crit1 KX1 XPROCS 30000 ALL;LIMIT(5) CPUUSE:GE:85");
  call = agent.Next();
  EXPECT_EQ(kLaunchProbe, call.op);
  EXPECT_EQ(fixture::Load("launch_probe_le.hex"), call.body);
  EXPECT_NE("", hub.WaitFor("STARTED node=\"HOSTA:KX1\" proxy=1003 agent=119")) << hub.seen();

  // Its rows, then its stop.
  sample = fixture::Load("sample_le.hex");
  PutU32(sample, 0, 1003);
  PutU32(sample, 4, 0x77);
  before = WallMicroseconds();
  ASSERT_EQ(0u, CallDouble(server, kSample, sample));
  after = WallMicroseconds();
  StampedLine taken = SplitStamp(hub.WaitFor("SAMPLE"));
  EXPECT_EQ("SAMPLE node=\"HOSTA:KX1\" proxy=1003 agent=119 rowsize=6 rows=3 blocks=1", taken.rest);
  EXPECT_LE(before, taken.received_us);
  EXPECT_GE(after, taken.received_us);
  hub.Send("stop 1003");
  call = agent.Next();
  EXPECT_EQ(kHaltProbe, call.op);
  EXPECT_EQ(fixture::Load("halt_probe_le.hex"), call.body);
  EXPECT_EQ("HALTED node=\"HOSTA:KX1\" proxy=1003 agent=119 status=0x00000000",
            hub.WaitFor("HALTED"));

  // The request-list exchange: list, compare call back with server numbers,
  // acknowledgement.
  std::vector<uint8_t> list = fixture::Load("request_list_le.hex");
  ASSERT_EQ(0u, CallDouble(server, kRequestList, list, &reply));
  EXPECT_EQ(fixture::Load("request_list_reply_le.hex"), reply);
  call = agent.Next();
  ASSERT_EQ(kRequestListCmp, call.op);
  EXPECT_EQ(1u, GetU32(call.body, 12));     // last index
  EXPECT_EQ(1004u, GetU32(call.body, 20));  // the first entry's new server number
  EXPECT_EQ(1005u, GetU32(call.body, 100));
  EXPECT_EQ("COMPARED node=\"HOSTA:KX1\" count=2 status=0x00000000", hub.WaitFor("COMPARED"));
  EXPECT_EQ(0u, hub.ReadLine().rfind("ENTRY proxy=1004 agent=120 ", 0));
  ASSERT_EQ(0u, CallDouble(server, kRequestListAck, list));
  EXPECT_EQ("ACK node=\"HOSTA:KX1\" count=2", hub.WaitFor("ACK"));

  // A stop notice for the report.
  std::vector<uint8_t> stopped = fixture::Load("stopped_le.hex");
  ASSERT_EQ(0u, CallDouble(server, kStopped, stopped));
  EXPECT_EQ("STOPPED node=\"HOSTA:KX1\" proxy=1002 agent=42 status=0x21060003",
            hub.WaitFor("STOPPED"));

  // A malformed list is refused with a fault reply and reported.
  list[18] = 3;
  EXPECT_EQ(kInvalidBound, CallDouble(server, kRequestList, list));
  EXPECT_EQ("FAULT op=6 status=0x1c000007", hub.WaitFor("FAULT"));

  // Commands the double cannot carry out are reported, not fatal.
  hub.Send("stop 4242");
  EXPECT_EQ("ERROR no request 4242", hub.WaitFor("ERROR"));
  hub.Send("quit");
  EXPECT_EQ("DONE", hub.WaitFor("DONE"));
  EXPECT_EQ(0, hub.Finish());
}

std::vector<uint8_t> SampleOf(uint32_t proxy_id) {
  std::vector<uint8_t> sample = fixture::Load("sample_le.hex");
  PutU32(sample, 0, proxy_id);
  PutU32(sample, 16, proxy_id);
  return sample;
}

// With -fastsamples the relay on the announced port answers the sample calls with the lines
// the double prints for them, stamped when the relay took them, while every other call
// (and the callback by which the double learns the sequence of a registering thread's
// activity) passes through it.
TEST(MonitorDoubleLoopback, SampleResponderAnswersSamplesAndPassesTheRest) {
  qtest::ChildProcess hub(
      {Program(), "-name", "HUB", "-version", "630", "-build", "17", "-fastsamples", "2"});
  std::string ready = hub.WaitFor("READY");
  ASSERT_NE("", ready) << hub.seen();
  std::vector<uint8_t> server = Loopback(ReadyPort(ready));
  BoundClient client(server);

  // Before any answer of the double teaches its boot time, a sample goes on to the double.
  std::vector<uint8_t> reply;
  ASSERT_EQ(0u, client.Call(kServerInterface, kSample, SampleOf(1001), &reply));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), reply);
  EXPECT_EQ(0u, hub.WaitFor("SAMPLE").rfind("SAMPLE node=\"?\" proxy=1001 ", 0));
  ASSERT_EQ(0u, client.Call(kServerInterface, kRegisterExV1, Registration(1), &reply));
  EXPECT_EQ(fixture::Load("register_ex_v1_reply_le.hex"), reply);
  EXPECT_NE(std::string::npos, hub.WaitFor("REGISTER").find("op=8 node=\"HOSTA:KX1\""));

  // The heartbeat's samples: answered, printed and stamped, and not served by the double
  // (between two readings of its statistics only the second reading is a call of it).
  const int64_t served = client.ServedCalls();
  ASSERT_GE(served, 0);
  for (int i = 0; i < 3; ++i) {
    const int64_t before = WallMicroseconds();
    reply.clear();
    ASSERT_EQ(0u, client.Call(kServerInterface, kSample, SampleOf(1001), &reply)) << i;
    const int64_t after = WallMicroseconds();
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), reply);
    StampedLine beat = SplitStamp(hub.WaitFor("HEARTBEAT"));
    EXPECT_EQ("HEARTBEAT node=\"HOSTA:KX1\" proxy=1001 agent=42 rowsize=6 rows=3 blocks=1",
              beat.rest);
    EXPECT_LE(before, beat.received_us);
    EXPECT_GE(after, beat.received_us);
    EXPECT_EQ("ROW 0 524f57414141", hub.ReadLine());
  }
  EXPECT_EQ(served + 1, client.ServedCalls());

  // Samples of several threads at once, each thread an activity of its own; then a call of
  // another operation, which reaches the double.
  constexpr int kThreads = 6, kSamples = 20;
  std::vector<uint32_t> faults(kThreads, 0xFFFFFFFF);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      BoundClient own(server);
      uint32_t fault = 0;
      for (int i = 0; i < kSamples && fault == 0; ++i)
        fault = own.Call(kServerInterface, kSample, SampleOf(1001));
      faults[t] = fault;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::vector<uint32_t>(kThreads, 0), faults);
  int beats = 0;
  while (beats < kThreads * kSamples) {
    const std::string line = hub.ReadLine(5);
    if (line.empty()) break;
    beats += line.rfind("HEARTBEAT ", 0) == 0;
  }
  EXPECT_EQ(kThreads * kSamples, beats);
  ASSERT_EQ(0u, client.Call(kServerInterface, kStopped, fixture::Load("stopped_le.hex")));
  EXPECT_EQ(0u, hub.WaitFor("STOPPED").rfind("STOPPED node=\"?\" proxy=1002 agent=42 ", 0))
      << hub.seen();

  // A sample the stub refuses goes on to the double, which reports it and faults the call.
  std::vector<uint8_t> malformed = SampleOf(1001);
  PutU32(malformed, 12, 7);  // the leading word is always 0
  EXPECT_EQ(kBadPacket, client.Call(kServerInterface, kSample, malformed));
  EXPECT_EQ("FAULT op=2 status=0x1c01000f", hub.WaitFor("FAULT"));
  hub.Send("quit");
  EXPECT_EQ("DONE", hub.WaitFor("DONE"));
  EXPECT_EQ(0, hub.Finish());
}

// A sample of `rows` six-byte rows ("R" and the row's number in five digits), laid out as
// sample_le.hex is: its request takes several fragments once the rows fill two blocks.
std::vector<uint8_t> SampleOfRows(uint32_t proxy_id, uint32_t rows) {
  constexpr uint32_t kBlockBytes = 512;
  const uint32_t blocks = (rows * 6 + kBlockBytes - 1) / kBlockBytes;
  std::vector<uint8_t> sample(34 + static_cast<size_t>(blocks + 1) * kBlockBytes, 0);
  PutU32(sample, 0, proxy_id);
  PutU32(sample, 4, 42);
  sample[8] = static_cast<uint8_t>(blocks + 1);  // maximum
  PutU32(sample, 16, proxy_id);
  PutU32(sample, 20, 6);
  PutU32(sample, 24, rows);
  PutU32(sample, 28, blocks);
  sample[32] = static_cast<uint8_t>(blocks + 1);  // count
  for (uint32_t r = 0; r < rows; ++r) {
    char row[7];
    snprintf(row, sizeof row, "R%05u", r);
    memcpy(sample.data() + 34 + r * 6, row, 6);
  }
  return sample;
}

// Samples in several fragments from several threads at once: the relay's threads take
// fragments one at a time or several together, of one sample or of several, and every
// sample is joined, answered and printed once with all its rows.
TEST(MonitorDoubleLoopback, SampleResponderJoinsTheFragmentsOfConcurrentSamples) {
  qtest::ChildProcess hub({Program(), "-name", "HUB", "-fastsamples", "2"});
  std::string ready = hub.WaitFor("READY");
  ASSERT_NE("", ready) << hub.seen();
  std::vector<uint8_t> server = Loopback(ReadyPort(ready));
  BoundClient client(server);
  ASSERT_EQ(0u, client.Call(kServerInterface, kRegisterExV1, Registration(1)));
  ASSERT_NE("", hub.WaitFor("REGISTER"));
  const int64_t served = client.ServedCalls();
  ASSERT_GE(served, 0);

  constexpr int kThreads = 6, kSamples = 15;
  constexpr uint32_t kRows = 300;  // three full blocks and a part: three fragments
  std::vector<uint32_t> faults(kThreads, 0xFFFFFFFF);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      BoundClient own(server);
      std::vector<uint8_t> reply;
      uint32_t fault = 0;
      for (int i = 0; i < kSamples && fault == 0; ++i) {
        reply.clear();
        fault = own.Call(kServerInterface, kSample, SampleOfRows(1001, kRows), &reply);
        if (fault == 0 && reply != std::vector<uint8_t>{0, 0, 0, 0}) fault = 1;
      }
      faults[t] = fault;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::vector<uint32_t>(kThreads, 0), faults);
  // Each sample's rows follow its line, in order.
  int samples = 0, rowsInOrder = 0;
  uint32_t next = kRows;
  while (samples < kThreads * kSamples || next < kRows) {
    const std::string line = hub.ReadLine(5);
    if (line.empty()) break;
    if (line.rfind("HEARTBEAT ", 0) == 0) {
      EXPECT_EQ(kRows, next) << "a sample's rows were cut short";
      EXPECT_NE(std::string::npos, SplitStamp(line).rest.find(" rows=300 blocks=4")) << line;
      ++samples;
      next = 0;
    } else if (line.rfind("ROW ", 0) == 0 && next < kRows) {
      char row[7];
      snprintf(row, sizeof row, "R%05u", next);
      std::string hex;
      for (int i = 0; i < 6; ++i) {
        char byte[3];
        snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(row[i]));
        hex += byte;
      }
      rowsInOrder += line == "ROW " + std::to_string(next) + " " + hex;
      ++next;
    }
  }
  EXPECT_EQ(kThreads * kSamples, samples);
  EXPECT_EQ(kThreads * kSamples * static_cast<int>(kRows), rowsInOrder);
  // Every sample was the relay's to answer: the double's one call since is the reading.
  EXPECT_EQ(served + 1, client.ServedCalls());
  hub.Send("quit");
  EXPECT_EQ("DONE", hub.WaitFor("DONE"));
  EXPECT_EQ(0, hub.Finish());
}

// Datagrams that are no packet of the runtime, a sample header whose body would run past
// its datagram, a flood of them, the largest datagram, and fragments of requests that never
// end: the relay passes, drops or forgets them and goes on answering.
TEST(MonitorDoubleLoopback, SampleResponderOutlastsHostileDatagrams) {
  qtest::ChildProcess hub({Program(), "-fastsamples", "3"});
  std::string ready = hub.WaitFor("READY");
  ASSERT_NE("", ready) << hub.seen();
  const uint32_t port = ReadyPort(ready);
  std::vector<uint8_t> server = Loopback(port);
  BoundClient client(server);
  ASSERT_EQ(0u, client.Call(kServerInterface, kRegisterExV1, Registration(1)));
  ASSERT_EQ(0u, client.Call(kServerInterface, kSample, SampleOf(1001)));
  ASSERT_NE("", hub.WaitFor("HEARTBEAT"));

  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A sample request header as the runtime writes it, body length past the datagram.
  std::vector<uint8_t> header(80, 0);
  header[0] = 4;
  header[4] = 0x10;
  PutU32(header, 24, kServerInterface.id.time_high);
  header[28] = static_cast<uint8_t>(kServerInterface.id.time_low);
  header[29] = static_cast<uint8_t>(kServerInterface.id.time_low >> 8);
  header[32] = kServerInterface.id.family;
  memcpy(header.data() + 33, kServerInterface.id.host, 7);
  PutU32(header, 60, kServerInterface.version);
  header[68] = kSample;
  header[74] = 0xFF;
  header[75] = 0xFF;
  const std::vector<std::vector<uint8_t>> hostile = {
      {}, {4}, std::vector<uint8_t>(79, 4), header, std::vector<uint8_t>(65507, 0xFF)};
  for (int round = 0; round < 200; ++round)
    for (const std::vector<uint8_t>& d : hostile)
      sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  // First fragments of more sample requests than the relay joins at once, none finished.
  std::vector<uint8_t> fragment = header;
  fragment[2] = 0x8C;  // more fragments follow
  fragment[74] = 0;
  fragment[75] = 0;
  for (uint32_t activity = 0; activity < 5000; ++activity) {
    PutU32(fragment, 40, activity);
    sendto(fd, fragment.data(), fragment.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  close(fd);

  std::vector<uint8_t> reply;
  ASSERT_EQ(0u, client.Call(kServerInterface, kSample, SampleOf(1001), &reply));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), reply);
  EXPECT_NE("", hub.WaitFor("HEARTBEAT")) << hub.seen();
  hub.Send("quit");
  EXPECT_EQ("DONE", hub.WaitFor("DONE"));
  EXPECT_EQ(0, hub.Finish());
}

TEST(MonitorDoubleLoopback, FoundThroughTheBrokerItHosts) {
  uint16_t port = qtest::FreeLoopbackPort(SOCK_DGRAM);
  std::string site = "ip.udp:127.0.0.1[" + std::to_string(port) + "]";
  qtest::ChildProcess hub({Program(), "-broker", "-name", "HUB_EAST"},
                          {"QRP_LLBLIST=" + site, "QRP_GLBLIST=" + site});
  std::string ready = hub.WaitFor("READY");
  ASSERT_EQ("READY port=" + std::to_string(port) + " broker=" + std::to_string(port), ready)
      << hub.seen();

  std::vector<uint8_t> broker = Loopback(port);
  lb__entry_t found[10] = {};
  uint32_t handle = 0, count = 0;
  status__t st = 0;
  char annotation[64] = {};
  lb__lookup_range(&uuid__nil, &uuid__nil, &kServerLookupId, annotation, broker.data(),
                   static_cast<uint32_t>(broker.size()), &handle, 10, &count, found, &st);
  ASSERT_EQ(0u, st);
  ASSERT_EQ(1u, count);
  EXPECT_STREQ("HUB_EAST", found[0].annotation);
  EXPECT_EQ(port, socket__inq_port(found[0].saddr, found[0].saddr_len, &st));

  std::vector<uint8_t> entry(found[0].saddr, found[0].saddr + found[0].saddr_len);
  EXPECT_EQ(0u, CallDouble(entry, kRegisterExV1, Registration(1)));
  EXPECT_NE("", hub.WaitFor("REGISTER op=8"));
  EXPECT_EQ(0, hub.Finish());
}

TEST(MonitorDoubleLoopback, OlderServerTakesTheOlderRegistration) {
  qtest::ChildProcess hub({Program(), "-old"});
  std::vector<uint8_t> server = Loopback(ReadyPort(hub.WaitFor("READY")));
  EXPECT_EQ(0x1C010002u, CallDouble(server, kRegisterExV1, Registration(1)));
  std::vector<uint8_t> reply;
  ASSERT_EQ(0u, CallDouble(server, kRegister, fixture::Load("register_le.hex"), &reply));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), reply);
  EXPECT_NE("", hub.WaitFor("REGISTER op=0 node=\"HOSTA:KX1\" affinity=\"AFFINITY-X\" port=1921"))
      << hub.seen();
  EXPECT_EQ(0, hub.Finish());
}

// Reached directly at the well-known port, which the runtime's settings move
// to a port chosen here for both processes.
TEST(MonitorDoubleLoopback, ReachedAtTheWellKnownPortOfTheSettings) {
  uint16_t port = qtest::FreeLoopbackPort(SOCK_DGRAM);
  std::string ports = "QRP_PORTS=(2 1918 " + std::to_string(port) + ")";
  setenv("QRP_PORTS", ports.c_str() + 10, 1);  // before this process's first runtime call
  qtest::ChildProcess hub({Program(), "-port", "wk"}, {ports});
  ASSERT_EQ("READY port=" + std::to_string(port), hub.WaitFor("READY")) << hub.seen();

  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  socket__from_name(2, "127.0.0.1", 9, 0, address, &length, &st);
  socket__set_wk_port(address, &length, 0, &st);
  ASSERT_EQ(0u, st);
  ASSERT_EQ(port, socket__inq_port(address, length, &st));
  EXPECT_EQ(0u, CallDouble(std::vector<uint8_t>(address, address + length), kRegister,
                           fixture::Load("register_le.hex")));
  EXPECT_NE("", hub.WaitFor("REGISTER op=0"));
  EXPECT_EQ(0, hub.Finish());
}

}  // namespace
}  // namespace monitor
