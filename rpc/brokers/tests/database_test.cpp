// The broker database on its own: inserts replacing the same host's record,
// deletes by host and port, lookups with continuation, rotation and
// partitions.
#include "database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const uuid__t kObjectA = {0x0A000001, 1, 0, 0x0D, {1, 1, 1, 1, 1, 1, 1}};
const uuid__t kObjectB = {0x0B000002, 2, 0, 0x0D, {2, 2, 2, 2, 2, 2, 2}};
const uuid__t kType = {0x7E000003, 3, 0, 0x0D, {3, 3, 3, 3, 3, 3, 3}};
const uuid__t kInterface = {0x1F000004, 4, 0, 0x0D, {4, 4, 4, 4, 4, 4, 4}};

class BrokerDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    status__t st = 1;
    QRPD0_Init(&db_, &st);
    ASSERT_EQ(0u, st);
  }
  // A broker's database lives as long as its process; a test's goes here.
  void TearDown() override {
    if (db_ == nullptr) return;
    for (uint32_t i = 0; i < db_->all.count; ++i) delete db_->all.records[i];
    free(db_->all.records);
    for (auto& kind : db_->buckets)
      for (qrp::lbdb::List& list : kind) free(list.records);
    delete db_;
  }

  static lb__entry_t Entry(const uuid__t& object, const char* host, uint32_t port,
                           const char* annotation = "", uint32_t flags = 0) {
    lb__entry_t e{};
    e.object = object;
    e.type = kType;
    e.interface = kInterface;
    e.flags = flags;
    strncpy(e.annotation, annotation, sizeof e.annotation);
    std::string name = std::string("ip.udp:") + host;
    e.saddr_len = sizeof e.saddr;
    status__t st = 0;
    socket__from_name(0, name.c_str(), static_cast<uint32_t>(name.size()), port, e.saddr,
                      &e.saddr_len, &st);
    EXPECT_EQ(0u, st) << name;
    return e;
  }

  status__t Insert(lb__entry_t e, const char* partition = nullptr) {
    lb__pid_t pid{};
    if (partition) strncpy(pid.name, partition, 31);
    status__t st = 1;
    QRPD0_Insert(nullptr, db_, &e, &pid, &st);
    return st;
  }

  status__t Delete(lb__entry_t e, const char* partition = nullptr) {
    lb__pid_t pid{};
    if (partition) strncpy(pid.name, partition, 31);
    status__t st = 1;
    QRPD0_Delete(nullptr, db_, &e, &pid, &st);
    return st;
  }

  struct Result {
    status__t status;
    uint32_t handle;
    std::vector<lb__entry_t> entries;
  };
  Result Lookup(const uuid__t* object, const uuid__t* type, uint32_t handle, uint32_t maximum,
                const char* annotation = nullptr, const char* partition = nullptr) {
    char field[64] = {};
    if (annotation) strncpy(field, annotation, sizeof field);
    lb__pid_t pid{};
    if (partition) strncpy(pid.name, partition, 31);
    Result r{1, handle, std::vector<lb__entry_t>(maximum ? maximum : 1)};
    uint32_t count = 0;
    QRPD0_Lookup(nullptr, db_, object, type, nullptr, annotation ? field : nullptr, &r.handle,
                 maximum, 1, &count, r.entries.data(), &pid, &r.status);
    r.entries.resize(count);
    return r;
  }

  static uint32_t Port(const lb__entry_t& e) {
    status__t st = 0;
    return socket__inq_port(e.saddr, e.saddr_len, &st);
  }

  QRPD_db_t* db_ = nullptr;
};

