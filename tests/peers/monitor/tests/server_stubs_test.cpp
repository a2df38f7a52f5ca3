// The monitoring-server operations as the double serves them, against the
// hand-written fixtures in both byte orders.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "byte_orders.h"
#include "hex_fixture.h"
#include "monitor.h"
#include "qfn/pfm1.h"
#include "server_stubs.h"

namespace monitor {
namespace {

// A double's state whose reports are collected.
struct Served {
  explicit Served(Options options = {}) : state(options, [this](const std::string& s) { out += s; }, [](std::function<void()>) {}) {}
  std::vector<uint8_t> Call(uint32_t op, const std::vector<uint8_t>& body, uint32_t drep,
                            uint32_t* fault = nullptr) {
    std::vector<uint8_t> reply;
    uint32_t f = PFM1_Run([&] {
      reply = ServeBody(state, op, body.data(), static_cast<uint32_t>(body.size()), drep, {1, 2});
    });
    if (fault) *fault = f;
    else EXPECT_EQ(0u, f) << out;
    return reply;
  }
  std::string out;
  Monitor state;
};

// The agent every registration fixture describes.
void ExpectFixtureAgent(const Registration& reg) {
  EXPECT_EQ("HOSTA:KX1", reg.origin);
  EXPECT_EQ("AFFINITY-X", reg.affinity);
  EXPECT_EQ(1921u, reg.listen_port);
  EXPECT_EQ(620u, reg.level);
  EXPECT_EQ(0x41u, reg.capabilities);
}

Options HubOptions() {
  Options o;
  o.name = "HUB";
  o.version = 630;
  o.build = 17;
  return o;
}

TEST(MonitorServerRequests, ExtendedRegistrationDecodesAndIsAnswered) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.suffix);
    std::vector<uint8_t> bytes = fixture::Load(Name("register_ex_v1", o));
    Reader r(bytes.data(), bytes.size(), o.drep);
    Registration reg = DecodeRegisterExV1(r);
    EXPECT_EQ(bytes.size(), r.position());
    ExpectFixtureAgent(reg);
    EXPECT_EQ(2u, reg.situations);
    EXPECT_EQ(10u, reg.work.size);
    ASSERT_EQ(10u, reg.work.bytes.size());
    WorkContent content;
    ASSERT_TRUE(ReadWorkContent(reg.work, o.drep, &content));
    EXPECT_EQ(0, content.flag);
    EXPECT_EQ(1, content.format);
    EXPECT_EQ("P1,P2A", content.text);

    // Served: the reply carries version, build, autostarts, a non-zero
    // heartbeat id and the server's own work buffer, in this host's order.
    Served served(HubOptions());
    std::vector<uint8_t> reply = served.Call(kRegisterExV1, bytes, o.drep);
    EXPECT_EQ(fixture::Load("register_ex_v1_reply_le.hex"), reply);
    EXPECT_NE(std::string::npos, served.out.find("REGISTER op=8 node=\"HOSTA:KX1\""));
    EXPECT_NE(std::string::npos, served.out.find("heartbeat=1001"));
    EXPECT_NE(std::string::npos, served.out.find("patch=\"P1,P2A\""));
    ASSERT_TRUE(served.state.Agent("HOSTA:KX1"));
    EXPECT_EQ(1001u, served.state.Agent("HOSTA:KX1")->heartbeat);
  }
}

TEST(MonitorServerReplies, RegistrationReplyInEitherOrder) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.suffix);
    RegistrationReply reply;
    reply.version = 630;
    reply.build = 17;
    reply.autostart = 1;
    reply.heartbeat = 1001;
    reply.work = MakeWorkBuffer({1, 1, "HUB"}, o.drep);
    Writer out(o.drep);
    EncodeRegisterExV1Reply(out, reply);
    EXPECT_EQ(fixture::Load(Name("register_ex_v1_reply", o)), out.bytes());
  }
}

