// The persisted-situation manager: what it stores, replacement of inactive records,
// restarts from the server's request list, disabling and the cleanup.
#include "persist_test.h"
#include "qgn/predicate.h"
#include "qgn/remote_manager.h"

namespace persisttest {
namespace {

// One manager takes the rows in order, so a refused row must leave the count as the row before
// left it. A refusal is not an error: storeSituation returns 0 for each row, and only
// NumSituations tells the two outcomes apart.
TEST_F(PersistTest, OnlyStartedSituationsWithInstructionsAreStored) {
  struct Case {
    const char* what;
    const char* name;
    const char* table;
    int type;
    // True makes Store pass a null instruction pointer. An empty text is something else: the last
    // three rows have "" and are stored.
    bool noInstructions;
    // A running total, not a count per row, so moving or adding a row changes the numbers after
    // it.
    int stored;  // records afterwards
  } cases[] = {
      {"heartbeat table", "Beat", "RNODESTS", IntfInterval, false, 0},
      {"agent command", "Cmd", "QGNCOMMAND", IntfInterval, false, 0},
      {"demand request", "Report", "FAKETAB", IntfDemand, false, 0},
      {"no situation name", "", "FAKETAB", IntfInterval, false, 0},
      {"no instructions", "Bare", "FAKETAB", IntfInterval, true, 0},
      {"interval situation", "Every", "FAKETAB", IntfInterval, false, 1},
      {"event situation", "Event", "FAKETAB", IntfEvent, false, 2},
      {"exception situation", "Sampled", "FAKETAB", IntfException, false, 3},
  };
  PersistSituation* manager = Manager();
  uint32_t proxy = 1;
  for (const Case& c : cases) {
    Started s = Situation(c.name, "", proxy++, c.table, c.type);
    EXPECT_EQ(0, Store(manager, s, nullptr, c.noInstructions)) << c.what;
    EXPECT_EQ(c.stored, manager->NumSituations()) << c.what;
  }
  // Every stored record is in the file, active as far as the cache goes.
  PersistSituation again;
  // The second manager reads the file in its constructor. Index 2 is the last situation stored, so
  // the file keeps the order of the stores.
  ASSERT_EQ(3, again.NumSituations());
  EXPECT_STREQ("Sampled", again.Records()[2].itemName);
}

// Covers both forms of the data after the instructions. With filterPlanLen 0, literalPoolLen
// counts 78-byte threshold entries; otherwise the two fields are byte lengths of a plan and its
// literal pool.
TEST_F(PersistTest, StoredRecordTakesTheInstructionKeywordsAndThresholds) {
  PersistSituation* manager = Manager();
  Started s = Situation("Disk_Full", "LSTDATE(1261217184500000) RULEROOT(Root_1) "
                                     "RULENAME(Rule_2) SNLUPD(12) AUTO(echo hi)",
                        7);
  Novem_Predicate* thresholds = agenttest::Thresholds(
      {{1, "NAME", "disk"}, {0x1005, "VALUE", "90"}, {6, "COUNT", "3"}});
  ASSERT_EQ(0, Store(manager, s, thresholds));
  // Records() hands out a copy, so r stays valid whatever the manager does with its cache
  // afterwards.
  SituationRecord r = manager->Records().at(0);
  EXPECT_TRUE(r.Active());
  EXPECT_STREQ("Disk_Full", r.itemName);
  EXPECT_STREQ("1261217184500000", r.lstDate);
  EXPECT_STREQ("Root_1", r.ruleRoot);
  EXPECT_STREQ("Rule_2", r.ruleName);
  EXPECT_EQ(12u, r.snLastUpd);
  // The AUTO( keyword in the instructions is what makes the record a reflex one.
  EXPECT_EQ(1u, r.reflex);
  EXPECT_EQ(7u, r.context.proxyRequestId);
  // Situation() makes up the agent's request id as the proxy id plus 100, here 7 + 100.
  EXPECT_EQ(107u, r.context.agentRequestId);
  EXPECT_STREQ(s.instructions.c_str(), r.Instructions());
  // The text has 84 characters, 85 with its NUL. The length becomes 86, since 398 + 86 = 484 is
  // the next multiple of 4.
  EXPECT_EQ(0u, (398u + r.instructionLen) % 4);
  // Three entries of 78 bytes follow the instructions, operators little-endian.
  EXPECT_EQ(0, r.filterPlanLen);
  EXPECT_EQ(3, r.literalPoolLen);
  // 3 entries of 78 bytes are 234, which comes to 86 + 234 = 320 data bytes here.
  ASSERT_EQ(r.instructionLen + 234u, r.data.size());
  // Within an entry the operator is at 0, the column at 2 and the value at 14. The third entry
  // starts at 2 * 78 = 156, so its column is at 158.
  const uint8_t* e = r.AfterInstructions();
  EXPECT_EQ(0x01, e[0]);
  EXPECT_EQ(0x00, e[1]);
  EXPECT_STREQ("NAME", reinterpret_cast<const char*>(e + 2));
  EXPECT_STREQ("disk", reinterpret_cast<const char*>(e + 14));
  EXPECT_EQ(6, e[156]);
  EXPECT_STREQ("COUNT", reinterpret_cast<const char*>(e + 158));
  // The predicate stays the caller's: the store has copied the entries into the record, and the
  // test deletes it.
  delete thresholds;

  // A filter predicate: its plan and literal pool follow the instructions as they are.
  Started f = Situation("Filtered", "", 8);
  static const uint8_t plan[] = {1, 2, 3, 4, 5, 6, 'L', 'P'};
  // The base gets no entries, so the plan returned by the override is all there is to store. Plan
  // and pool lie in one block, 6 bytes and then 2.
  struct Filter : Novem_PredicateArray {
    Filter() : Novem_PredicateArray(0, nullptr) {}
    void GetFilterPlan(void** data, unsigned short* planLength,
                       unsigned short* poolLength) override {
      *data = const_cast<uint8_t*>(plan);
      *planLength = 6;
      *poolLength = 2;
    }
  } filter;
  ASSERT_EQ(0, Store(manager, f, &filter));
  ASSERT_EQ(2, manager->NumSituations());
  SituationRecord p = manager->Records().at(1);
  EXPECT_EQ(6, p.filterPlanLen);
  EXPECT_EQ(2, p.literalPoolLen);
  EXPECT_EQ(std::vector<uint8_t>(plan, plan + 8),
            std::vector<uint8_t>(p.AfterInstructions(), p.AfterInstructions() + 8));
  // Even an empty text takes 2 bytes, its NUL and one of padding, so the record is 398 + 2 + 8 =
  // 408 bytes long.
  EXPECT_EQ(398u + p.instructionLen + 8u, p.Length());
}

TEST_F(PersistTest, NewStartReplacesAnInactiveMatchButNotAnActiveOne) {
  PersistSituation* manager = Manager();
  Started first = Situation("Sit_A", "", 1);
  Started twin = Situation("Sit_A", "", 2, "FAKETAB", IntfInterval, "OTHERAPP");
  Started other = Situation("Sit_B", "", 3);
  ASSERT_EQ(0, Store(manager, first));
  ASSERT_EQ(0, Store(manager, other));
  // Only the application differs: the same major keys, but the first is still active.
  ASSERT_EQ(0, Store(manager, twin));
  // Records now stand in the order of the stores: proxy ids 1, 3, 2. The checks on the order below
  // start from this.
  EXPECT_EQ(3, manager->NumSituations());

  // The record is found by its pair of request ids, here 1 and 101. Going inactive clears that
  // pair in the record, which is why the same call then returns 3.
  EXPECT_EQ(0, manager->markSituationInactive(&first.context));
  EXPECT_EQ(3, manager->markSituationInactive(&first.context));  // now unknown
  EXPECT_EQ(1, manager->markSituationInactive(nullptr));
  Started third = Situation("Sit_A", "", 4);
  ASSERT_EQ(0, Store(manager, third));
  std::vector<SituationRecord> records = manager->Records();
  // The inactive record is taken out and the new one goes to the end, so 1, 3, 2 becomes 3, 2, 4
  // and the count stays at 3.
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(3u, records[0].context.proxyRequestId);  // Sit_B
  EXPECT_EQ(2u, records[1].context.proxyRequestId);  // the twin, still active
  EXPECT_EQ(4u, records[2].context.proxyRequestId);  // replaced the inactive first start
  EXPECT_TRUE(records[2].Active());
}

// A request that ends marks its record inactive through the request's destructor.
TEST_F(PersistTest, StoppedRequestLeavesItsRecordInactive) {
  PersistSituation* manager = Manager();
  Started s = Situation("Ends", "", 21);
  StartDetail detail = agenttest::Detail(IntfInterval, 60000, "Ends", "");
  // The agent's id is 0 going in; Start fills in the real one.
  ContextInfo context{21, 0};
  ASSERT_EQ(0, server.Start(&s.target, std::move(detail), &context));
  // Replaces the made-up id 121 from Situation(). The record must carry the id of the running
  // request, or its end would not find the record.
  s.context = context;
  ASSERT_EQ(0, Store(manager, s));
  ASSERT_TRUE(manager->Records().at(0).Active());
  ASSERT_EQ(0, RemoteManager::Stop(&context));
  // The record may change on another thread some time after Stop returns, so the test polls
  // instead of checking once.
  ASSERT_TRUE(agenttest::WaitUntil([&] { return !manager->Records().at(0).Active(); }));
  EXPECT_EQ(0u, manager->Records().at(0).context.agentRequestId);
}

TEST_F(PersistTest, ServerEntriesRestartMatchingInactiveRecords) {
  PersistSituation* manager = Manager();
  Started plain = Situation("Plain", "", 1);
  Started dated = Situation("Dated", "LSTDATE(1261217184500000) SNLUPD(4)", 2);
  Started reflex = Situation("Reflex", "AUTO(echo)", 3);
  Novem_Predicate* thresholds = agenttest::Thresholds({{1, "NAME", "x"}});
  ASSERT_EQ(0, Store(manager, plain, thresholds));
  // Deleted before the restart, so Plain can only be started from the threshold entries kept in
  // its record.
  delete thresholds;
  ASSERT_EQ(0, Store(manager, dated));
  ASSERT_EQ(0, Store(manager, reflex));
  // A restart picks inactive records only; without this step no entry below would find a match.
  for (Started* s : {&plain, &dated, &reflex})
    ASSERT_EQ(0, manager->markSituationInactive(&s->context));

  StoredRequest datedEntry = Entry("Dated", 502);
  strcpy(datedEntry.lastDate, "1261217184500000");
  // Equals the 4 of SNLUPD(4). Date and counter must both agree with the stored record.
  datedEntry.lastUpdate = 4;
  StoredRequest reflexEntry = Entry("Reflex", 503);
  reflexEntry.sampleType = 1;
  // Copied after the date and counter are set, then changed in the last digit, so the date alone
  // causes the mismatch.
  StoredRequest wrongDate = datedEntry;
  strcpy(wrongDate.lastDate, "1261217184500001");
  StoredRequest wrongType = Entry("Reflex", 504);  // type 0: not a reflex situation
  struct Case {
    const char* what;
    StoredRequest entry;
    int status;
    bool started;
  } cases[] = {
      {"not asked to start", Entry("Plain", 500, 0), 0, false},
      {"no server request id", Entry("Plain", 0), 1, false},
      {"no such situation", Entry("Unknown", 505), 1, false},
      {"other last date", wrongDate, 1, false},
      {"reflex against non-reflex", wrongType, 1, false},
      {"plain", Entry("Plain", 501), 0, true},
      {"plain again: its record now runs", Entry("Plain", 506), 1, false},
      {"date and subnode counter", datedEntry, 0, true},
      {"reflex", reflexEntry, 0, true},
  };
  // The order matters. The refused Plain entries come first and must leave the record inactive for
  // 501 to start; 506 then fails because that record is active. The entries are taken by non-const
  // reference because a start writes its agentRequestId into them.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.status, manager->processRequestItem(&c.entry));
    EXPECT_EQ(c.started, c.entry.agentRequestId != 0);
    if (!c.started) continue;
    // The record runs under the server's new number and the agent's new request.
    ContextInfo running{c.entry.proxyRequestId, c.entry.agentRequestId};
    // Looking up the new pair of ids shows that the record was moved to the new request; its old
    // pair was cleared when it went inactive.
    SituationRecord* record = manager->findSituation_ctx(&running);
    ASSERT_NE(nullptr, record);
    EXPECT_TRUE(record->Active());
    vexo* request = vexo::UseHandle(c.entry.agentRequestId);
    ASSERT_NE(nullptr, request);
    EXPECT_EQ(c.entry.proxyRequestId, request->ProxyRequest());
    // Gives back the hold that UseHandle took on the request.
    request->Drop();
  }
}

// The list thread: restarts what it can, acknowledges once, ends the exchange, starts
// the cleanup timer.
TEST_F(PersistTest, RequestListIsAnsweredAndAcknowledged) {
  PersistSituation* manager = Manager();
  Started s = Situation("Kept", "", 1);
  ASSERT_EQ(0, Store(manager, s));
  ASSERT_EQ(0, manager->markSituationInactive(&s.context));
  // The store has already started the timer. It is switched off here so that finding it active
  // later can only be the work of the list call.
  manager->setCleanupTimerInactive();

  // Block and list are handed over on the heap and not touched again after the call; the second
  // round builds new ones.
  auto* block = new StoredRequestParm{};
  strcpy(block->node, "HOSTA:KFK");
  block->count = 2;
  block->list = static_cast<StoredRequest*>(calloc(2, sizeof(StoredRequest)));
  block->list[0] = Entry("Gone", 700);
  block->list[1] = Entry("Kept", 701);
  EXPECT_EQ(0, Novem_processRequestList(block));
  std::vector<std::vector<StoredRequest>> acks = server.Acks();
  ASSERT_EQ(1u, acks.size());
  // The acknowledgement carries the whole list in its order, also the entry that did not start,
  // which keeps agentRequestId 0.
  ASSERT_EQ(2u, acks[0].size());
  EXPECT_EQ(0u, acks[0][0].agentRequestId);
  EXPECT_NE(0u, acks[0][1].agentRequestId);
  EXPECT_EQ(1, server.Finished());
  EXPECT_TRUE(manager->CleanupTimerActive());

  // Nothing restarted: no acknowledgement, but the exchange still ends.
  block = new StoredRequestParm{};
  block->count = 1;
  block->list = static_cast<StoredRequest*>(calloc(1, sizeof(StoredRequest)));
  block->list[0] = Entry("Gone", 702);
  EXPECT_EQ(0, Novem_processRequestList(block));
  EXPECT_EQ(1u, server.Acks().size());
  // Both counters run on from the first list: still one acknowledgement, but two ended exchanges.
  EXPECT_EQ(2, server.Finished());
}

TEST_F(PersistTest, DisablingEmptiesCacheAndFileAndEnablingDoesNotReload) {
  PersistSituation* manager = Manager();
  Started a = Situation("Sit_A", "", 1), b = Situation("Sit_B", "", 2);
  ASSERT_EQ(0, Store(manager, a));
  ASSERT_EQ(0, Store(manager, b));
  // More than the 140 header bytes means that records are really there to be removed.
  ASSERT_GT(std::filesystem::file_size(File()), 140u);
  ASSERT_TRUE(manager->CleanupTimerActive());

  EXPECT_EQ(0, manager->DisableManager(PersistSituation::kRequestListErrors));
  EXPECT_EQ(0, manager->IsEnabled());
  EXPECT_EQ(PersistSituation::kRequestListErrors, manager->DisableReason());
  EXPECT_EQ(0, manager->NumSituations());
  // The file is cut to nothing, without even a header. It still exists, as file_size would throw
  // on a missing one.
  EXPECT_EQ(0u, std::filesystem::file_size(File()));
  EXPECT_FALSE(manager->CleanupTimerActive());
  // While disabled, a second disable and marking a record both return 7, but a store returns 0 and
  // quietly keeps nothing, so a starting situation sees no error.
  EXPECT_EQ(7, manager->DisableManager(PersistSituation::kNoServerSupport));
  EXPECT_EQ(7, manager->markSituationInactive(&a.context));
  Started c = Situation("Sit_C", "", 3);
  EXPECT_EQ(0, Store(manager, c));
  EXPECT_EQ(0, manager->NumSituations());

  EXPECT_EQ(0, manager->EnableManager());
  EXPECT_EQ(1, manager->IsEnabled());
  EXPECT_EQ(0, manager->DisableReason());
  EXPECT_EQ(0, manager->NumSituations());
  ASSERT_EQ(0, Store(manager, c));
  EXPECT_EQ(1, manager->NumSituations());
}

// With VEXO_SIT_CLEAN=1: the first tick sees the activity of the store, the next quiet
// one stops the timer and, with a connection and no exchange running, drops the
// inactive records.
TEST_F(PersistTest, QuietIntervalCleansInactiveRecordsOnlyWhenConnected) {
  struct Case {
    const char* what;
    int connected;
    int exchange;
    // 1 when the inactive record is dropped and only Kept remains, 2 when the cleanup holds back.
    int left;
  } cases[] = {
      {"connected", 1, 0, 1},
      {"not connected", 0, 0, 2},
      {"exchange running", 1, 1, 2},
  };
  // Must come before Manager(), which reads the settings as it is constructed.
  setenv("VEXO_SIT_CLEAN", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one directory, so records left by the case before would be loaded and spoil
    // the count.
    std::filesystem::remove(File());
    server.Connected(c.connected);
    server.exchange = c.exchange;
    PersistSituation* manager = Manager();
    ASSERT_EQ(1, manager->CleanupInterval());
    Started gone = Situation("Gone", "", 1), kept = Situation("Kept", "", 2);
    ASSERT_EQ(0, Store(manager, gone));
    ASSERT_EQ(0, Store(manager, kept));
    ASSERT_EQ(0, manager->markSituationInactive(&gone.context));
    // The timer going off is the sign that the quiet tick has come. It stops in all three cases,
    // whether or not records are dropped.
    ASSERT_TRUE(agenttest::WaitUntil([&] { return !manager->CleanupTimerActive(); }, 10));
    EXPECT_EQ(c.left, manager->NumSituations());
    // A fresh manager reads the file, which shows that the cleanup reached the disk as well as the
    // cache.
    PersistSituation fromFile;
    EXPECT_EQ(c.left, fromFile.NumSituations());
  }
}

}  // namespace
}  // namespace persisttest
