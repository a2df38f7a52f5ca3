// Both brokers served over loopback inside the test process, reached through
// the client stubs and the agents: queries, batched lookups with
// continuation, locating a local broker and binding to the global one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "broker_host.h"
#include "brokers.h"
#include "qfn/pfm1.h"
#include "qtest/free_port.h"

using lbtest::BrokerHost;

namespace {

const uuid__t kObject = {0x0B0B0B0B, 1, 0, 0x0D, {1, 2, 3, 4, 5, 6, 7}};
const uuid__t kInterface = {0x1F1F1F1F, 2, 0, 0x0D, {7, 6, 5, 4, 3, 2, 1}};

// A client handle freed at the end of its scope.
class Handle {
 public:
  explicit Handle(handle_t h) : h_(h) {}
  ~Handle() {
    status__t st = 0;
    if (h_) rpc__free_handle(h_, &st);
  }
  // Copying is ruled out because two owners would free the same handle twice.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  operator handle_t() const { return h_; }

 private:
  handle_t h_;
};

// Builds an entry on the loopback address with a nil type, so tests tell entries apart by object
// and port. The 16 passed below is the length of the address text.
lb__entry_t EntryOn(const uuid__t& object, uint32_t port, uint32_t flags = 0) {
  lb__entry_t e{};
  e.object = object;
  e.interface = kInterface;
  e.flags = flags;
  // The capacity on the way in; the conversion replaces it with the real length.
  e.saddr_len = sizeof e.saddr;
  status__t st = 0;
  socket__from_name(0, "ip.udp:127.0.0.1", 16, port, e.saddr, &e.saddr_len, &st);
  EXPECT_EQ(0u, st);
  return e;
}

// Inserts count entries of the object over RPC; false at the first failure.
bool InsertOverRpc(handle_t h, const uuid__t& object, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    // With a count of 20 the ports run from 7000 to 7019 and the types from 1 to 20.
    lb__entry_t e = EntryOn(object, 7000 + i);
    e.type.time_low = static_cast<uint16_t>(i + 1);  // distinct records on one host
    // Starts as an error, so a call that never stores its status is not taken for a success.
    status__t st = 1;
    if (PFM1_Run([&] { QRPIL5__insert(h, &e, &st); }) != 0 || st != 0) return false;
  }
  return true;
}

// Lookup batches as the local broker's interface answered them.
std::vector<uint32_t> g_batches;
// Stands in for the lookup stub: it forwards to the real one and then notes how many entries that
// batch brought.
void CountingLookup(handle_t h, const uuid__t* o, const uuid__t* t, const uuid__t* i, const char* a,
                    uint32_t* lh, uint32_t max, uint32_t* n, lb__entry_t* r, status__t* st) {
  QRPIL5__lookup(h, o, t, i, a, lh, max, n, r, st);
  g_batches.push_back(*n);
}

TEST(BrokerCalls, CreatedBrokersShareOneListeningAddress) {
  BrokerHost host;
  ASSERT_EQ(0u, host.status());
  // Two brokers but one address, since both are served on the same socket address.
  EXPECT_EQ(1u, host.count());
  status__t st = 0;
  EXPECT_EQ(host.port(), socket__inq_port(host.address(), host.length(), &st));

  // Again: no second database, the address still listed once; no room lists none.
  uint32_t count = 4, lengths[4];
  uint8_t addresses[4][104];
  ASSERT_EQ(
      0u, QRPL1_CreateBrokers(QRPL_LOCAL_BROKER | QRPL_GLOBAL_BROKER, &count, lengths, addresses));
  EXPECT_EQ(1u, count);
  count = 0;
  ASSERT_EQ(0u, QRPL1_CreateBrokers(QRPL_LOCAL_BROKER, &count, lengths, addresses));
  EXPECT_EQ(0u, count);
}

