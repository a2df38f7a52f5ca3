// Snapshots, their walk and the counter-name table over hand-laid blocks.
#include "src/perf_snapshot.h"

#include <gtest/gtest.h>

#include "src/perf_object_list.h"
#include "src/perf_views.h"
#include "tests/perf_fixture.h"

namespace qwdc {
namespace {

using testing::FixtureBlock;
using testing::FixtureCounter;
using testing::FixtureObject;
using testing::FixtureRegistry;
using testing::LayBlock;
using testing::NamesText;

// Drives the snapshot code from end to end over byte blocks laid by hand. A fixture registry holds
// queued answers, a CPerfName reads the counter names from it while being constructed, a Perfsnap
// queries it and validates the block it gets, and a PerfObjectIterator or CPerfObjectList then
// walks the result. Answers are used in the order they were pushed, so the pushes must match the
// order of the Snapshot calls. The last test repeats the whole path with one damaged field per
// case and counts how far the walk still gets.
constexpr uint32_t kRawCount = 0x00010000;

// Must run before a CPerfName is built on the registry, since the constructor reads the names. The
// four indexes stay below lastCounter, 20, because an index past it ends the reading.
void GiveNames(FixtureRegistry* registry) {
  registry->lastCounter = 20;
  registry->lastHelp = 21;
  registry->names = NamesText({{2, u"Process"}, {4, u"Thread"}, {6, u"ID Process"}, {8, u"Count"}});
}

// Gives each instance a single 4-byte counter with index 6. The values run up from 100 in the
// order of the names, so the third instance holds 102 and a read from the wrong instance shows as
// a wrong number.
FixtureObject ObjectWithInstances(uint32_t index, std::vector<std::u16string> names) {
  FixtureObject object{index, {{6, kRawCount, 4}}, {}};
  uint64_t value = 100;
  for (auto& name : names) object.instances.push_back({name, {value++}});
  return object;
}

TEST(PerfSnapshot, GrowsByTheStepOnEachMoreDataAnswer) {
  FixtureRegistry registry;
  GiveNames(&registry);
  CPerfName names(nullptr, registry);
  FixtureBlock block;
  block.objects.push_back(ObjectWithInstances(2, {u"a"}));
  // The 3 is how many queries are told that there is more data before the block is handed over, so
  // the fourth one succeeds.
  registry.answers.push_back({LayBlock(block), 3});
  Perfsnap snap(names, nullptr, 1000, 500, registry);
  ASSERT_TRUE(snap.Snapshot("Global"));
  // Each refusal adds the step of 500 to the first size of 1000, and the size that worked, 2500,
  // stays as the capacity.
  EXPECT_EQ(registry.querySizes, (std::vector<uint32_t>{1000, 1500, 2000, 2500}));
  EXPECT_EQ(snap.capacity(), 2500u);
  EXPECT_EQ(snap.ObjectCount(), 1u);
}

TEST(PerfSnapshot, DefaultsSizesAndRefusesAnEmptyItemList) {
  FixtureRegistry registry;
  CPerfName names(nullptr, registry);
  Perfsnap snap(names, nullptr, 0, 0, registry);
  EXPECT_EQ(snap.capacity(), Perfsnap::kDefaultInitialSize);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(snap.Snapshot(""));
  EXPECT_FALSE(snap.Snapshot(nullptr));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("pszSnapshotItems are NULL or empty"),
            std::string::npos);
  // Both calls are turned down before a query is made, and the buffer keeps its size. That differs
  // from a block that fails validation, which costs the snapshot its buffer.
  EXPECT_TRUE(registry.queriedItems.empty());
  EXPECT_EQ(snap.capacity(), Perfsnap::kDefaultInitialSize);
}

TEST(PerfSnapshot, SignaturesWideAndAsciiAcceptedOthersPrinted) {
  FixtureRegistry registry;
  CPerfName names(nullptr, registry);
  FixtureBlock ascii;
  ascii.asciiSignature = true;
  registry.answers.push_back({LayBlock(ascii), 0});
  std::vector<uint8_t> bad = LayBlock(FixtureBlock{});
  // Overwrites just the eight signature bytes and leaves the rest of the block as laid, so the
  // refusal can come from nothing but the signature.
  std::memcpy(bad.data(), "XPERFABC", 8);
  registry.answers.push_back({bad, 0});
  Perfsnap snap(names, nullptr, 4096, 0, registry);
  EXPECT_TRUE(snap.Snapshot("Global"));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(snap.Snapshot("Global"));
  std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Data failed to validate!"), std::string::npos);
  // The signature is printed as four little-endian 16-bit units: 'X' 0x58 and 'P' 0x50 give 5058,
  // "ER" gives 5245, "FA" gives 4146 and "BC" gives 4342.
  EXPECT_NE(printed.find("Signature is ---5058 5245 4146 4342---"), std::string::npos) << printed;
  // A failed snapshot leaves no data and no buffer.
  EXPECT_EQ(snap.ObjectCount(), 0u);
  EXPECT_EQ(snap.capacity(), 0u);
}

TEST(PerfSnapshot, BufferFreedByAFailureIsHadAgainThroughMoreData) {
  FixtureRegistry registry;
  CPerfName names(nullptr, registry);
  // Eight bytes that are no signature, so the first snapshot fails validation and gives up its
  // buffer.
  registry.answers.push_back({{1, 2, 3, 4, 5, 6, 7, 8}, 0});
  FixtureBlock good;
  good.objects.push_back(ObjectWithInstances(2, {u"x"}));
  registry.answers.push_back({LayBlock(good), 0});
  // The step must not be 0 here. The failure leaves a capacity of 0, and the second snapshot has
  // to grow from there in steps of 4096 until the block fits.
  Perfsnap snap(names, nullptr, 4096, 4096, registry);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(snap.Snapshot("2"));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(snap.Snapshot("2"));
  EXPECT_EQ(snap.ObjectCount(), 1u);
}

TEST(PerfSnapshot, WalksOnlyTheObjectsThatFit) {
  FixtureRegistry registry;
  CPerfName names(nullptr, registry);
  FixtureBlock block;
  block.objects.push_back(ObjectWithInstances(2, {u"a"}));
  block.objects.push_back(ObjectWithInstances(4, {u"b"}));
  // The header claims five objects but two are laid. Both the count and the walk must go by what
  // the block holds, not by the claim.
  block.claimedObjects = 5;
  registry.answers.push_back({LayBlock(block), 0});
  Perfsnap snap(names, nullptr, 4096, 0, registry);
  ASSERT_TRUE(snap.Snapshot("Global"));
  EXPECT_EQ(snap.ObjectCount(), 2u);
  PerfObjectIterator objects(snap);
  auto first = objects.First();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->index(), 2u);
  auto second = objects.Next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->index(), 4u);
  EXPECT_FALSE(objects.Next());
}

