// Data servers registered in and found through the location brokers, which run in a second
// process (the brokers' own peer program, role "broker") on a free loopback port. This
// process plays the data-server host that registers and the requester that looks up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qlbcore/location.h"
#include "qlbcore/path_spec.h"
#include "qlbcore/sql1.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/trace_capture.h"

namespace {

constexpr int kSeconds = 30;

struct Found {
  int32_t status;
  std::string socket, port, server, annotation;
};

Found Lookup(const char* name, const char* server = "", const char* protocol = nullptr) {
  char socketText[JQDSIP_SOCKET_TEXT_SIZE] = {};
  char portText[JQDSIP_PORT_TEXT_SIZE] = {};
  char serverName[JQDSIP_SERVER_NAME_SIZE] = {};
  std::strcpy(serverName, server);
  Found found;
  found.status = JQDSIP_LookupServerAddress(name, protocol, socketText, portText, serverName);
  found.socket = socketText;
  found.port = portText;
  found.server = serverName;
  found.annotation = serverName + std::strlen(serverName) + 1;
  return found;
}

struct Address {
  uint8_t bytes[104];
  uint32_t length = sizeof bytes;
};

Address SocketAddress(const std::string& text) {
  Address address;
  status__t status = 0;
  socket__from_name(0, text.c_str(), static_cast<uint32_t>(text.size()), 0, address.bytes,
                    &address.length, &status);
  EXPECT_EQ(status, 0u) << text;
  return address;
}

uuid__t ServerObject(const char* name) {
  uuid__t object{};
  EXPECT_EQ(JQDSIP_LookupServerUUID(name, static_cast<uint16_t>(std::strlen(name)), &object), 0);
  return object;
}

class Brokers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const uint16_t port = qtest::FreeLoopbackPort(SOCK_DGRAM);
    // The settings are read at the first RPC call of this process, which comes after this.
    const std::vector<std::string> env = {
        "QRP_LLBLIST=ip.udp:127.0.0.1[" + std::to_string(port) + "]",
        "QRP_GLBSITES=/nonexistent/glb_site.txt"};
    for (const std::string& entry : env) putenv(strdup(entry.c_str()));
    broker_ = new qtest::ChildProcess({QLB_BROKER_PEER, "broker"}, env);
    ready_ = broker_->WaitFor("READY", kSeconds) == "READY " + std::to_string(port);
  }
  static void TearDownTestSuite() {
    delete broker_;
    broker_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ready_) << "the brokers' peer program did not start"; }

  static qtest::ChildProcess* broker_;
  static bool ready_;
};
qtest::ChildProcess* Brokers::broker_ = nullptr;
bool Brokers::ready_ = false;

