// The agent framework's own stubs against the double: its client stubs call
// the double's server side, and the double calls its server stubs. Both sides
// are written apart from each other, so a layout that differs shows here.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qfn/pfm1.h"
#include "qgn/rpx.h"
#include "qrp/qrp.h"
#include "qtest/child_process.h"
#include "received_stamp.h"

namespace {

// What the agent's manager routines received.
struct Received {
  std::string what;
  ContextInfo context{};
  std::string table, nodes, situation, instructions;
  int32_t type = 0;
  uint32_t interval = 0;
  // Index of the last instruction byte, counting the closing NUL; -1 means that no instructions
  // came.
  int16_t last = 0;
  std::vector<StoredRequest> entries;
};

// Guards g_received, which the manager routines fill on the runtime's threads and the test empties
// on its own.
std::mutex g_lock;
std::condition_variable g_arrived;
std::deque<Received> g_received;

void Deliver(Received r) {
  {
    // The inner block releases the lock before the notify, so the woken test thread doesn't run
    // straight into a held mutex.
    std::lock_guard<std::mutex> hold(g_lock);
    g_received.push_back(std::move(r));
  }
  g_arrived.notify_all();
}

Received NextReceived() {
  std::unique_lock<std::mutex> hold(g_lock);
  // The predicate also covers a call that arrived before the wait began. After 20 seconds without
  // one, an empty Received comes back, so the test fails on its what field and doesn't hang.
  if (!g_arrived.wait_for(hold, std::chrono::seconds(20), [] { return !g_received.empty(); }))
    return {};
  Received r = g_received.front();
  g_received.pop_front();
  return r;
}

Received Start(const char* what, ContextInfo* c, TargetTable* t, char* nodes, SituationSpec* s,
               int16_t last, const char* instructions) {
  // The context is also the way back to the caller: this id returns to the double, which prints it
  // as agent=85. It is set before the copy below, so the record holds it too.
  c->agentRequestId = 0x55;
  Received r;
  r.what = what;
  r.context = *c;
  r.table = t->tableName;
  r.nodes = nodes;
  r.situation = s->situationName;
  r.type = s->sampleType;
  r.interval = s->interval;
  r.last = last;
  if (instructions) r.instructions = instructions;
  return r;
}

void LaunchProbe(handle_t, uint32_t, ContextInfo* c, TargetTable* t, char* nodes,
                 SituationSpec* s, int16_t last, char* instructions, Novem_RPX_Thresholds*,
                 uint32_t* status) {
  // With last at -1 the instruction array has no elements, so the pointer must not be read as a
  // string.
  Deliver(Start("launch", c, t, nodes, s, last, last >= 0 ? instructions : nullptr));
  *status = 0;
}

void LaunchProbeEx(handle_t, uint32_t, ContextInfo* c, TargetTable* t, char* nodes,
                   SituationSpec* s, int16_t last, char** instructions, Novem_RPX_Thresholds*,
                   uint32_t* status) {
  // The extended form passes the text through a second pointer, and either level may be null when
  // there are no instructions.
  Deliver(Start("launch_ex", c, t, nodes, s, last,
                instructions && *instructions ? *instructions : nullptr));
  *status = 0;
}

// Records only the context, since a halt names its request by the two ids alone.
void HaltProbe(handle_t, ContextInfo* c, uint32_t* status) {
  Received r;
  r.what = "halt";
  r.context = *c;
  Deliver(r);
  *status = 0;
}

uint32_t RequestListCmp(handle_t, char* node, int32_t last, StoredRequest* entries) {
  Received r;
  r.what = "compare";
  r.nodes = node;
  // last is an index, so last + 1 entries are copied, and -1 gives an empty range. The copy comes
  // before the loop, so the record keeps the entries as they were sent.
  r.entries.assign(entries, entries + last + 1);
  // Written into the caller's array as the answer: entry 0 gets 0x60, which the double reports as
  // agent=96.
  for (int32_t i = 0; i <= last; ++i) entries[i].agentRequestId = 0x60 + static_cast<uint32_t>(i);
  Deliver(r);
  return 0;
}

// Filled by position, so the routines must stay in the order of the structure's members.
const Novem_AgentManagerEpv kManagers = {LaunchProbe, HaltProbe, LaunchProbeEx, RequestListCmp};

// Gives the agent's stubs the same local representation and character tables as the runtime that
// carries their packets.
void InitData(Novem_RPX_Conversion* block) {
  const QRPR1_static_t* s = QRPR1_StaticData();
  block->localDrep = s->drep;
  block->ebcdicToAscii = s->ebcdic_to_ascii;
  block->asciiToEbcdic = s->ascii_to_ebcdic;
}
const Novem_RPX_Runtime kRuntime = {rpc__sar, rpc__alloc_pkt, rpc__free_pkt, InitData};

// The agent's server: its own stubs and the managers above.
class AgentSide {
 public:
  AgentSide() {
    // The agent's stubs get their runtime functions first, before the interface is registered and
    // calls can arrive.
    Novem_RPX_SetRuntime(&kRuntime);
    status__t st = 0;
    rpc__register_mgr(&uuid__nil, Novem_AgentInterfaceSpec(), Novem_AgentServerEpv(), &kManagers,
                      &st);
    EXPECT_EQ(0u, st);
    uint8_t address[104];
    uint32_t length = sizeof address;
    rpc__use_family(2, address, &length, &st);
    // Read before the thread starts, so port() needs no lock, and the test can pass the number
    // along when it registers.
    port_ = socket__inq_port(address, length, &st);
    // rpc__listen holds its thread until shutdown, so it gets one of its own and the test can go
    // on making client calls.
    thread_ = std::thread([] {
      status__t s = 0;
      rpc__listen(4, &s);
    });
  }
  ~AgentSide() {
    status__t st = 0;
    // Must come before the join, which would otherwise wait for a listener that nobody has told to
    // stop.
    rpc__shutdown(&st);
    thread_.join();
  }
  uint32_t port() const { return port_; }