TEST(PerfSnapshot, ObjectWithoutInstancesAndObjectWithoutData) {
  FixtureRegistry registry;
  CPerfName names(nullptr, registry);
  FixtureBlock block;
  FixtureObject single{2, {{6, kRawCount, 4}}, {{u"", {77}}}};
  // Marks the object as one without instances, so its one set of counter values belongs to the
  // object itself. The walk still presents it as a single instance with an empty name, and callers
  // need no separate path.
  single.noInstances = true;
  FixtureObject empty = ObjectWithInstances(4, {u"gone"});
  empty.noData = true;
  block.objects = {single, empty};
  registry.answers.push_back({LayBlock(block), 0});
  Perfsnap snap(names, nullptr, 4096, 0, registry);
  ASSERT_TRUE(snap.Snapshot("Global"));
  PerfObjectIterator objects(snap);
  auto object = objects.First();
  ASSERT_TRUE(object);
  auto instance = object->FirstInstance();
  ASSERT_TRUE(instance);
  EXPECT_TRUE(instance->noInstances());
  EXPECT_EQ(instance->Name(), u"");
  EXPECT_EQ(object->numInstances(), -1);  // rewritten in the snapshot
  auto counter = instance->FirstCounter();
  ASSERT_TRUE(counter);
  uint32_t value = 0;
  uint32_t type = 0;
  EXPECT_TRUE(counter->Read(&value, sizeof(value), &type));
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(type, kRawCount);
  // The stand-alone set of values is the whole list, so asking for a next instance ends the walk.
  EXPECT_FALSE(object->NextInstance(*instance));
  auto noData = objects.Next();
  // An object without data still takes its place in the object walk; it just has no first
  // instance. Callers must check the instance even when the object is there.
  ASSERT_TRUE(noData);
  EXPECT_FALSE(noData->FirstInstance());
}