TEST_F(Brokers, RegisteredRolesAreFoundAndRemoved) {
  const uuid__t object = ServerObject("SRVR01");
  const Address address = SocketAddress("ip:127.0.0.1[4321]");
  lb__entry_t entries[4] = {};
  int32_t count = 0;
  ASSERT_EQ(JQDSIP_RegisterJQDSwithLB(0, 1, 1, 1, &object, "NODEA", address.bytes, address.length,
                                      entries, &count),
            0);
  ASSERT_EQ(count, 3);
  EXPECT_TRUE(uuid__equal(&entries[2].type, &uuid__nil));  // plain: the nil object type

  struct Case {
    const char* name;
    const char* server;
    int32_t status;
    const char* foundServer;
  };
  const std::string longName(79, 'N');
  const std::string longNodeWithServer = std::string(65, 'N') + "|SRVR01";
  const Case cases[] = {
      {"NODEA", "", 0, "SRVR01"},
      {"HUB", "", 0, "SRVR01"},
      {"**HUB", "", 0, "SRVR01"},
      {"*EIB", "", 0, "SRVR01"},
      {"NODEA|SRVR01", "", 0, "SRVR01"},
      {"NODEA", "SRVR01", 0, "SRVR01"},
      {"NODEA|SRVR01", "SRVR02", 6, "SRVR02"},
      {"NODEA|SRVR02", "", 171, "SRVR02"},
      {"NODEA|SRVRXX", "", 5, "SRVRXX"},
      {"NOSUCH", "", 171, ""},
      // Node names longer than a broker's 64-byte annotation field: the broker refuses
      // them (an unknown RPC status, 167), nothing overruns.
      {longName.c_str(), "", 167, ""},
      {longNodeWithServer.c_str(), "", 167, "SRVR01"},
  };
  for (const Case& c : cases) {
    const Found found = Lookup(c.name, c.server);
    EXPECT_EQ(found.status, c.status) << c.name;
    EXPECT_EQ(found.server, c.foundServer) << c.name;
    if (c.status != 0) continue;
    EXPECT_EQ(found.socket, "ip:#127.0.0.1") << c.name;  // the numeric form
    EXPECT_EQ(found.port, "4321") << c.name;
    if (c.name[0] != 'N') EXPECT_EQ(found.annotation, "NODEA") << c.name;
  }
  EXPECT_EQ(Lookup("NODEA", "", "ip").status, 0);
  EXPECT_EQ(Lookup("NODEA", "", "ip6").status, 171);

  // A path text naming the hub role gets its socket.
  char socket[QLBPA_SOCKET_WIDTH + 1];
  std::memset(socket, ' ', sizeof socket);
  char area[88];
  QLBPA_Message message{area, sizeof area, 0};
  const std::string text = "RPX:{NODE=*HUB} JQ/DS:{SERVER=SRVR01}";
  EXPECT_EQ(qlbpappn(text.data(), static_cast<uint32_t>(text.size()), socket, &message), 0);
  EXPECT_STREQ(socket, "ip:#127.0.0.1[4321]");

  // Registering the hub again with the replace check removes the old hub entry first.
  lb__entry_t again[1] = {};
  int32_t againCount = 0;
  EXPECT_EQ(JQDSIP_RegisterJQDSwithLB(1, 0, 1, 0, &object, "NODEA", address.bytes, address.length,
                                      again, &againCount),
            0);
  EXPECT_EQ(againCount, 1);
  EXPECT_EQ(Lookup("HUB").status, 0);

  for (int32_t i = 0; i < count; ++i)
    if (i != 1) EXPECT_EQ(JQDSIP_UnregisterJQDSwithLB(&entries[i]), 0);
  EXPECT_EQ(JQDSIP_UnregisterJQDSwithLB(&again[0]), 0);
  EXPECT_EQ(Lookup("NODEA").status, 171);
  EXPECT_EQ(Lookup("**HUB").status, 171);
}

TEST_F(Brokers, WithoutAServerTheLastEntryOfAnyServerIsTaken) {
  const Address first = SocketAddress("ip:127.0.0.1[5001]");
  const Address second = SocketAddress("ip:127.0.0.1[5002]");
  const uuid__t five = ServerObject("SRVR05");
  const uuid__t seven = ServerObject("SRVR07");
  lb__entry_t entries[2] = {};
  int32_t count = 0;
  ASSERT_EQ(JQDSIP_RegisterJQDSwithLB(0, 0, 0, 1, &five, "NODEB", first.bytes, first.length,
                                      entries, &count),
            0);
  ASSERT_EQ(JQDSIP_RegisterJQDSwithLB(0, 0, 0, 1, &seven, "NODEB", second.bytes, second.length,
                                      entries, &count),
            0);
  const Found found = Lookup("NODEB");
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.server, "SRVR07");
  EXPECT_EQ(found.port, "5002");
  for (int32_t i = 0; i < count; ++i) EXPECT_EQ(JQDSIP_UnregisterJQDSwithLB(&entries[i]), 0);
}

TEST_F(Brokers, RefreshLookupRestartsAtTheBroker) {
  qtest::TraceCapture trace("DETAIL");
  // The brokers answer a type nobody registered with "not registered", which ends the
  // lookup after its first, restarting, call.
  EXPECT_EQ(Lookup("**HUB").status, 171);
  EXPECT_TRUE(trace.Has("Refresh lb__lookup **HUB type 0x00008081 LbHdl -1"));
  EXPECT_FALSE(trace.Has("LbHdl 0 "));
}