 private:
  uint32_t port_ = 0;
  std::thread thread_;
};

handle_t BindDouble(const std::string& ready) {
  // The 5 steps over "port=", and strtoul stops at the first character that isn't a digit.
  uint32_t port = static_cast<uint32_t>(strtoul(ready.c_str() + ready.find("port=") + 5, nullptr, 10));
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  socket__from_name(2, "127.0.0.1", 9, port, address, &length, &st);
  return rpc__bind(&uuid__nil, address, length, &st);
}

StoredRequest Entry(const char* table, const char* situation) {
  // Zeroed first, so both request ids start at 0 and the bytes behind each name are NUL. The names
  // are copied without a length check and must fit their arrays.
  StoredRequest e{};
  e.sampleType = 2;
  e.lastUpdate = 3;
  strcpy(e.applName, "KX1");
  strcpy(e.tableName, table);
  strcpy(e.situationName, situation);
  strcpy(e.lastDate, "1261217184500000");
  return e;
}

TEST(MonitorDoubleWithAgentStubs, RegistrationRowsAndRequests) {
  // Declared before the child process and so destroyed after it: the agent keeps listening for as
  // long as the double may call back.
  AgentSide agent;
  qtest::ChildProcess hub({QGN_MONITOR_DOUBLE, "-name", "HUB"});
  std::string ready = hub.WaitFor("READY");
  ASSERT_NE("", ready);
  handle_t h = BindDouble(ready);
  ASSERT_NE(nullptr, h);

  // Registration with the agent's patch-level buffer.
  uint8_t patch[] = {0, 1, 2, 0, 'P', '1'};
  // On the heap because work, with whatever array the call leaves in it, is later passed to
  // Novem_RPX_RegEx_WorkA_t_free.
  uint8_t* bytes = static_cast<uint8_t*>(malloc(sizeof patch));
  memcpy(bytes, patch, sizeof patch);
  Novem_RPX_RegEx_WorkA_t work{sizeof patch, sizeof patch, bytes};
  uint32_t version = 0, build = 0, autostart = 0, heartbeat = 0, word = 0;
  // Starts nonzero, so the later check for 0 shows that the call really delivered a status.
  uint32_t status = 1;
  // Two results are kept apart: fault tells whether the call itself broke down, status what the
  // server answered.
  uint32_t fault = PFM1_Run([&] {
    status = Novem_RPX_Register_Ex_v1(h, "HOSTA:KX1", "AFFINITY-X", agent.port(), 620, 0x41, 1,
                                      &version, &build, &autostart, &heartbeat, &word, &work);
  });
  ASSERT_EQ(0u, fault);
  EXPECT_EQ(0u, status);
  EXPECT_EQ(620u, version);
  EXPECT_EQ(1u, autostart);
  // The double numbers its requests upwards from here: 1001 is the heartbeat, 1002 and 1003 the
  // two starts below, and 1004 the first entry of the request list. A request added in between
  // shifts the later numbers.
  EXPECT_EQ(1001u, heartbeat);
  ASSERT_GE(work.workArray_len, 4);
  EXPECT_EQ(1, work.workArray[0]);  // internationalized
  EXPECT_EQ("HUB", std::string(reinterpret_cast<char*>(work.workArray) + 4, 3));
  Novem_RPX_RegEx_WorkA_t_free(&work);
  EXPECT_EQ("REGISTER op=8 node=\"HOSTA:KX1\" affinity=\"AFFINITY-X\" port=" +
                std::to_string(agent.port()) +
                " level=620 caps=0x00000041 situations=1 heartbeat=1001 work=000102005031 "
                "worksize=6 flag=0 format=1 patch=\"P1\"",
            hub.WaitFor("REGISTER"));

  // Heartbeat rows of 600 bytes: two blocks of rows and one of zeros.
  std::vector<uint8_t> rows(600, 'h');
  DataSample sample{1001, 600, 1, 0, rows.data()};
  // The double prints the agent id in decimal, so 0x21 appears as agent=33.
  ContextInfo beat{1001, 0x21};
  ASSERT_EQ(0u, PFM1_Run([&] { Novem_RPX_Sample(h, &beat, &sample, &status); }));
  EXPECT_EQ(0u, status);
  // The receive time differs from run to run, so it is split off before the text is compared and
  // only checked not to be -1.
  monitor::StampedLine line = monitor::SplitStamp(hub.WaitFor("HEARTBEAT"));
  EXPECT_EQ("HEARTBEAT node=\"HOSTA:KX1\" proxy=1001 agent=33 rowsize=600 rows=1 blocks=2",
            line.rest);
  EXPECT_NE(-1, line.received_us);
  // Each 'h' is byte 0x68, so the row is printed as 1200 hex digits.
  EXPECT_EQ("ROW 0 " + [] {
    std::string hex;
    for (int i = 0; i < 600; ++i) hex += "68";
    return hex;
  }(), hub.ReadLine());

  // A start of each kind and a stop, through the agent's server stubs.
  hub.Send("start HOSTA:KX1 Proc_Crit1 KX1 XPROCS 30000 \"ALL; LIMIT(5)\" CPUUSE:GE:85");
  Received r = NextReceived();
  EXPECT_EQ("launch_ex", r.what);
  EXPECT_EQ(1002u, r.context.proxyRequestId);
  EXPECT_EQ("XPROCS", r.table);
  EXPECT_EQ("HOSTA:KX1", r.nodes);
  EXPECT_EQ("Proc_Crit1", r.situation);
  EXPECT_EQ(2, r.type);
  EXPECT_EQ(30000u, r.interval);
  // The text has 13 characters at indexes 0 to 12, and the NUL sits at 13.
  EXPECT_EQ(13, r.last);
  EXPECT_EQ("ALL; LIMIT(5)", r.instructions);
  EXPECT_EQ("STARTED node=\"HOSTA:KX1\" proxy=1002 agent=85 status=0x00000000",
            hub.WaitFor("STARTED"));
  // "start0" takes the older launch operation, and "-" stands for no instructions, hence the last
  // index of -1.
  hub.Send("start0 HOSTA:KX1 Disk_Low KX1 UNIXDISK 60000 -");
  r = NextReceived();
  EXPECT_EQ("launch", r.what);
  EXPECT_EQ(-1, r.last);
  EXPECT_EQ("Disk_Low", r.situation);
  hub.Send("stop 1002");
  r = NextReceived();
  EXPECT_EQ("halt", r.what);
  EXPECT_EQ(1002u, r.context.proxyRequestId);
  // The command names only the proxy id, so the double must have kept the agent's id from the
  // reply to the start.
  EXPECT_EQ(0x55u, r.context.agentRequestId);
  EXPECT_EQ("HALTED node=\"HOSTA:KX1\" proxy=1002 agent=85 status=0x00000000",
            hub.WaitFor("HALTED"));

  // Stop notice, subnodes, and the request-list exchange.
  ContextInfo stopped{1003, 0x55};
  // These are the ids of the "start0" request above: 1003 from the double and 0x55 from
  // LaunchProbe.
  ASSERT_EQ(0u, PFM1_Run([&] { Novem_RPX_Stopped(h, &stopped, 0x21060003, &status); }));
  EXPECT_EQ("STOPPED node=\"HOSTA:KX1\" proxy=1003 agent=85 status=0x21060003",
            hub.WaitFor("STOPPED"));
  ASSERT_EQ(0u, PFM1_Run([&] {
              // 11 is the length of "SUBA:X,SUBB" without its NUL.
              status = Novem_RPX_RegisterSubnodes(h, "HOSTA:KX1", 11, "SUBA:X,SUBB", "AFFINITY-X",
                                                  "X1", "07.10.00", "R");
            }));
  EXPECT_EQ(0u, status);
  EXPECT_EQ(
      "SUBNODES node=\"HOSTA:KX1\" operation=\"R\" list=\"SUBA:X,SUBB\" "
      "affinity=\"AFFINITY-X\" product=\"X1\" version=\"07.10.00\"",
      hub.WaitFor("SUBNODES"));

  StoredRequest list[2] = {Entry("XPROCS", "Proc_Crit1"), Entry("UNIXDISK", "Disk_Low")};
  // The 1 is the last index, so two entries go out. The array is also overwritten by the reply,
  // which is why an entry is checked again afterwards.
  ASSERT_EQ(0u, PFM1_Run([&] { status = Novem_RPX_RequestList(h, "HOSTA:KX1", 1, list); }));
  EXPECT_EQ(0u, status);
  EXPECT_STREQ("Disk_Low", list[1].situationName);
  EXPECT_EQ("REQUESTLIST node=\"HOSTA:KX1\" count=2", hub.WaitFor("REQUESTLIST"));
  r = NextReceived();
  // Asserted, like the size below, because the following lines index into entries.
  ASSERT_EQ("compare", r.what);
  ASSERT_EQ(2u, r.entries.size());
  EXPECT_EQ(1004u, r.entries[0].proxyRequestId);
  EXPECT_STREQ("UNIXDISK", r.entries[1].tableName);
  EXPECT_STREQ("1261217184500000", r.entries[1].lastDate);
  EXPECT_EQ("COMPARED node=\"HOSTA:KX1\" count=2 status=0x00000000", hub.WaitFor("COMPARED"));
  // rfind with position 0 finds a match only at the start of the line, so this is a prefix test
  // that leaves the rest of the entry open.
  EXPECT_EQ(0u, hub.ReadLine().rfind("ENTRY proxy=1004 agent=96 ", 0));
  ASSERT_EQ(0u, PFM1_Run([&] { status = Novem_RPX_RequestList_Ack(h, "HOSTA:KX1", 1, list); }));
  EXPECT_EQ("ACK node=\"HOSTA:KX1\" count=2", hub.WaitFor("ACK"));

  rpc__free_handle(h, &status);
  EXPECT_EQ(0, hub.Finish());
}

}  // namespace