TEST(BrokerCalls, BothBrokersAnswerTheQueryWhateverThePartition) {
  BrokerHost host;
  ASSERT_EQ(0u, host.status());
  Handle h(host.Bind());
  for (const char* name : {"", "any", "other"}) {
    lb__pid_t partition{};
    strcpy(partition.name, name);
    // Starts at 9 so that the 0 expected afterwards must have come from the reply.
    uint32_t word = 9;
    lb__query_t record{};
    status__t st = 1;
    ASSERT_EQ(0u, PFM1_Run([&] { QRPIL5__query(h, &partition, &word, &record, &st); }));
    EXPECT_EQ(0u, st);
    EXPECT_EQ(0u, word);
    EXPECT_EQ(LB_QUERY_CODE, record.code);
    EXPECT_STREQ(qrp::DefaultsBlock()->build->texts[17], record.driver);
    word = 9;
    record = lb__query_t{};
    ASSERT_EQ(0u, PFM1_Run([&] { QRPIG5__query(h, &partition, &word, &record, &st); }));
    EXPECT_EQ(0u, word);
    EXPECT_EQ(LB_QUERY_CODE, record.code);
  }
}

TEST(BrokerCalls, LocalLookupGathersInBatchesOfSixAndReturnsTheBest) {
  BrokerHost host;
  ASSERT_EQ(0u, host.status());
  Handle h(host.Bind());
  ASSERT_TRUE(InsertOverRpc(h, kObject, 20));

  // A copy of the stub table with one slot changed, so the shared table keeps its real lookup.
  static QRPIL5__client_epv_t counting = *QRPIL5__inq_client_epv();
  counting.lookup = CountingLookup;
  qrp::lb::QRPL_pab_t* agent = qrp::lb::LocalAgentBlock();
  // The agent block is shared by the whole process, so the real table is put back right after the
  // call, ahead of the checks.
  agent->stubs = &counting;
  uint32_t handle = 0, count = 0;
  lb__entry_t results[5];
  status__t st =
      QRPL0_ClientLookup(h, &kObject, nullptr, nullptr, nullptr, &handle, 5, &count, results);
  agent->stubs = QRPIL5__inq_client_epv();
  EXPECT_EQ(0u, st);
  // All 20 matches are fetched, 6 + 6 + 6 + 2, although the caller has room for only 5; the best
  // can be chosen only once all are known.
  EXPECT_EQ((std::vector<uint32_t>{6, 6, 6, 2}), g_batches);
  EXPECT_EQ(5u, count);
  EXPECT_EQ(20u, handle);  // more were gathered than fitted
}

TEST(BrokerCalls, LookupsWithoutMatchesAndRestartedAtALocation) {
  BrokerHost host;
  ASSERT_EQ(0u, host.status());
  lb__entry_t results[4];
  // The 9 shows that a lookup without matches really stores a count of 0.
  uint32_t handle = 0, count = 9;
  status__t st = 0;
  lb__lookup_range(&kObject, nullptr, nullptr, nullptr, host.address(), host.length(), &handle, 4,
                   &count, results, &st);
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, st);
  EXPECT_EQ(0u, count);

  // The restart value reaches a given location unchanged; the broker ends it.
  handle = LB_HANDLE_RESTART;
  count = 9;
  lb__lookup_range(&kObject, nullptr, nullptr, nullptr, host.address(), host.length(), &handle, 4,
                   &count, results, &st);
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, st);
  EXPECT_EQ(0u, count);
  EXPECT_EQ(0u, handle);
  // Null status, count and handle pointers are allowed.
  lb__lookup_range(&kObject, nullptr, nullptr, nullptr, host.address(), host.length(), nullptr, 4,
                   nullptr, results, nullptr);
}

TEST(BrokerCalls, LocatingWithNothingToLookForTakesTheFirstBrokerThatAnswers) {
  BrokerHost host;
  ASSERT_EQ(0u, host.status());
  qrp::lb::QRPL_server_t* site = nullptr;
  // With no object, type or interface given, any broker that responds will do.
  ASSERT_EQ(0u, QRPL0_LocateLLB(&site, nullptr, nullptr, nullptr, 1));
  ASSERT_NE(nullptr, site);
  // The port identifies the site as this test's own host.
  EXPECT_EQ(host.port(), site->port);
  // Looking for something the broker does not hold finds no broker.
  site = nullptr;
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, QRPL0_LocateLLB(&site, &kObject, nullptr, nullptr, 1));
  EXPECT_EQ(nullptr, site);
}