TEST(PerfSnapshot, ThreadNamedAfterInstanceThreeOfItsProcess) {
  FixtureRegistry registry;
  CPerfName names(nullptr, registry);
  FixtureBlock block;
  block.objects.push_back(ObjectWithInstances(2, {u"init", u"cron", u"sshd", u"qwd", u"bash"}));
  FixtureObject threads = ObjectWithInstances(4, {u"0", u"1"});
  threads.instances[1].parentIndex = 2;
  // Counts from 0 among the instances of object 2: init, cron, sshd, qwd. Instance 3 is therefore
  // qwd, and the thread named 1 becomes qwd/1.
  threads.instances[1].parentInstance = 3;
  threads.instances[0].parentIndex = 12;  // no such object: the plain name
  block.objects.push_back(threads);
  registry.answers.push_back({LayBlock(block), 0});
  Perfsnap snap(names, nullptr, 4096, 0, registry);
  ASSERT_TRUE(snap.Snapshot("Global"));
  PerfObjectIterator objects(snap);
  // Called for its effect on the iterator: it steps onto the process object, so that Next gives
  // the threads.
  objects.First();
  auto thread = objects.Next();
  ASSERT_TRUE(thread);
  auto first = thread->FirstInstance();
  ASSERT_TRUE(first);
  // An unresolved parent gives an empty optional rather than a made-up name, and the caller falls
  // back on Name().
  EXPECT_FALSE(first->ParentQualifiedName());
  auto second = thread->NextInstance(*first);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->ParentQualifiedName().value_or(u"none"), u"qwd/1");
}

TEST(PerfObjectList, MergesNewObjectsInReverseAndRefusesMoreThanTheStack) {
  FixtureRegistry registry;
  GiveNames(&registry);
  CPerfName names(nullptr, registry);
  FixtureBlock two;
  two.objects.push_back(ObjectWithInstances(2, {u"a"}));
  two.objects.push_back(ObjectWithInstances(4, {u"a"}));
  registry.answers.push_back({LayBlock(two), 0});
  FixtureBlock many;
  // One object more than the 1024 that a single Build can take. The indexes step by 2 from 100,
  // clear of objects 2 and 4, so each of them is new to the list.
  for (uint32_t i = 0; i < 1025; ++i) many.objects.push_back(FixtureObject{100 + 2 * i, {}, {}});
  registry.answers.push_back({LayBlock(many), 0});
  FixtureBlock most;
  for (uint32_t i = 0; i < 1024; ++i) most.objects.push_back(FixtureObject{100 + 2 * i, {}, {}});
  registry.answers.push_back({LayBlock(most), 0});

  // The two big blocks don't fit in 4096 bytes, and the large step lets the buffer reach their
  // size in few queries.
  Perfsnap snap(names, nullptr, 4096, 65536, registry);
  CPerfObjectList list(names);
  ASSERT_TRUE(snap.Snapshot("Global"));
  list.Build(snap);
  const char16_t* name = nullptr;
  // The block holds 2 and then 4, but new objects are added last one first, so 4 leads the list.
  // Index 0 with a null name marks the end.
  EXPECT_EQ(list.FirstObject(&name), 4u);
  EXPECT_EQ(std::u16string(name), u"Thread");
  EXPECT_EQ(list.NextObject(&name), 2u);
  EXPECT_EQ(list.NextObject(&name), 0u);
  EXPECT_EQ(name, nullptr);
  // Names are matched without regard to case.
  EXPECT_EQ(list.ObjectIndexOfName(u"PROCESS"), 2u);
  // FirstCounter takes no object index, so the object has to be selected before its counters are
  // walked.
  EXPECT_EQ(list.SelectObject(2), 1u);
  EXPECT_EQ(list.FirstCounter(&name), 6u);
  EXPECT_EQ(std::u16string(name), u"ID Process");
  EXPECT_EQ(list.NextCounter(&name), 0u);

  ASSERT_TRUE(snap.Snapshot("Global"));
  ::testing::internal::CaptureStderr();
  list.Build(snap);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Exception Thrown. "), std::string::npos);
  // A refused Build adds nothing: the two objects from the first snapshot are still there, and
  // none of the 1025 got in.
  EXPECT_EQ(list.size(), 2u);
  ASSERT_TRUE(snap.Snapshot("Global"));
  list.Build(snap);
  EXPECT_EQ(list.size(), 2u + 1024u);
  // The objects already listed keep positions 0 and 1. The new ones follow in reverse, so the last
  // one laid, 100 + 2 * 1023 = 2146, lands at position 2.
  EXPECT_EQ(list.PositionOfObject(100 + 2 * 1023), 2);
}

