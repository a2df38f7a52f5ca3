// Process entries, the locked list, anchors and the runtime table's empty slots.
#include "xdpudp/process_entry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "qtest/trace_capture.h"
#include "xdpudp/anchor.h"
#include "xdpudp/list.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"

namespace {

// Exercises the intrusive list, the worker threads chained on an anchor, the process-wide list of
// anchors and the table of runtime functions. List tests use Element, whose links come first so
// that a pointer to the links can be cast back to the whole element; a member placed before them
// would break that cast. Process tests start real threads on an anchor made for each test and wait
// for the anchor's count to fall before it is destroyed. Anchors and registered runtime functions
// are global to the process, so those tests put the globals back before they end.
struct Element {
  QAVP_ListElement links;
  int value;
};

// Taken from engine storage because the list frees its elements itself, in QAVP_DestroyList for
// example.
Element* NewElement(int value) {
  auto* element = static_cast<Element*>(QAV0_GetStorage(sizeof(Element)));
  element->value = value;
  return element;
}

std::vector<int> Values(QAVP_List* list) {
  std::vector<int> values;
  // A null cursor starts the walk at the head; each call moves it on, and a null result ends the
  // loop. ValuesBackwards starts at the tail in the same way.
  QAVP_ListElement* cursor = nullptr;
  while (QAVP_GetNextListElement(list, &cursor) != nullptr)
    values.push_back(reinterpret_cast<Element*>(cursor)->value);
  return values;
}

std::vector<int> ValuesBackwards(QAVP_List* list) {
  std::vector<int> values;
  QAVP_ListElement* cursor = nullptr;
  while (QAVP_GetPreviousListElement(list, &cursor) != nullptr)
    values.push_back(reinterpret_cast<Element*>(cursor)->value);
  return values;
}

TEST(List, OperationsKeepBothDirectionsInStep) {
  QAVP_List list{};
  ASSERT_EQ(QAVP_InitializeList(&list), 0);
  EXPECT_EQ(QAVP_IsListEmpty(&list, 1), 1);
  Element* a = NewElement(1);
  Element* b = NewElement(2);
  Element* c = NewElement(3);
  Element* d = NewElement(4);
  // The elements go in out of order so that each kind of insertion is used: 2, then 1 2, then 1 2
  // 4, then 1 2 3 4.
  EXPECT_EQ(QAVP_AppendListElement(&list, &b->links, 1), 0);
  EXPECT_EQ(list.head, &b->links);
  EXPECT_EQ(list.tail, &b->links);
  EXPECT_EQ(QAVP_PrependListElement(&list, &a->links, 1), 0);
  EXPECT_EQ(QAVP_InsertListElementAfter(&list, &b->links, &d->links, 1), 0);
  EXPECT_EQ(QAVP_InsertListElementBefore(&list, &d->links, &c->links, 1), 0);
  EXPECT_EQ(Values(&list), (std::vector<int>{1, 2, 3, 4}));
  // Walks the previous links as well, since an insertion that set the forward links alone would
  // pass the check above.
  EXPECT_EQ(ValuesBackwards(&list), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(QAVP_IsListElement(&list, &c->links, 1), 1);

  // A member that is in no list: nothing changes.
  Element* stranger = NewElement(9);
  Element* other = NewElement(10);
  EXPECT_EQ(QAVP_InsertListElementAfter(&list, &stranger->links, &other->links, 1), 22);
  EXPECT_EQ(QAVP_InsertListElementBefore(&list, &stranger->links, &other->links, 1), 22);
  EXPECT_EQ(QAVP_RemoveListElement(&list, &stranger->links, 1), 22);
  EXPECT_EQ(Values(&list), (std::vector<int>{1, 2, 3, 4}));

  EXPECT_EQ(QAVP_RemoveListElement(&list, &c->links, 1), 0);
  // A removed element no longer points into the list, and it can be appended again further down.
  EXPECT_EQ(c->links.next, nullptr);
  // With c gone the list is 1 2 4, so taking the first and the last leaves 2.
  EXPECT_EQ(reinterpret_cast<Element*>(QAVP_RemoveFirstListElement(&list, 1)), a);
  EXPECT_EQ(reinterpret_cast<Element*>(QAVP_RemoveLastListElement(&list, 1)), d);
  EXPECT_EQ(Values(&list), (std::vector<int>{2}));
  // b is freed here, which is why the loops below leave it out.
  EXPECT_EQ(QAVP_RemoveAndFreeListElement(&list, &b->links, 1), 0);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(QAVP_RemoveFirstListElement(&list, 1), nullptr);

  for (Element* element : {a, c, d}) QAVP_AppendListElement(&list, &element->links, 0);
  // Clearing unlinks the elements without freeing them: a, c and d are appended once more right
  // after.
  EXPECT_EQ(QAVP_ClearList(&list, 1), 0);
  EXPECT_EQ(QAVP_IsListEmpty(&list, 1), 1);
  // stranger and other are still in no list, because the failed insertions took neither. Adding
  // them here lets the list free them too.
  for (Element* element : {a, c, d, stranger, other})
    QAVP_AppendListElement(&list, &element->links, 0);
  QAVP_DestroyList(&list, 1);  // frees all five
}

TEST(List, NullArgumentsGive22) {
  QAVP_List list{};
  QAVP_InitializeList(&list);
  // This element lives on the stack and must not end up in a list that frees its elements. Each
  // call that gets it also gets a null list and fails.
  QAVP_ListElement element{};
  QAVP_ListElement* cursor = nullptr;
  EXPECT_EQ(QAVP_InitializeList(nullptr), 22);
  EXPECT_EQ(QAVP_AppendListElement(nullptr, &element, 1), 22);
  EXPECT_EQ(QAVP_AppendListElement(&list, nullptr, 1), 22);
  EXPECT_EQ(QAVP_PrependListElement(&list, nullptr, 0), 22);
  EXPECT_EQ(QAVP_RemoveListElement(nullptr, &element, 1), 22);
  EXPECT_EQ(QAVP_ClearList(nullptr, 1), 22);
  EXPECT_EQ(QAVP_FreeListElements(nullptr, 1), 22);
  // Unlike its neighbours this call answers 0, so a null list does not count as empty.
  EXPECT_EQ(QAVP_IsListEmpty(nullptr, 1), 0);
  EXPECT_EQ(QAVP_RemoveFirstListElement(nullptr, 1), nullptr);
  EXPECT_EQ(QAVP_GetNextListElement(nullptr, &cursor), nullptr);
  EXPECT_EQ(QAVP_GetNextListElement(&list, nullptr), nullptr);
  QAVP_DestroyList(nullptr, 1);
  QAVP_DestroyList(&list, 0);
}

TEST(List, AppendsFromManyThreadsAreAllKept) {
  QAVP_List list{};
  QAVP_InitializeList(&list);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&list, t] {
      // The thread number makes the values distinct: thread 3 appends 3000 to 3499.
      for (int i = 0; i < 500; ++i)
        QAVP_AppendListElement(&list, &NewElement(t * 1000 + i)->links, 1);
    });
  // All threads must have ended before the list is walked, as the walking calls have no locking
  // argument.
  for (std::thread& thread : threads) thread.join();
  // Four threads with 500 elements each. Two appends that overwrote each other's links would leave
  // fewer.
  EXPECT_EQ(Values(&list).size(), 2000u);
  EXPECT_EQ(QAVP_FreeListElements(&list, 1), 0);
  QAVP_DestroyList(&list, 0);
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    anchor_ = xdpudp::CreateAnchor(QAVP_DP_FILE, 0);
    ASSERT_NE(anchor_, nullptr);
  }
  void TearDown() override { xdpudp::DestroyAnchor(anchor_); }
  DP_Anchor* anchor_ = nullptr;
};