TEST(BrokerCalls, TheGlobalBrokerIsFoundThroughTheLocalOne) {
  BrokerHost host;
  ASSERT_EQ(0u, host.status());
  status__t st = 1;
  // Needs a block that is not bound yet. QRPG_CheckBinding leaves the status alone when a binding
  // exists, and the initial 1 would then remain.
  ASSERT_TRUE(QRPG_CheckBinding(&st));
  EXPECT_EQ(0u, st);
  uint8_t address[104];
  uint32_t length = sizeof address;
  QRPG0_AgentInqBinding(address, &length, &st);
  ASSERT_EQ(0u, st);
  // The local and global brokers share one listening address, so the binding found must carry the
  // host's port.
  EXPECT_EQ(host.port(), socket__inq_port(address, length, &st));

  // The global agent over RPC: insert, lookup, delete.
  lb__entry_t e = EntryOn(kObject, 7100);
  QRPG0_AgentInsert(nullptr, &e, &st);
  ASSERT_EQ(0u, st);
  uint32_t handle = 0, count = 0;
  lb__entry_t found[2];
  QRPG0_AgentLookup(&kObject, nullptr, nullptr, nullptr, &handle, 2, &count, found, &st);
  ASSERT_EQ(0u, st);
  ASSERT_EQ(1u, count);
  // The port ties the result to the entry inserted above.
  EXPECT_EQ(7100u, socket__inq_port(found[0].saddr, found[0].saddr_len, &st));
  QRPG0_AgentDelete(nullptr, &e, &st);
  EXPECT_EQ(0u, st);
  // The second delete finds nothing, which shows that the first one really removed the entry.
  QRPG0_AgentDelete(nullptr, &e, &st);
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, st);
}

TEST(BrokerCalls, RegistrationInTheBrokersOwnProcessGoesToBothBrokers) {
  BrokerHost host;
  ASSERT_EQ(0u, host.status());
  lb__entry_t e = EntryOn(kObject, 7200);
  // Flags 0 puts the entry in both brokers; the local-only flag must keep it out of the global
  // one, while the local count is 1 in both cases.
  struct Case {
    uint32_t flags;
    uint32_t in_global;
  } cases[] = {{0, 1}, {LB_FLAG_LOCAL_ONLY, 0}};
  for (const Case& c : cases) {
    lb__entry_t registered{};
    status__t st = 1;
    lb__register(&kObject, nullptr, &kInterface, c.flags, "  spaced  ", e.saddr, e.saddr_len,
                 &registered, &st);
    ASSERT_EQ(0u, st);
    // The restart value at a broker of this process starts at the beginning.
    uint32_t handle = LB_HANDLE_RESTART, count = 0;
    lb__entry_t found[4];
    // Asks the global broker, so the count follows in_global. The status is not checked here
    // because the local-only case has no match.
    lb__lookup_object(&kObject, &handle, 4, &count, found, &st);
    EXPECT_EQ(c.in_global, count) << "flags " << c.flags;
    EXPECT_EQ(0u, handle);
    // Reuses the handle that the previous lookup left at 0, so this one starts at the beginning
    // too.
    lb__lookup_object_local(&kObject, host.address(), host.length(), &handle, 4, &count, found,
                            &st);
    ASSERT_EQ(1u, count) << "flags " << c.flags;
    // Registration removes the blanks on both sides of the annotation.
    EXPECT_STREQ("spaced", found[0].annotation);
    // Without a location: the local broker this process located.
    handle = 0;
    count = 0;
    lb__lookup_object_local(&kObject, nullptr, 0, &handle, 4, &count, found, &st);
    EXPECT_EQ(1u, count) << "flags " << c.flags;
    // Takes the entry that registration returned. The lookup after it confirms the removal, so the
    // next case starts without leftovers.
    lb__unregister(&registered, &st);
    EXPECT_EQ(0u, st);
    lb__lookup_object_local(&kObject, host.address(), host.length(), &handle, 4, &count, found,
                            &st);
    EXPECT_EQ(QRP1_STC_NOT_REGISTERED, st);
  }
}

// Entries of the local broker's database in one partition (null: none).
uint32_t LocalEntries(const uuid__t& object, const char* partition) {
  lb__pid_t pid{};
  if (partition) strcpy(pid.name, partition);
  uint32_t handle = 0, count = 0;
  lb__entry_t found[8];
  status__t st = 0;
  QRPD0_Lookup(nullptr, qrp::lb::Sites()->local_db, &object, nullptr, nullptr, nullptr, &handle, 8,
               1, &count, found, &pid, &st);
  return count;
}