TEST_F(BrokerDatabase, SameServerHostReplacesItsRecordAndDeleteNeedsItsPort) {
  ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.1", 5001)));
  ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.1", 5002)));  // a restart on a new port
  ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.2", 5001)));  // another host
  EXPECT_EQ(2u, db_->count);

  Result r = Lookup(&kObjectA, nullptr, 0, 10);
  ASSERT_EQ(0u, r.status);
  ASSERT_EQ(2u, r.entries.size());
  EXPECT_EQ(5002u, Port(r.entries[0]));

  struct Case {
    const char* host;
    uint32_t port;
    status__t expected;
  } deletes[] = {
      {"127.0.0.1", 5001, QRP1_STC_NOT_REGISTERED},  // the replaced port
      {"127.0.0.1", 5002, 0},
      {"127.0.0.1", 5002, QRP1_STC_NOT_REGISTERED},  // already gone
      {"127.0.0.2", 5001, 0},
  };
  for (const Case& c : deletes)
    EXPECT_EQ(c.expected, Delete(Entry(kObjectA, c.host, c.port))) << c.host << ":" << c.port;
  EXPECT_EQ(0u, db_->count);
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, Lookup(&kObjectA, nullptr, 0, 10).status);
}

TEST_F(BrokerDatabase, DeleteMatchesTheWholeKeySet) {
  ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.1", 5001, "disk")));
  // Same host and port, but a different annotation or object: not the record.
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, Delete(Entry(kObjectA, "127.0.0.1", 5001, "tape")));
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, Delete(Entry(kObjectB, "127.0.0.1", 5001, "disk")));
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, Delete(Entry(kObjectA, "127.0.0.1", 5001, "disk"), "east"));
  EXPECT_EQ(0u, Delete(Entry(kObjectA, "127.0.0.1", 5001, "disk")));
}

TEST_F(BrokerDatabase, AddressLengthsOutsideThreeTo104AreBadEntries) {
  struct Case {
    uint32_t length;
    status__t expected;
  } cases[] = {{0, QRP1_STC_BAD_ENTRY},   {2, QRP1_STC_BAD_ENTRY},         {3, 0}, {104, 0},
               {105, QRP1_STC_BAD_ENTRY}, {0xFFFFFFFF, QRP1_STC_BAD_ENTRY}};
  for (const Case& c : cases) {
    lb__entry_t e = Entry(kObjectA, "127.0.0.1", 5001);
    e.object.time_low = static_cast<uint16_t>(c.length);  // one record per accepted case
    e.saddr_len = c.length;
    EXPECT_EQ(c.expected, Insert(e)) << c.length;
    if (c.expected != 0) {
      EXPECT_EQ(c.expected, Delete(e)) << c.length;
    }
  }
  EXPECT_EQ(2u, db_->count);
}

TEST_F(BrokerDatabase, AnnotationsAreStoredAndMatchedWithoutSurroundingBlanks) {
  ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.1", 5001, "  \tdisk server \n")));
  Result r = Lookup(nullptr, nullptr, 0, 4, "disk server");
  ASSERT_EQ(1u, r.entries.size());
  EXPECT_STREQ("disk server", r.entries[0].annotation);
  EXPECT_EQ(1u, Lookup(nullptr, nullptr, 0, 4, " disk server ").entries.size());
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, Lookup(nullptr, nullptr, 0, 4, "disk").status);
}

TEST_F(BrokerDatabase, LookupByOneKeyReturnsRecordsThatCarryMore) {
  ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.1", 5001)));
  ASSERT_EQ(0u, Insert(Entry(kObjectB, "127.0.0.1", 5001)));
  Result r = Lookup(nullptr, &kType, 0, 4);
  ASSERT_EQ(0u, r.status);
  ASSERT_EQ(2u, r.entries.size());
  EXPECT_TRUE(uuid__equal(&r.entries[0].interface, &kInterface));
  EXPECT_EQ(0u, r.handle);
  // Object and type must both match.
  uuid__t other_type = kType;
  other_type.time_low = 99;
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, Lookup(&kObjectA, &other_type, 0, 4).status);
  EXPECT_EQ(1u, Lookup(&kObjectA, &kType, 0, 4).entries.size());
}