TEST(BrokerEntries, OnlyKnownFamiliesOfFittingLengthAreUsed) {
  const Address ip = SocketAddress("ip:127.0.0.1[1918]");
  struct Case {
    const char* what;
    uint16_t family;  // 0: the one of the ip address
    uint32_t length;
    bool usable;
  };
  const Case cases[] = {
      {"an ip address", 0, ip.length, true},
      {"an unknown family", 0x7FFF, ip.length, false},
      {"a length past the field", 0, 105, false},
      {"a length far past the field", 0, 0xFFFFFFFF, false},
      {"no room for the family", 0, 1, false},
  };
  for (const Case& c : cases) {
    lb__entry_t entry{};
    std::memcpy(entry.saddr, ip.bytes, ip.length);
    if (c.family != 0) std::memcpy(entry.saddr, &c.family, 2);
    entry.saddr_len = c.length;
    EXPECT_EQ(qlbcore::UsableBrokerAddress(entry), c.usable) << c.what;
  }
}

TEST(LocalSockets, OnlyTheHostsListedSocketsAreLocal) {
  void* previous = nullptr;
  ASSERT_EQ(qlbcxini(&previous), 0);
  EXPECT_EQ(qlbnccla("ip:#127.0.0.1"), 5);  // no list outside the host
  // The host's sockets anchor as the host's start-up lays it out: a count, then records of
  // 216 bytes: a word, the socket address (104 bytes), its length, the printable name (100
  // characters, at byte 112) and the port. The addresses are the binary ones a listener has,
  // unlike the names.
  struct Socket {
    const char* name;
    uint16_t port;
  };
  const Socket sockets[] = {{"ip:#127.0.0.1[1918]", 1918}, {"ip.pipe:#127.0.0.1", 1919}};
  std::vector<unsigned char> list(4 + 2 * 216, 0);
  const uint32_t count = 2;
  std::memcpy(list.data(), &count, 4);
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char* record = list.data() + 4 + i * 216;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(sockets[i].port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::memcpy(record + 4, &address, sizeof address);
    const uint32_t length = sizeof address;
    std::memcpy(record + 108, &length, 4);
    std::strcpy(reinterpret_cast<char*>(record + 112), sockets[i].name);
    const uint32_t port = sockets[i].port;
    std::memcpy(record + 212, &port, 4);
  }
  static_cast<void**>(*_ctx1ab)[SQL1_SLOT_LOCAL_SOCKETS] = list.data();
  struct Case {
    const char* text;
    int32_t expected;
  };
  for (const Case& c : {Case{"ip:#127.0.0.1[1918]", 0}, Case{"ip.pipe:#127.0.0.1", 0},
                        Case{"ip:#127.0.0.1[1919]", 5}, Case{"ip:#10.0.0.1", 5}})
    EXPECT_EQ(qlbnccla(c.text), c.expected) << c.text;
  static_cast<void**>(*_ctx1ab)[SQL1_SLOT_LOCAL_SOCKETS] = nullptr;
  qlbcxtrm(previous);
}

TEST(ServerTable, NamesAndObjectUuids) {
  struct Case {
    const char* name;
    uint16_t length;
    int32_t status;
    const char* uuid;
  };
  const Case cases[] = {
      {"SRVR01", 6, 0, "5e3d67a8d345.02.81.00.e7.48.00.00.00"},
      {"SRVR0", 5, 0, "5e3d67a8d345.02.81.00.e7.48.00.00.00"},
      {"SRVRVF", 6, 0, "6005b10e9be5.02.81.00.83.48.00.00.00"},
      {"SRVR41", 6, 5, ""},
  };
  for (const Case& c : cases) {
    uuid__t object{};
    EXPECT_EQ(JQDSIP_LookupServerUUID(c.name, c.length, &object), c.status) << c.name;
    if (c.status != 0) continue;
    char text[40] = {};
    uuid__encode(&object, text);
    EXPECT_STREQ(text, c.uuid) << c.name;
    char name[8] = {};
    EXPECT_EQ(JQDSIP_LookupServerID(name, &object), 0);
    EXPECT_EQ(std::string(name), std::string(c.name).size() == 6 ? c.name : "SRVR01");
  }
  EXPECT_EQ(JQDSIP_LookupServerID(nullptr, &uuid__nil), 1);
  char name[8] = {};
  EXPECT_EQ(JQDSIP_LookupServerID(name, &uuid__nil), 5);
}

}  // namespace