TEST(PerfName, KeepsTheNamesBeforeTheFirstIndexPastLastCounter) {
  FixtureRegistry registry;
  registry.lastCounter = 6;
  registry.lastHelp = 7;
  // Index 9 is past lastCounter, 6, and reading stops there. Index 6 is in range but comes after
  // it, so its name is lost too, while 2 and 4 are kept.
  registry.names = NamesText({{2, u"Process"}, {4, u"Thread"}, {9, u"Late"}, {6, u"ID Process"}});
  ::testing::internal::CaptureStdout();
  CPerfName names(nullptr, registry);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Out of range index encountered\tRC:(9)"),
            std::string::npos);
  ASSERT_TRUE(names.HasNames());
  EXPECT_EQ(std::u16string(names.NameOfIndex(4)), u"Thread");
  EXPECT_EQ(names.NameOfIndex(6), nullptr);
  ::testing::internal::CaptureStdout();
  // Index 8 is past lastCounter and is reported on lookup. Index 6 above is in range and merely
  // has no name; both give null.
  EXPECT_EQ(names.NameOfIndex(8), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Out of range index encountered."),
            std::string::npos);
}

TEST(PerfName, AnUnreachableMachineGivesNoNames) {
  FixtureRegistry registry;
  GiveNames(&registry);
  ::testing::internal::CaptureStdout();
  CPerfName names(u"elsewhere", registry);
  EXPECT_NE(
      ::testing::internal::GetCapturedStdout().find("Unable to connect with remote registry."),
      std::string::npos);
  // A failed connection doesn't throw; it leaves an object without names, so users have to ask
  // HasNames first.
  EXPECT_FALSE(names.HasNames());
  CPerfName local(u"here", registry);
  EXPECT_TRUE(local.HasNames());
}

// Each case pushes one field of a good block past the block's end; the walk must read
// nothing outside the registry's bytes (the buffer is exactly their size, so AddressSanitizer
// sees any read past it).
struct Corruption {
  const char* name;
  // Damages one field in place. The layout gives the offsets at which LayBlock put the objects,
  // instances and counter definitions, so a case doesn't have to work them out.
  void (*apply)(testing::Bytes* bytes, const testing::FixtureLayout& layout);
  uint32_t objects;    // objects walked
  uint32_t instances;  // instances walked in the first object
};