// Shared between the test and one worker thread, hence the atomics: the worker writes located and
// the test writes release. It is a local of the test, so the test has to outlast the worker's use
// of it.
struct Worker {
  std::atomic<bool> located{false};
  std::atomic<bool> release{false};
};

// A worker that finds its own entry, waits to be told to end and releases its entry.
void WorkerRoutine(ProcessEntry* entry) {
  auto* worker = static_cast<Worker*>(entry->TaskParm);
  // The lookup is done before the wait, while the entry is certain to be chained, and its result
  // is kept for the test to read later.
  worker->located = QAVP_LocateOwnProcessEntry(entry->pDPAB) == entry;
  while (!worker->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The last thing the worker does. It lowers the anchor's count, and the worker touches neither
  // its entry nor its Worker afterwards.
  QAVP_ReleaseProcessResources(entry->pDPAB, entry);
}

TEST_F(ProcessTest, WorkersAreChainedCountedAndReleaseThemselves) {
  Worker first;
  Worker second;
  ProcessEntry* a = nullptr;
  ProcessEntry* b = nullptr;
  // 1 means the thread was started; a failed start gives 0.
  ASSERT_EQ(QAVP_CreateProcess(anchor_, QAVP_DP_FILE, &first, &WorkerRoutine, 0, &a), 1);
  ASSERT_EQ(QAVP_CreateProcess(anchor_, -1, &second, &WorkerRoutine, 1, &b), 1);
  qth::pthread_mutex_unlock(&b->TaskMutex);  // locked first for the creator
  // These checks can read the chain without the lock because both workers stay in their wait loop
  // until release is set.
  EXPECT_EQ(anchor_->pFirstPE, a);
  EXPECT_EQ(a->pNext, b);
  EXPECT_EQ(anchor_->ProcessCount, 2);
  EXPECT_EQ(a->TaskDPtype, QAVP_DP_FILE);
  EXPECT_EQ(b->TaskDPtype, -1);
  EXPECT_EQ(QAVP_LocateOwnProcessEntry(anchor_), nullptr);  // the test's thread has none

  first.release = second.release = true;
  // The count is the chain lock's, read under it while the workers release themselves.
  auto live = [&] {
    BSS1_GetLock(&anchor_->GlobalProcessLock);
    int count = anchor_->ProcessCount;
    BSS1_ReleaseLock(&anchor_->GlobalProcessLock);
    return count;
  };
  // Polls for about five seconds at least and then lets the expectation below fail, so a stuck
  // worker does not hang the loop.
  for (int i = 0; i < 5000 && live() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(live(), 0);
  EXPECT_EQ(anchor_->pFirstPE, nullptr);
  // The worker stored this before it released its entry, so once the count is 0 the value is
  // final.
  EXPECT_TRUE(first.located);
  EXPECT_TRUE(second.located);
}

TEST_F(ProcessTest, AThreadThatCannotStartLeavesChainAndCount) {
  // A non-null marker that is never dereferenced. It shows that the failing call really sets the
  // result to null.
  ProcessEntry* entry = reinterpret_cast<ProcessEntry*>(1);
  qtest::TraceCapture trace;
  // There is no routine to run, so the call fails, and it must undo whatever it had already
  // chained and counted.
  EXPECT_EQ(QAVP_CreateProcess(anchor_, 2, nullptr, nullptr, 1, &entry), 0);
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(anchor_->pFirstPE, nullptr);
  EXPECT_EQ(anchor_->ProcessCount, 0);
  EXPECT_TRUE(trace.Has("***** unable to create process, errno:"));
}

TEST_F(ProcessTest, ReleasingAnUnchainedEntryStillLowersTheCount) {
  // The count is set by hand because QAVP_InitializeProcessEntry neither chains nor counts the
  // entry. The release still takes one off, from 3 to 2.
  anchor_->ProcessCount = 3;
  ProcessEntry* loose = QAVP_InitializeProcessEntry(anchor_);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->pDPAB, anchor_);
  QAVP_ReleaseProcessResources(anchor_, loose);
  EXPECT_EQ(anchor_->ProcessCount, 2);
  qtest::TraceCapture trace;
  QAVP_ReleaseProcessResources(anchor_, nullptr);
  EXPECT_TRUE(trace.Has("ProcessEntry parameter is null, nothing to release"));
  // No worker exists behind the remaining 2, so the count goes back to 0 before TearDown destroys
  // the anchor.
  anchor_->ProcessCount = 0;
}

TEST(Anchor, AnchorsAreListedInCreationOrderAndNamed) {
  DP_Anchor* file = xdpudp::CreateAnchor(QAVP_DP_FILE, 0);
  DP_Anchor* snmp = xdpudp::CreateAnchor(QAVP_DP_SNMP, 1);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(snmp, nullptr);
  EXPECT_STREQ(file->DPtypeName, "FILE");
  EXPECT_STREQ(snmp->DPtypeName, "SNMP");
  EXPECT_EQ(snmp->CommonProviderMode, 1);
  EXPECT_NE(file->pStatPE, nullptr);
  std::vector<DP_Anchor*> listed;
  for (DPanchorInfo* info = pFirstDPanchorInfo; info != nullptr; info = info->pNext)
    listed.push_back(info->pDPAB);
  // Holds as long as no other anchor exists in the process, so every earlier test must have
  // destroyed its own.
  EXPECT_EQ(listed, (std::vector<DP_Anchor*>{file, snmp}));
  xdpudp::DestroyAnchor(file);
  EXPECT_EQ(pFirstDPanchorInfo->pDPAB, snmp);
  xdpudp::DestroyAnchor(snmp);
  EXPECT_EQ(pFirstDPanchorInfo, nullptr);

  // The position in this array is the type's number. Types run from 0 to 8, and 9 and -1 give the
  // question marks below. A new type needs its name here at the same position.
  const char* names[] = {"APIS", "ASFS", "FILE", "HTTP", "ODBC", "POST", "SCRP", "SNMP", "SOCK"};
  for (int type = 0; type < QAVP_DP_TYPES; ++type) EXPECT_STREQ(QAVP_DPtypeName(type), names[type]);
  EXPECT_STREQ(QAVP_DPtypeName(9), "????");
  EXPECT_STREQ(QAVP_DPtypeName(-1), "????");
}

TEST(RuntimeServices, EmptySlotsFailWithATrace) {
  // Registering null empties every slot, whatever an earlier test had installed.
  QAVP_RegisterRuntimeServices(nullptr);
  qtest::TraceCapture trace;
  EXPECT_EQ(QAVP_CheckAndStartFileServer(nullptr, nullptr), 0);
  EXPECT_EQ(QAVP_InitializeFileSpecControl(nullptr), 0);
  EXPECT_EQ(QAVP_CreateSummaryManagementBlock(nullptr, 60, 0, 0, 0), nullptr);
  QAVP_SendDPlogMessage(nullptr, 10, "A", nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(trace.Has("QAVP_CheckAndStartFileServer is not available"));
  EXPECT_TRUE(trace.Has("QAVP_SendDPlogMessage is not available"));
  EXPECT_EQ(QAVP_MatchingSourceType(nullptr, "x.mdl", 4096, QAVP_DP_SOCK), 0);

  // A registered table is called; a later registration replaces it.
  static int calls = 0;
  QAVP_RuntimeServices table{};
  table.CheckSNMPtabularKey = [](DP_Anchor*, TableEntry*) { return ++calls; };
  QAVP_RegisterRuntimeServices(&table);
  EXPECT_EQ(QAVP_CheckSNMPtabularKey(nullptr, nullptr), 1);
  // The table is a local variable, so it is taken out again before the test returns. The count
  // staying at 1 shows that the function is not reached after that.
  QAVP_RegisterRuntimeServices(nullptr);
  EXPECT_EQ(QAVP_CheckSNMPtabularKey(nullptr, nullptr), 0);
  EXPECT_EQ(calls, 1);
}

}  // namespace