TEST(MonitorServerRequests, OlderRegistrationStopAndSubnodes) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.suffix);
    std::vector<uint8_t> bytes = fixture::Load(Name("register", o));
    Reader r(bytes.data(), bytes.size(), o.drep);
    Registration reg = DecodeRegister(r);
    EXPECT_EQ(bytes.size(), r.position());
    ExpectFixtureAgent(reg);
    Served served;
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), served.Call(kRegister, bytes, o.drep));

    bytes = fixture::Load(Name("stopped", o));
    Reader s(bytes.data(), bytes.size(), o.drep);
    StopNotice stop = DecodeStopped(s);
    EXPECT_EQ((ContextInfo{1002, 0x2A}), stop.context);
    EXPECT_EQ(0x21060003u, stop.status);

    bytes = fixture::Load(Name("subnodes", o));
    Reader n(bytes.data(), bytes.size(), o.drep);
    SubnodeRequest sub = DecodeRegisterSubnodes(n);
    EXPECT_EQ(bytes.size(), n.position());
    EXPECT_EQ("HOSTA:KX1", sub.origin);
    EXPECT_EQ("SUBA:X,SUBB", sub.list);
    EXPECT_EQ("AFFINITY-X", sub.affinity);
    EXPECT_EQ("X1", sub.product);
    EXPECT_EQ("07.10.00", sub.version);
    EXPECT_EQ("D", sub.operation);
  }
}

TEST(MonitorServerRequests, SampleRowsComeOutOfTheirBlocks) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.suffix);
    std::vector<uint8_t> bytes = fixture::Load(Name("sample", o));
    Reader r(bytes.data(), bytes.size(), o.drep);
    Sample sample = DecodeSample(r);
    EXPECT_EQ(bytes.size(), r.position());
    EXPECT_EQ((ContextInfo{1002, 0x2A}), sample.context);
    EXPECT_EQ(1002u, sample.proxy_id);
    EXPECT_EQ(6u, sample.row_size);
    EXPECT_EQ(3u, sample.rows);
    EXPECT_EQ(1u, sample.blocks);
    EXPECT_EQ(std::string("ROWAAAROWBBBROWCCC"), std::string(sample.data.begin(), sample.data.end()));
    Served served;
    served.Call(kSample, bytes, o.drep);
    EXPECT_NE(std::string::npos, served.out.find("ROW 1 524f57424242\n")) << served.out;
  }
}

// A little-endian sample request of rows bytes of 'x' in 8-byte rows, with
// the blocks and counts given, written out byte by byte.
std::vector<uint8_t> SampleBytes(uint32_t rows, uint16_t maximum, uint32_t blocks, uint16_t count,
                                 size_t block_bytes) {
  auto u32 = [](std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  std::vector<uint8_t> b;
  u32(b, 7);
  u32(b, 9);
  b.push_back(static_cast<uint8_t>(maximum));
  b.push_back(static_cast<uint8_t>(maximum >> 8));
  b.insert(b.end(), 2, 0);
  u32(b, 0);
  u32(b, 7);
  u32(b, 8);
  u32(b, rows);
  u32(b, blocks);
  b.push_back(static_cast<uint8_t>(count));
  b.push_back(static_cast<uint8_t>(count >> 8));
  std::vector<uint8_t> data(block_bytes, 0);
  for (size_t i = 0; i < rows * 8u && i < data.size(); ++i) data[i] = 'x';
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST(MonitorServerRequests, SampleBlockRules) {
  struct Case {
    const char* what;
    uint32_t rows;
    uint16_t maximum;
    uint32_t blocks;
    uint16_t count;
    size_t block_bytes;
    uint32_t fault;
  } cases[] = {
      {"no rows: one block of zeros", 0, 1, 0, 1, 512, 0},
      {"exactly one block of rows, then zeros", 64, 2, 1, 2, 1024, 0},
      {"one byte past a block", 65, 3, 2, 3, 1536, 0},
      {"count above maximum", 0, 1, 0, 2, 1024, kInvalidBound},
      {"no trailing block of zeros", 64, 1, 1, 1, 512, kInvalidBound},
      {"block count too small for the rows", 65, 2, 1, 2, 1024, kInvalidBound},
      {"blocks cut short", 64, 2, 1, 2, 700, kBadPacket},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = SampleBytes(c.rows, c.maximum, c.blocks, c.count, c.block_bytes);
    Sample s;
    uint32_t fault = PFM1_Run([&] {
      Reader r(bytes.data(), bytes.size(), kLittleAscii);
      s = DecodeSample(r);
    });
    EXPECT_EQ(c.fault, fault) << c.what;
    if (fault == 0) {
      EXPECT_EQ(c.rows * 8u, s.data.size()) << c.what;
    }
  }
  // Something other than zeros after the rows is a layout fault.
  std::vector<uint8_t> dirty = SampleBytes(1, 2, 1, 2, 1024);
  dirty.back() = 1;
  EXPECT_EQ(kBadPacket, PFM1_Run([&] {
              Reader r(dirty.data(), dirty.size(), kLittleAscii);
              DecodeSample(r);
            }));
}

TEST(MonitorServerRequests, RequestListIsKeptAndWrittenBack) {
  const StoredRequest first{0,  0,   0, 1, 5, "KX1", "XPROCS", "Proc_Crit1", "1261217184500000",
                            "", "R1"};
  const StoredRequest second{0, 0, 0, 2, 0, "KX1", "UNIXDISK", "Disk_Low", "", "ROOT", ""};
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.suffix);
    std::vector<uint8_t> bytes = fixture::Load(Name("request_list", o));
    Reader r(bytes.data(), bytes.size(), o.drep);
    RequestListMessage m = DecodeRequestList(r);
    EXPECT_EQ(bytes.size(), r.position());
    EXPECT_EQ("HOSTA:KX1", m.node);
    EXPECT_EQ(1, m.last);
    ASSERT_EQ(2u, m.entries.size());
    EXPECT_EQ(first, m.entries[0]);
    EXPECT_EQ(second, m.entries[1]);

    Writer out(o.drep);
    EncodeRequestListReply(out, m.entries, 0);
    EXPECT_EQ(fixture::Load(Name("request_list_reply", o)), out.bytes());

    // Served: written back unchanged; the kept list numbers the entries.
    Served served;
    EXPECT_EQ(fixture::Load("request_list_reply_le.hex"), served.Call(kRequestList, bytes, o.drep));
    std::vector<StoredRequest> kept = served.state.KeptList("HOSTA:KX1");
    ASSERT_EQ(2u, kept.size());
    EXPECT_NE(0u, kept[0].proxy_id);
    EXPECT_NE(kept[0].proxy_id, kept[1].proxy_id);
    EXPECT_NE(std::string::npos, served.out.find("REQUESTLIST node=\"HOSTA:KX1\" count=2\n"));
  }
}