TEST_F(BrokerDatabase, ContinuationWalksTheMatchesInSteps) {
  for (uint32_t i = 0; i < 5; ++i) {
    std::string host = "127.0.0." + std::to_string(i + 1);
    ASSERT_EQ(0u, Insert(Entry(kObjectA, host.c_str(), 5000)));
  }
  struct Step {
    uint32_t handle_in;
    size_t count;
    uint32_t handle_out;
  } steps[] = {{0, 2, 2}, {2, 2, 4}, {4, 1, 0}};
  std::vector<std::string> seen;
  for (const Step& s : steps) {
    Result r = Lookup(&kObjectA, nullptr, s.handle_in, 2);
    ASSERT_EQ(0u, r.status);
    EXPECT_EQ(s.count, r.entries.size()) << "from " << s.handle_in;
    EXPECT_EQ(s.handle_out, r.handle) << "from " << s.handle_in;
    for (const lb__entry_t& e : r.entries)
      seen.emplace_back(reinterpret_cast<const char*>(e.saddr), e.saddr_len);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen.end(), std::unique(seen.begin(), seen.end()));  // every match once

  // Beyond the end, and no room at all.
  Result past = Lookup(&kObjectA, nullptr, 5, 2);
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, past.status);
  EXPECT_EQ(0u, past.handle);
  Result none = Lookup(&kObjectA, nullptr, 0, 0);
  EXPECT_EQ(QRP1_STC_CANT_ACCESS, none.status);
  EXPECT_EQ(0u, none.handle);
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, Lookup(&kObjectA, nullptr, LB_HANDLE_RESTART, 2).status);
}

TEST_F(BrokerDatabase, RotatingRecordsTakeTurnsInFirstPlace) {
  ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.1", 5001, "", LB_FLAG_ROTATE)));
  ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.2", 5001, "", LB_FLAG_ROTATE)));
  std::vector<std::string> firsts;
  for (int i = 0; i < 4; ++i) {
    Result r = Lookup(&kObjectA, nullptr, 0, 4);
    ASSERT_EQ(2u, r.entries.size());
    EXPECT_EQ(0u, r.handle) << "the search ran out of matches";
    firsts.emplace_back(reinterpret_cast<const char*>(r.entries[0].saddr), r.entries[0].saddr_len);
  }
  EXPECT_NE(firsts[0], firsts[1]);
  EXPECT_EQ(firsts[0], firsts[2]);
  EXPECT_EQ(firsts[1], firsts[3]);

  // Stopping at the maximum lowers the handle by one, onto the record not yet
  // returned (the list start moved); continuing may repeat one, never skips one.
  ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.3", 5001, "", LB_FLAG_ROTATE)));
  Result two = Lookup(&kObjectA, nullptr, 0, 2);
  ASSERT_EQ(2u, two.entries.size());
  EXPECT_EQ(1u, two.handle);
  Result rest = Lookup(&kObjectA, nullptr, two.handle, 2);
  std::vector<std::string> all;
  for (const Result* r : {&two, &rest})
    for (const lb__entry_t& e : r->entries)
      all.emplace_back(reinterpret_cast<const char*>(e.saddr), e.saddr_len);
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  EXPECT_EQ(3u, all.size());
}

TEST_F(BrokerDatabase, RotatedListEmptiedAndRefilledStillEnds) {
  ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.1", 5001, "", LB_FLAG_ROTATE)));
  ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.2", 5001, "", LB_FLAG_ROTATE)));
  ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.3", 5001, "", LB_FLAG_ROTATE)));
  Lookup(&kObjectA, nullptr, 0, 3);
  Lookup(&kObjectA, nullptr, 0, 3);  // the cursor now sits on the third record
  for (const char* host : {"127.0.0.3", "127.0.0.1", "127.0.0.2"})
    ASSERT_EQ(0u, Delete(Entry(kObjectA, host, 5001, "", LB_FLAG_ROTATE))) << host;
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, Lookup(&kObjectA, nullptr, 0, 3).status);
  ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.4", 5001, "", LB_FLAG_ROTATE)));
  for (int i = 0; i < 3; ++i) {
    Result r = Lookup(&kObjectA, nullptr, 0, 3);
    ASSERT_EQ(1u, r.entries.size());
    EXPECT_EQ(0u, r.handle);
  }
}