TEST(PerfSnapshot, FieldsPushedPastTheBlockReadNothingOutsideIt) {
  const Corruption cases[] = {
      {"block total length",
       [](testing::Bytes* b, const testing::FixtureLayout&) { b->U32(20, 0xFFFFFFF0); }, 1, 2},
      {"object total length",
       [](testing::Bytes* b, const testing::FixtureLayout& l) {
         // A bad total or definition length makes the object itself unusable, so the walk yields
         // no object at all.
         b->U32(l.objectAt[0], 0x7FFFFFFF);
       },
       0, 0},
      {"definition length",
       [](testing::Bytes* b, const testing::FixtureLayout& l) {
         b->U32(l.objectAt[0] + 4, 0x7FFFFFFF);
       },
       0, 0},
      {"instance length",
       [](testing::Bytes* b, const testing::FixtureLayout& l) {
         // The object is still sound here, so it is counted, but its first instance can't be
         // bounded and the instance walk ends before it starts.
         b->U32(l.firstInstanceAt[0], 0x7FFFFFF0);
       },
       1, 0},
      {"counter block length",
       [](testing::Bytes* b, const testing::FixtureLayout& l) {
         size_t at = l.firstInstanceAt[0];
         // The counter block begins right after the instance definition, whose first field is its
         // own length; adding that length to the start finds the block's length field.
         b->U32(at + b->Get32(at), 0x7FFFFFF0);
       },
       1, 0},
      {"name offset",
       [](testing::Bytes* b, const testing::FixtureLayout& l) {
         // A bad name costs the name and nothing more: both instances are still walked, because
         // the step to the next one doesn't depend on it.
         b->U32(l.firstInstanceAt[0] + 16, 0x7FFFFFF0);
       },
       1, 2},
      {"name length",
       [](testing::Bytes* b, const testing::FixtureLayout& l) {
         b->U32(l.firstInstanceAt[0] + 20, 0x7FFFFFF0);
       },
       1, 2},
      {"counter offset",
       [](testing::Bytes* b, const testing::FixtureLayout& l) {
         // Near the top of 32 bits on purpose. Adding 8 or more in 32-bit arithmetic wraps round
         // to a small number, which a plain comparison with the block's end would let through.
         b->U32(l.firstCounterDefinitionAt[0] + 36, 0xFFFFFFF8);
       },
       1, 2},
      {"counter size",
       [](testing::Bytes* b, const testing::FixtureLayout& l) {
         // A size of 65536 bytes is too much both for the counter block and for the 8-byte buffer
         // that the loop below passes to Read.
         b->U32(l.firstCounterDefinitionAt[0] + 32, 0x10000);
       },
       1, 2},
      {"counter definition length",
       [](testing::Bytes* b, const testing::FixtureLayout& l) {
         b->U32(l.firstCounterDefinitionAt[0], 0x7FFFFFF0);
       },
       1, 2},
      {"instance count",
       [](testing::Bytes* b, const testing::FixtureLayout& l) { b->U32(l.objectAt[0] + 40, 1000); },
       1, 2},
      {"header length",
       [](testing::Bytes* b, const testing::FixtureLayout& l) {
         b->U32(l.objectAt[0] + 8, 0x7FFFFFF0);
       },
       1, 2},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    FixtureBlock block;
    FixtureObject object{2, {{6, kRawCount, 4}, {8, 0x00010100, 8}}, {}};
    object.instances = {{u"first", {1, 2}}, {u"second", {3, 4}}};
    object.instances[1].parentIndex = 2;
    // The parent is the object itself, but it has two instances and no number 7, so the search for
    // the parent must also stop at the end of the list.
    object.instances[1].parentInstance = 7;
    block.objects.push_back(object);
    testing::FixtureLayout layout;
    testing::Bytes bytes;
    bytes.data() = LayBlock(block, &layout);
    one.apply(&bytes, layout);
    FixtureRegistry registry;
    CPerfName names(nullptr, registry);
    registry.answers.push_back({bytes.data(), 0});
    Perfsnap snap(names, nullptr, static_cast<uint32_t>(bytes.size()), 0, registry);
    // The snapshot succeeds in each case: these fields aren't refused on arrival, and it is the
    // walk that has to check them.
    ASSERT_TRUE(snap.Snapshot("Global"));
    PerfObjectIterator objects(snap);
    uint32_t walkedObjects = 0;
    uint32_t walkedInstances = 0;
    for (auto view = objects.First(); view; view = objects.Next()) {
      for (auto instance = view->FirstInstance(); instance;
           instance = view->NextInstance(*instance)) {
        // Instances are counted for the first object, the one that was damaged.
        if (walkedObjects == 0) ++walkedInstances;
        // The results are dropped. The calls are made for the memory they touch, as names, parents
        // and counter values are each found through offsets in the block.
        instance->Name();
        instance->ParentQualifiedName();
        for (auto counter = instance->FirstCounter(); counter;
             counter = instance->NextCounter(*counter)) {
          uint8_t value[8];
          uint32_t type = 0;
          counter->Read(value, sizeof(value), &type);
        }
      }
      ++walkedObjects;
    }
    EXPECT_EQ(walkedObjects, one.objects);
    EXPECT_EQ(walkedInstances, one.instances);
  }
}

}  // namespace
}  // namespace qwdc