// After a request list the double wants every situation running; the acknowledgement
// names the agent's ids of the restarted ones.
TEST(MonitorServerRequests, ComparedListStartsEveryEntryAndTheAckNamesAgentIds) {
  Served served;
  RequestListMessage list{"HOSTA:KX1",
                          1,
                          {{0, 0, 0, 2, 5, "KX1", "XPROCS", "Proc_Crit1", "", "", "R1"},
                           {0, 0, 0, 1, 0, "KX1", "UNIXDISK", "Disk_Low", "", "ROOT", ""}}};
  served.state.RequestList(kRequestList, list);
  std::vector<StoredRequest> kept = served.state.KeptList("HOSTA:KX1");
  ASSERT_EQ(2u, kept.size());
  for (const StoredRequest& e : kept) {
    EXPECT_NE(0u, e.proxy_id);
    EXPECT_EQ(1u, e.state);
    EXPECT_EQ(0u, e.sample_type);
    EXPECT_EQ(0u, e.agent_id);
  }
  EXPECT_EQ("Proc_Crit1", kept[0].situation);
  EXPECT_EQ(5u, kept[0].update_counter);

  RequestListMessage ack{"HOSTA:KX1", 1, kept};
  ack.entries[0].agent_id = 77;  // restarted; the second one was not
  served.state.RequestList(kRequestListAck, ack);
  auto first = served.state.Request(kept[0].proxy_id);
  ASSERT_TRUE(first);
  EXPECT_EQ("HOSTA:KX1", first->first);
  EXPECT_EQ((ContextInfo{kept[0].proxy_id, 77}), first->second);
  auto second = served.state.Request(kept[1].proxy_id);
  ASSERT_TRUE(second);
  EXPECT_EQ(0u, second->second.agent_id);
  EXPECT_NE(std::string::npos, served.out.find("ACK node=\"HOSTA:KX1\" count=2\n"));
}

TEST(MonitorServerReplies, StatusInEitherOrder) {
  for (const Order& o : kOrders) {
    Writer out(o.drep);
    EncodeStatus(out, 0x210101FA);
    EXPECT_EQ(fixture::Load(Name("status_reply", o)), out.bytes()) << o.suffix;
  }
}