TEST(BrokerCalls, PrimaryAddressRegistersOncePerPartitionAddress) {
  const char* root = getenv("QUENDAL_TEST_ROOT");
  std::string dir = root ? root : "/tmp";
  ASSERT_EQ(0, system(("mkdir -p '" + dir + "'").c_str()));
  // The process id in the name keeps test processes running side by side from overwriting each
  // other's file.
  std::string path = dir + "/partitions-" + std::to_string(getpid()) + ".txt";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  // Partition "east" has two addresses, which is where the 2 expected further down comes from.
  fputs("east ip.udp:127.0.0.5 ip.udp:127.0.0.6\n", f);
  fclose(f);
  // Set before the host is constructed, so the broker starts with the partition file already
  // named.
  setenv("QRP_PARTITIONFILE", path.c_str(), 1);
  BrokerHost host(QRPL_LOCAL_BROKER);
  ASSERT_EQ(0u, host.status());

  const uuid__t primary_object = {0x0C0C0C0C, 1, 0, 0x0D, {1}};
  const uuid__t other_object = {0x0D0D0D0D, 1, 0, 0x0D, {2}};
  lb__entry_t primary = EntryOn(primary_object, 7300);
  lb__entry_t other = EntryOn(other_object, 7301);
  // EntryOn left the real length here, so the full capacity has to be restored before the second
  // conversion.
  other.saddr_len = sizeof other.saddr;
  status__t st = 0;
  socket__from_name(0, "ip.udp:127.0.0.2", 16, 7301, other.saddr, &other.saddr_len, &st);
  ASSERT_EQ(0u, st);

  lb__entry_t registered[2];
  lb__register(&primary_object, nullptr, nullptr, LB_FLAG_LOCAL_ONLY, "", primary.saddr,
               primary.saddr_len, &registered[0], &st);
  ASSERT_EQ(0u, st);
  lb__register(&other_object, nullptr, nullptr, LB_FLAG_LOCAL_ONLY, "", other.saddr,
               other.saddr_len, &registered[1], &st);
  ASSERT_EQ(0u, st);
  EXPECT_EQ(2u, LocalEntries(primary_object, "east"));
  EXPECT_EQ(1u, LocalEntries(primary_object, nullptr));
  EXPECT_EQ(0u, LocalEntries(other_object, "east"));
  EXPECT_EQ(1u, LocalEntries(other_object, nullptr));

  for (const lb__entry_t& e : registered) {
    // One unregister call per entry must also clear the partition copies, as the zero counts below
    // show.
    lb__unregister(&e, &st);
    EXPECT_EQ(0u, st);
  }
  EXPECT_EQ(0u, LocalEntries(primary_object, "east"));
  EXPECT_EQ(0u, LocalEntries(primary_object, nullptr));
  EXPECT_EQ(0u, LocalEntries(other_object, nullptr));
  unlink(path.c_str());
}

TEST(BrokerCalls, AnnotationsKeepAtMost63Characters) {
  BrokerHost host(QRPL_LOCAL_BROKER);
  ASSERT_EQ(0u, host.status());
  const std::string text63(63, 'a');
  // The last character differs from the rest, so the check can tell that exactly this one was cut
  // off.
  const std::string text64 = std::string(63, 'b') + "c";
  struct Case {
    const std::string* text;
    std::string stored;
  } cases[] = {{&text63, text63}, {&text64, std::string(63, 'b')}};
  for (const Case& c : cases) {
    lb__entry_t e = EntryOn(kObject, 7400);
    status__t st = 0;
    lb__entry_t registered;
    lb__register(&kObject, nullptr, nullptr, LB_FLAG_LOCAL_ONLY, c.text->c_str(), e.saddr,
                 e.saddr_len, &registered, &st);
    ASSERT_EQ(0u, st);
    uint32_t handle = 0, count = 0;
    lb__entry_t found[2];
    lb__lookup_object_local(&kObject, host.address(), host.length(), &handle, 2, &count, found,
                            &st);
    ASSERT_EQ(1u, count);
    EXPECT_EQ(c.stored, found[0].annotation);
    // Without this the second case could find the first one's entry as well and miss the expected
    // count of 1.
    lb__unregister(&registered, &st);
  }

  // A 64-character search text is refused before anything is looked up.
  lb__entry_t untouched[1];
  // A fill pattern shows whether the refused call wrote to the results: the address length must
  // still read 0x77777777, and the count must still be 4.
  memset(untouched, 0x77, sizeof untouched);
  uint32_t handle = 3, count = 4;
  status__t st = 0;
  lb__lookup_annotation(text64.c_str(), &handle, 1, &count, untouched, &st);
  EXPECT_EQ(QRP1_STC_BAD_ENTRY, st);
  EXPECT_EQ(4u, count);
  EXPECT_EQ(0x77777777u, untouched[0].saddr_len);
}

