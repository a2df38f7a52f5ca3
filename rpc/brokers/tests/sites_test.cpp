// Broker site lists from settings and files, the partition table from the
// partition file, and who may update a local broker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "brokers.h"
#include "server.h"

using namespace qrp::lb;

namespace {

std::string TestRoot() {
  const char* root = getenv("QUENDAL_TEST_ROOT");
  std::string dir = root ? root : "/tmp";
  std::string command = "mkdir -p '" + dir + "'";
  EXPECT_EQ(0, system(command.c_str()));
  return dir;
}

std::string WriteFile(const std::string& name, const std::string& text) {
  std::string path = TestRoot() + "/" + name;
  std::ofstream(path) << text;
  return path;
}

// The numeric text the runtime gives the network name, with "[port]" when
// asked: expectations follow the runtime's own text form.
std::string Numeric(const std::string& network_name, bool with_port = true) {
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  socket__from_name(0, network_name.c_str(), static_cast<uint32_t>(network_name.size()), 0, address,
                    &length, &st);
  EXPECT_EQ(0u, st) << network_name;
  char name[101];
  uint32_t name_length = 100, port = 0;
  socket__to_numeric_name(address, length, name, &name_length, &port, &st);
  EXPECT_EQ(0u, st) << network_name;
  std::string text(name, name_length);
  return with_port ? text + "[" + std::to_string(port) + "]" : text;
}

// Unsets every site setting; the files point nowhere.
void ClearSiteSettings() {
  unsetenv("QRP_LLBLIST");
  unsetenv("QRP_GLBLIST");
  setenv("QRP_FILELLB", "/nonexistent/qrp.llb", 1);
  setenv("QRP_GLBSITES", "/nonexistent/glb_site.txt", 1);
}

// Lists built afresh from the current settings, freed at the end of scope.
struct Lists {
  QRPL_sdb_t sites{};
  Lists() { BuildLists(&sites); }
  ~Lists() {
    std::set<QRPL_server_t*> all(sites.local.begin(), sites.local.end());
    all.insert(sites.global.begin(), sites.global.end());
    for (QRPL_server_t* s : all) {
      status__t st = 0;
      rpc__free_handle(s->handle, &st);
      delete s;
    }
  }
  static std::vector<std::string> Names(const std::vector<QRPL_server_t*>& list) {
    std::vector<std::string> names;
    for (const QRPL_server_t* s : list)
      names.push_back(std::string(s->name, s->name_length) + "[" + std::to_string(s->port) + "]");
    return names;
  }
};

TEST(BrokerSites, WithoutConfigurationTheLocalBrokerIsThisHost) {
  ClearSiteSettings();
  Lists lists;
  const std::vector<std::string> expected = {Numeric("ip.udp:127.0.0.1[1918]")};
  EXPECT_EQ(expected, Lists::Names(lists.sites.local));
  EXPECT_EQ(expected, Lists::Names(lists.sites.global));
}

TEST(BrokerSites, ListsFromSettingsAndFiles) {
  const std::string two_ports = WriteFile(
      "two_ports.llb", "# local brokers\n\nip.udp:127.0.0.2[5000]\n  ip.udp:127.0.0.2[5001]\n");
  const std::string two_names =
      WriteFile("two_names.llb", "ip.udp:127.0.0.3[5000] ip.udp:127.0.0.4[5000]\nnot-a-name:\n");
  const std::string globals =
      WriteFile("glb_site.txt", "ip.udp:127.0.0.9[6000]\nip6.udp:(::1)[6000]\n");
  struct Case {
    const char* name;
    const char* llblist;  // null: the file
    std::string llbfile;
    const char* glblist;
    std::string glbfile;
    std::vector<std::string> local;
    std::vector<std::string> global;
  } cases[] = {
      {"one host, two ports, from the file",
       nullptr,
       two_ports,
       nullptr,
       "/nonexistent",
       {Numeric("ip.udp:127.0.0.2[5000]")},
       {Numeric("ip.udp:127.0.0.2[5000]")}},
      {"one host, two ports, from the setting",
       "ip.udp:127.0.0.2[5000] ip.udp:127.0.0.2[5001]",
       "/nonexistent",
       nullptr,
       "/nonexistent",
       {Numeric("ip.udp:127.0.0.2[5000]"), Numeric("ip.udp:127.0.0.2[5001]")},
       {Numeric("ip.udp:127.0.0.2[5000]"), Numeric("ip.udp:127.0.0.2[5001]")}},
      {"only the first name of a file line",
       nullptr,
       two_names,
       nullptr,
       "/nonexistent",
       {Numeric("ip.udp:127.0.0.3[5000]")},
       {Numeric("ip.udp:127.0.0.3[5000]")}},
      {"global sites first; a family not in use left out",
       nullptr,
       "/nonexistent",
       nullptr,
       globals,
       {Numeric("ip.udp:127.0.0.1[1918]")},
       {Numeric("ip.udp:127.0.0.9[6000]"), Numeric("ip.udp:127.0.0.1[1918]")}},
      {"the global setting wins over the file",
       nullptr,
       "/nonexistent",
       "ip.udp:127.0.0.8[6001] bad-name:",
       globals,
       {Numeric("ip.udp:127.0.0.1[1918]")},
       {Numeric("ip.udp:127.0.0.8[6001]"), Numeric("ip.udp:127.0.0.1[1918]")}},
  };
  for (const Case& c : cases) {
    ClearSiteSettings();
    if (c.llblist) setenv("QRP_LLBLIST", c.llblist, 1);
    if (c.glblist) setenv("QRP_GLBLIST", c.glblist, 1);
    setenv("QRP_FILELLB", c.llbfile.c_str(), 1);
    setenv("QRP_GLBSITES", c.glbfile.c_str(), 1);
    Lists lists;
    EXPECT_EQ(c.local, Lists::Names(lists.sites.local)) << c.name;
    EXPECT_EQ(c.global, Lists::Names(lists.sites.global)) << c.name;
  }
}

// ---- Partition table ---------------------------------------------------------------------

struct Table {
  QRPL_sdb_t sites{};
  std::vector<std::string> Describe() const {
    std::vector<std::string> out;
    for (const QRPL_pnb_t& p : sites.partitions) {
      std::string line = p.name_length ? std::string(p.name, p.name_length) : "(null)";
      for (const QRPL_peb_t& a : p.addresses) {
        char name[101];
        uint32_t length = 100, port = 0;
        status__t st = 0;
        socket__to_numeric_name(a.address, a.length, name, &length, &port, &st);
        line += " " + (st == 0 ? std::string(name, length) : std::string("?"));
      }
      out.push_back(line);
    }
    return out;
  }
};

// Sets the runtime's partition for the table being read (null: none).
void UseRuntimePartition(const char* name) {
  static char area[32];
  memset(area, 0, sizeof area);
  if (name) strncpy(area, name, 31);
  qrp::DefaultsBlock()->partition = name ? area : nullptr;
}

TEST(BrokerPartitions, TableFromTheFileAndTheDefaults) {
  const std::string name31(31, 'p');
  const std::string name32(32, 'q');
  const std::string local = Numeric("ip.udp:127.0.0.1", false);
  struct Case {
    const char* name;
    const char* runtime;
    const char* file;  // null: no file
    std::vector<std::string> expected;
  } cases[] = {
      {"no file, no runtime partition", nullptr, nullptr, {"(null) " + local}},
      {"no file, a runtime partition", "west", nullptr, {"west " + local, "(null) " + local}},
      {"null partition named, runtime partition still added",
       "west",
       "** *\n",
       {"(null) " + local, "west " + local}},
      {"the runtime's partition named, no runtime partition",
       nullptr,
       "* ip.udp:127.0.0.5\n",
       {"(null) " + Numeric("ip.udp:127.0.0.5", false)}},
      {"duplicates stored once, comments and bad tokens skipped",
       nullptr,
       "# partitions\n\neast ip.udp:127.0.0.6 ip.udp:127.0.0.6 bad-name:\neast ip.udp:127.0.0.6\n",
       {"east " + Numeric("ip.udp:127.0.0.6", false), "(null) " + local}},
  };
  for (const Case& c : cases) {
    UseRuntimePartition(c.runtime);
    std::string path = c.file ? WriteFile("partitions.txt", c.file) : "";
    Table t;
    read_partition_file(&t.sites, c.file ? path.c_str() : nullptr);
    EXPECT_EQ(c.expected, t.Describe()) << c.name;
  }

  UseRuntimePartition(nullptr);
  std::string path =
      WriteFile("names.txt", name31 + " ip.udp:127.0.0.7\n" + name32 + " ip.udp:127.0.0.8\n");
  Table t;
  read_partition_file(&t.sites, path.c_str());
  const std::vector<std::string> expected = {name31 + " " + Numeric("ip.udp:127.0.0.7", false),
                                             "(null) " + local};
  EXPECT_EQ(expected, t.Describe()) << "names of 31 characters only";

  Table missing;
  read_partition_file(&missing.sites, "/nonexistent/partitions.txt");
  EXPECT_EQ(std::vector<std::string>{"(null) " + local}, missing.Describe());
}

// ---- Who may update the local broker ---------------------------------------------------------

// A server call handle whose call came from the given peer.
struct FakeCall {
  uint8_t peer[104] = {};
  QTR1_ccb_t circuit{};
  qrp::CallRecord record{};
  qrp::Activity activity{};
  qrp::ServerHandle handle{};
  explicit FakeCall(const char* host) {
    uint32_t length = sizeof peer;
    status__t st = 0;
    std::string name = std::string("ip.udp:") + host;
    socket__from_name(0, name.c_str(), static_cast<uint32_t>(name.size()), 4000, peer, &length,
                      &st);
    EXPECT_EQ(0u, st);
    circuit.address = peer;
    circuit.address_length = length;
    record.circuit = &circuit;
    activity.state = qrp::kStateWorking;
    activity.call = &record;
    handle = qrp::ServerHandle{QRP_PACKET_HEADER, 2, QRPS_HANDLE_MAGIC, &activity};
  }
};

TEST(BrokerManagers, TheLocalBrokerTakesUpdatesOnlyFromItsOwnHost) {
  FakeCall remote("10.1.2.3");
  FakeCall loopback("127.0.0.1");
  EXPECT_FALSE(CallerIsLocal(&remote.handle));
  EXPECT_TRUE(CallerIsLocal(&loopback.handle));
  EXPECT_TRUE(CallerIsLocal(nullptr));  // a call inside the broker's process

  lb__entry_t entry{};
  lb__pid_t partition{};
  strcpy(partition.name, "east");
  using Update = void (*)(handle_t, lb__entry_t*, status__t*);
  using UpdateP = void (*)(handle_t, const lb__pid_t*, lb__entry_t*, status__t*);
  for (Update u : {kLocalManagers.insert, kLocalManagers.del}) {
    status__t st = 0;
    u(&remote.handle, &entry, &st);
    EXPECT_EQ(QRP1_STC_NOT_AUTHENTICATED, st);
  }
  for (UpdateP u : {kLocalManagers.insert_partition, kLocalManagers.delete_partition}) {
    status__t st = 0;
    u(&remote.handle, &partition, &entry, &st);
    EXPECT_EQ(QRP1_STC_NOT_AUTHENTICATED, st);
  }
}

TEST(BrokerManagers, TheGlobalBrokerTakesUpdatesOnlyFromAllowedHosts) {
  struct Case {
    const char* caller;
    const char* allowed;  // the setting's text; null: unset
    bool may;
  } cases[] = {
      {"127.0.0.1", nullptr, true},  // this host
      {"10.1.2.3", nullptr, false},  // on no broker list
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.9.9.9; 10.1.2.3", true},
      {"10.1.2.3", "ip.udp:10.1.2.3", true},
      {"10.1.2.4", "10.1.2.3,10.1.2.5", false},
      {"127.0.0.1", "10.1.2.3", false},  // the list is the whole of it
      {"10.1.2.3", "", false},
  };
  for (const Case& c : cases) {
    FakeCall call(c.caller);
    EXPECT_EQ(c.may, CallerMayUpdateGlobal(&call.handle, c.allowed))
        << c.caller << " / " << (c.allowed ? c.allowed : "(unset)");
  }
  EXPECT_TRUE(CallerMayUpdateGlobal(nullptr, "10.1.2.3"));  // a call inside the broker's process

  // The routines refuse a caller the setting (unset here) does not allow; lookups stay open.
  FakeCall remote("10.1.2.3");
  lb__entry_t entry{};
  lb__pid_t partition{};
  for (auto u : {kGlobalManagers.insert, kGlobalManagers.del}) {
    status__t st = 0;
    u(&remote.handle, &entry, &st);
    EXPECT_EQ(QRP1_STC_NOT_AUTHENTICATED, st);
  }
  for (auto u : {kGlobalManagers.insert_partition, kGlobalManagers.delete_partition}) {
    status__t st = 0;
    u(&remote.handle, &partition, &entry, &st);
    EXPECT_EQ(QRP1_STC_NOT_AUTHENTICATED, st);
  }
}

TEST(BrokerManagers, QueryAnswersTheDriverTextAndCodeWord) {
  for (const lb__mgr_query_t query : {kLocalManagers.query, kGlobalManagers.query}) {
    lb__pid_t partition{};
    strcpy(partition.name, "anything");
    uint32_t word = 7;
    lb__query_t record;
    memset(&record, 0x5A, sizeof record);
    status__t st = 1;
    query(nullptr, &partition, &word, &record, &st);
    EXPECT_EQ(0u, st);
    EXPECT_EQ(0u, word);
    EXPECT_EQ(LB_QUERY_CODE, record.code);
    EXPECT_STREQ(qrp::DefaultsBlock()->build->texts[17], record.driver);
    EXPECT_EQ(0, record.driver[127]);
  }
}

// ---- Order of lookup results -------------------------------------------------------------

lb__entry_t At(const char* host, uint32_t port) {
  lb__entry_t e{};
  e.saddr_len = sizeof e.saddr;
  status__t st = 0;
  std::string name = std::string("ip.udp:") + host;
  socket__from_name(0, name.c_str(), static_cast<uint32_t>(name.size()), port, e.saddr,
                    &e.saddr_len, &st);
  EXPECT_EQ(0u, st);
  e.flags = port;  // tells the entries apart
  return e;
}

TEST(BrokerSort, ByProtocolWeightThenTheAskedBrokersHost) {
  lb__entry_t unused_family = At("127.0.0.1", 1);
  unused_family.saddr[0] = 0x04;  // a family the runtime does not use here
  status__t st = 0;
  lb__entry_t broker = At("127.0.0.3", 9000);
  handle_t asked = rpc__bind(&uuid__nil, broker.saddr, broker.saddr_len, &st);
  ASSERT_EQ(0u, st);
  struct Case {
    const char* name;
    handle_t handle;
    std::vector<lb__entry_t> entries;
    std::vector<uint32_t> order;  // by flags
  } cases[] = {
      {"the asked broker's host first, equal ones keep their order",
       asked,
       {unused_family, At("127.0.0.2", 2), At("127.0.0.3", 3), At("127.0.0.2", 4)},
       {3, 2, 4, 1}},
      {"without a broker this host comes first",
       nullptr,
       {At("127.0.0.2", 2), unused_family, At("127.0.0.1", 5)},
       {5, 2, 1}},
  };
  for (Case& c : cases) {
    QRPL0_SortEntries(c.handle, static_cast<uint32_t>(c.entries.size()), c.entries.data());
    std::vector<uint32_t> order;
    for (const lb__entry_t& e : c.entries) order.push_back(e.flags);
    EXPECT_EQ(c.order, order) << c.name;
  }
  rpc__free_handle(asked, &st);
}

// ---- Program arguments -------------------------------------------------------------------

TEST(BrokerArguments, VersionArgumentEndsTheProcess) {
  char program[] = "-v";  // the program name is never examined
  char other[] = "x";
  char version[] = "-vanything";
  char* without[] = {program, other, nullptr};
  QRPL0_ProcessArgs(2, without, "1.0");  // returns
  char* with[] = {program, other, version, nullptr};
  EXPECT_EXIT(QRPL0_ProcessArgs(3, with, "1.0"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