// Bad requests are refused with a fault (reported) and never read past.
TEST(MonitorServerRequests, MalformedRequestsAreRefused) {
  std::vector<uint8_t> list = fixture::Load("request_list_le.hex");
  std::vector<uint8_t> reg = fixture::Load("register_ex_v1_le.hex");
  struct Case {
    const char* what;
    uint32_t op;
    std::vector<uint8_t> bytes;
    size_t at;
    uint8_t value;
    uint32_t fault;
  } cases[] = {
      {"list count above maximum", kRequestList, list, 18, 3, kInvalidBound},
      {"list count not last index + 1", kRequestList, list, 12, 0, kInvalidBound},
      {"node longer than 32", kRequestList, list, 0, 33, kStringTooLong},
      {"entry table longer than 11", kRequestList, list, 46, 12, kStringTooLong},
      {"work count not length + 1", kRegisterExV1, reg, 58, 10, kInvalidBound},
      {"work length beyond its size", kRegisterExV1, reg, 56, 12, kInvalidBound},
      {"counted string without its NUL", kRegisterExV1, reg, 11, 'X', kBadPacket},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.bytes;
    bytes[c.at] = c.value;
    Served served;
    uint32_t fault = 0;
    served.Call(c.op, bytes, kLittleAscii, &fault);
    EXPECT_EQ(c.fault, fault) << c.what;
    EXPECT_NE(std::string::npos, served.out.find("FAULT op=")) << c.what;
  }
}

// Every cut-short copy of a request is refused, whatever the cut.
TEST(MonitorServerRequests, EveryTruncationIsRefused) {
  struct Case {
    uint32_t op;
    const char* file;
  } cases[] = {{kRegisterExV1, "register_ex_v1_le.hex"}, {kRequestList, "request_list_le.hex"},
               {kSample, "sample_le.hex"}, {kRegisterSubnodes, "subnodes_le.hex"},
               {kRegister, "register_le.hex"}, {kStopped, "stopped_le.hex"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = fixture::Load(c.file);
    for (size_t n = 0; n < bytes.size(); ++n) {
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
      Served served;
      uint32_t fault = 0;
      served.Call(c.op, cut, kLittleAscii, &fault);
      EXPECT_NE(0u, fault) << c.file << " cut at " << n;
    }
  }
}

// Nodes are kept up to a limit; a node registering again keeps its place and
// gets a new heartbeat id, the old one no longer names it.
TEST(MonitorServerRequests, KeptNodesAreBounded) {
  Served served;
  std::vector<uint8_t> reg = fixture::Load("register_le.hex");
  std::vector<uint8_t> list = fixture::Load("request_list_le.hex");
  auto name = [](std::vector<uint8_t>& bytes, size_t i) {
    char text[10];
    snprintf(text, sizeof text, "N%04zu:KX1", i);
    memcpy(bytes.data() + 2, text, 9);
  };
  for (size_t i = 0; i < kMaxNodes; ++i) {
    name(reg, i);
    name(list, i);
    served.Call(kRegister, reg, kLittleAscii);
    served.Call(kRequestList, list, kLittleAscii);
  }
  name(reg, kMaxNodes);
  name(list, kMaxNodes);
  uint32_t fault = 0;
  served.Call(kRegister, reg, kLittleAscii, &fault);
  EXPECT_EQ(kNoRoom, fault);
  served.Call(kRequestList, list, kLittleAscii, &fault);
  EXPECT_EQ(kNoRoom, fault);

  name(reg, 7);
  uint32_t before = served.state.Agent("N0007:KX1")->heartbeat;
  served.Call(kRegister, reg, kLittleAscii);
  uint32_t after = served.state.Agent("N0007:KX1")->heartbeat;
  EXPECT_NE(before, after);
  std::vector<uint8_t> sample = fixture::Load("sample_le.hex");
  sample[0] = static_cast<uint8_t>(before);
  sample[1] = static_cast<uint8_t>(before >> 8);
  served.out.clear();
  served.Call(kSample, sample, kLittleAscii);
  EXPECT_EQ(0u, served.out.rfind("SAMPLE node=\"?\"", 0)) << served.out;
}

TEST(MonitorServerRequests, OlderServerDoesNotKnowExtendedRegistration) {
  Options options;
  options.old_server = true;
  for (uint32_t op : {kRegisterEx, kRegisterExV1}) {
    Served served(options);
    uint32_t fault = 0;
    served.Call(op, fixture::Load("register_ex_v1_le.hex"), kLittleAscii, &fault);
    EXPECT_EQ(0x1C010002u, fault) << op;
  }
  Served served(options);
  served.Call(kRegister, fixture::Load("register_le.hex"), kLittleAscii);
  EXPECT_TRUE(served.state.Agent("HOSTA:KX1"));
}

}  // namespace
}  // namespace monitor