TEST(BrokerCalls, AddressesOfFamiliesNotInUseAreSilentlyNotRegistered) {
  BrokerHost host;
  ASSERT_EQ(0u, host.status());
  lb__entry_t e = EntryOn(kObject, 7500);
  // Neither value is a family in use. The low seven bits of 0x82 are 0x02, the form under which
  // DefineSite would file it, but registration does not accept it on that ground.
  for (uint8_t family : {0x04, 0x82}) {
    lb__entry_t address = e;
    address.saddr[0] = family;
    lb__entry_t registered{};
    status__t st = 1;
    lb__register(&kObject, nullptr, nullptr, 0, "", address.saddr, address.saddr_len, &registered,
                 &st);
    // Success is reported although nothing is stored; the two lookups at the end show that neither
    // broker has the entry. The cast prints the family as a number, not as a character.
    EXPECT_EQ(0u, st) << int(family);
  }
  uint32_t handle = 0, count = 0;
  lb__entry_t found[2];
  status__t st = 0;
  lb__lookup_object_local(&kObject, host.address(), host.length(), &handle, 2, &count, found, &st);
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, st);
  lb__lookup_object(&kObject, &handle, 2, &count, found, &st);
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, st);
}

TEST(BrokerCalls, TheFirstGlobalBrokerThatAnswersTheProbeIsBound) {
  BrokerHost host;
  ASSERT_EQ(0u, host.status());
  // QRPG_Bind applies the short timeout to each candidate, so waiting for the silent one does not
  // take the full time.
  lb__use_short_timeouts(1);
  // The local broker lists a silent global broker ahead of the real one.
  uuid__t object{};
  QRPG0_ExtractUUID(&object, nullptr);
  QRPD_db_t* db = qrp::lb::Sites()->local_db;
  lb__pid_t none{};
  uint32_t handle = 0, count = 0;
  lb__entry_t real[2];
  status__t st = 0;
  QRPD0_Lookup(nullptr, db, &object, nullptr, &QRPIG5__if_spec.id, nullptr, &handle, 2, 1, &count,
               real, &none, &st);
  // The running global broker has registered itself with the local one, so exactly one entry is
  // expected to start from.
  ASSERT_EQ(1u, count);
  lb__entry_t silent = real[0];
  strcpy(silent.annotation, "silent");  // not the same registration as the real one
  status__t ignored = 0;
  // Held by a socket that never answers (a port left unbound could become the caller's own).
  const qtest::SilentUdpPort silent_socket;
  ASSERT_NE(silent_socket.port(), 0);
  uint16_t silent_port = silent_socket.port();
  socket__set_port(silent.saddr, &silent.saddr_len, silent_port, &ignored);
  // The database calls take a non-const entry, so they get a copy and real[0] stays intact for
  // inserting it again.
  lb__entry_t copy = real[0];
  // Removing the real entry and inserting it again after the silent one puts the silent one first
  // in the list.
  QRPD0_Delete(nullptr, db, &copy, &none, &st);
  ASSERT_EQ(0u, st);
  copy = silent;
  QRPD0_Insert(nullptr, db, &copy, &none, &st);
  ASSERT_EQ(0u, st);
  copy = real[0];
  QRPD0_Insert(nullptr, db, &copy, &none, &st);
  ASSERT_EQ(0u, st);

  // The probe of the silent port must end as unavailable and the loop must move on to the second
  // entry; stopping at the first would make this call fail.
  EXPECT_EQ(0u, QRPG_Bind(host.address(), host.length()));
  uint8_t address[104];
  uint32_t length = sizeof address;
  QRPG0_AgentInqBinding(address, &length, &st);
  ASSERT_EQ(0u, st);
  // The host's port, not the silent one, shows which candidate was bound.
  EXPECT_EQ(host.port(), socket__inq_port(address, length, &st));
}

}  // namespace