TEST_F(BrokerDatabase, PartitionsKeepRecordsApartAndCompareWithoutCase) {
  ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.1", 5001), "East"));
  ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.1", 5002)));
  Result in = Lookup(&kObjectA, nullptr, 0, 4, nullptr, "EAST");
  ASSERT_EQ(1u, in.entries.size());
  EXPECT_EQ(5001u, Port(in.entries[0]));
  Result out = Lookup(&kObjectA, nullptr, 0, 4);
  ASSERT_EQ(1u, out.entries.size());
  EXPECT_EQ(5002u, Port(out.entries[0]));
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, Lookup(&kObjectA, nullptr, 0, 4, nullptr, "west").status);
  EXPECT_EQ(0u, Delete(Entry(kObjectA, "127.0.0.1", 5001), "east"));
  EXPECT_EQ(1u, db_->count);
}

TEST_F(BrokerDatabase, ManyRecordsInOneBucketGrowAndShrinkConsistently) {
  // 100 records share the object bucket and the type bucket; removing them in
  // an order other than insertion moves pointers around in every list.
  for (uint32_t i = 0; i < 100; ++i)
    ASSERT_EQ(0u, Insert(Entry(kObjectA, "127.0.0.1", 6000 + i, std::to_string(i).c_str())));
  EXPECT_EQ(100u, db_->count);
  for (uint32_t i = 0; i < 100; i += 2)
    ASSERT_EQ(0u, Delete(Entry(kObjectA, "127.0.0.1", 6000 + i, std::to_string(i).c_str())));
  uint32_t handle = 0;
  size_t total = 0;
  do {
    Result r = Lookup(&kObjectA, nullptr, handle, 7);
    ASSERT_EQ(0u, r.status);
    for (const lb__entry_t& e : r.entries) EXPECT_EQ(1u, Port(e) % 2);
    total += r.entries.size();
    handle = r.handle;
  } while (handle != 0);
  EXPECT_EQ(50u, total);
}

TEST_F(BrokerDatabase, ObjectsOfOneBucketAreFoundByTheirWholeUuid) {
  // Objects (i, j) all hash to one bucket: bytes i, i of the first word and j, j of the
  // host cancel out. Some share their first word and differ only further on. The
  // bucket grows past its first slots, and deletes move records about in it.
  auto object = [](uint32_t i, uint32_t j) {
    return uuid__t{
        i * 0x0101u, 1, 0, 0x0D, {static_cast<uint8_t>(j), static_cast<uint8_t>(j), 1, 1, 1, 1, 1}};
  };
  auto port = [](uint32_t i, uint32_t j) { return 7000 + i * 10 + j; };
  for (uint32_t i = 0; i < 10; ++i)
    for (uint32_t j = 0; j < 10; ++j)
      ASSERT_EQ(0u, Insert(Entry(object(i, j), "127.0.0.1", port(i, j))));
  ASSERT_EQ(qrp::lbdb::QRPD_HashUUID(object(0, 0)), qrp::lbdb::QRPD_HashUUID(object(9, 7)));
  for (uint32_t i = 0; i < 10; ++i)
    for (uint32_t j = 0; j < 10; ++j)
      if ((i + j) % 3 == 0) ASSERT_EQ(0u, Delete(Entry(object(i, j), "127.0.0.1", port(i, j))));
  for (uint32_t i = 0; i < 10; ++i) {
    for (uint32_t j = 0; j < 10; ++j) {
      uuid__t wanted = object(i, j);
      Result r = Lookup(&wanted, nullptr, 0, 5);
      if ((i + j) % 3 == 0) {
        EXPECT_EQ(QRP1_STC_NOT_REGISTERED, r.status) << i << "," << j;
        continue;
      }
      ASSERT_EQ(0u, r.status) << i << "," << j;
      ASSERT_EQ(1u, r.entries.size()) << i << "," << j;
      EXPECT_EQ(port(i, j), Port(r.entries[0]));
      EXPECT_TRUE(uuid__equal(&wanted, &r.entries[0].object));
    }
  }
  Result by_type = Lookup(nullptr, &kType, 0, 100);
  EXPECT_EQ(0u, by_type.status);
  EXPECT_EQ(66u, by_type.entries.size());
}

}  // namespace
