// The provider's interface as tables of calls and answers, over a machine of hand-laid
// blocks.
#include "src/qwd_kounter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "qcom/com.h"
#include "qfn/bytes.h"
#include "src/counter_types.h"
#include "tests/perf_fixture.h"

namespace qwdc {
namespace {

using Handle = CQwdKounter::Handle;

// Calls the provider's interface as a host program would and checks the result code and outputs of
// each call. A Machine supplies the registry, SampleOf supplies the texts that describe a sample,
// and CQwdKounter turns the two into handles, rows and lists. Initialize has to succeed before
// samples can be created, and a sample created with raw items is usable once those have arrived.
// The provider keeps using the Machine's registry, so a test can change the answers midway and see
// a later call pick them up.
testing::FixtureObject Object(uint32_t index, std::vector<std::u16string> instances) {
  testing::FixtureObject object{index, {{8, PERF_COUNTER_RAWCOUNT, 4}}, {}};
  uint64_t value = 40;
  for (auto& name : instances) object.instances.push_back({name, {value++}});
  return object;
}

std::vector<uint8_t> Block(std::vector<testing::FixtureObject> objects) {
  testing::FixtureBlock block;
  block.objects = std::move(objects);
  return testing::LayBlock(block);
}

// Objects A (2, two instances), BB (4, none now) and CCC (6), and the counter Count (8);
// the object Late (10) shows up only when a test adds it.
class Machine {
 public:
  // Names Late from the start but leaves it out of the blocks, so a test can tell an object that
  // is known by name from one that is present.
  Machine() {
    registry.lastCounter = 20;
    registry.lastHelp = 21;
    registry.names =
        testing::NamesText({{2, u"A"}, {4, u"BB"}, {6, u"CCC"}, {8, u"Count"}, {10, u"Late"}});
    registry.AnswerAlways(Block({Object(2, {u"x", u"y"}), Object(4, {}), Object(6, {u"z"})}));
  }
  // The provider goes on reading from this registry after construction, so a Machine must be
  // declared before its provider and thus outlive it.
  testing::FixtureRegistry registry;
};

std::string Hostname() {
  char host[256] = {};
  // The array is zeroed and its last byte held back, so the name ends in a NUL even if it had to
  // be cut short.
  gethostname(host, sizeof(host) - 1);
  return host;
}

// The eight texts of a sample description. The first five are needed; the last three describe an
// extra column and stay null when there is none.
struct Texts {
  const char* t[8] = {};
};

Texts SampleOf(const char* counters) {
  Texts texts;
  texts.t[0] = counters;
  // The row length, then the size of each column: a 12-byte row with a 4-byte value and an 8-byte
  // name. The next text gives their offsets, 0 and 4.
  texts.t[1] = "12 4 8";
  texts.t[2] = "0 4";
  texts.t[3] = "1 1";
  texts.t[4] = "5 3";
  return texts;
}

TEST(QwdKounter, EverySlotBeforeInitialize) {
  Machine machine;
  CQwdKounter provider(machine.registry);
  Texts texts = SampleOf("2 0 1 A(1 Count)");
  Handle handle = 0;
  int32_t number = 0;
  uint32_t needed = 0;
  uint8_t buffer[16];
  uint32_t* indexes = nullptr;
  int32_t* counters = nullptr;
  char** names = nullptr;
  char* text = nullptr;
  // The calls sit in the initializer, which runs them from top to bottom, so each one has been
  // made before the first check. Terminate is among them, and the calls after it still see a
  // provider that was never initialised.
  struct Case {
    const char* slot;
    HRESULT answer;
    HRESULT expected;
  } cases[] = {
      {"CreateSampleFromResources", provider.CreateSampleFromResources(1, 0, 0, 0, 0, 0, &handle),
       E_PENDING},
      {"AddRawData", provider.AddRawData(1, "a", "b", 1), E_PENDING},
      {"CreateSample", provider.CreateSample(texts.t, 0, 0, 0, 0, &handle), E_PENDING},
      {"LockSample", provider.LockSample(1, 1), E_HANDLE},
      {"GetInstanceCount", provider.GetInstanceCount(1, &number), E_HANDLE},
      {"GetSampleData", provider.GetSampleData(1, sizeof(buffer), &needed, buffer), E_ABORT},
      {"GetLockedSampleData", provider.GetLockedSampleData(1, sizeof(buffer), &needed, buffer),
       E_FAIL},
      {"RemoveSample", provider.RemoveSample(1), E_INVALIDARG},
      {"Terminate", provider.Terminate(), S_OK},
      {"GetSampleCount", provider.GetSampleCount(&number), E_PENDING},
      {"RevalidateSample", provider.RevalidateSample(1), E_PENDING},
      {"EnumObjects", provider.EnumObjects(&number, &number, &indexes, &counters, &names, &text, 1),
       E_PENDING},
      {"EnumCounters", provider.EnumCounters(2, &number, &number, &indexes, &names, &text),
       E_PENDING},
      {"SetSampleInterval", provider.SetSampleInterval(1, 5), E_PENDING},
      {"SetGlobalInterval", provider.SetGlobalInterval(5), E_PENDING},
      {"GetGlobalInterval", provider.GetGlobalInterval(&number), E_PENDING},
      {"Pause", provider.Pause(), E_PENDING},
      {"Resume", provider.Resume(), E_PENDING},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.slot);
    EXPECT_EQ(one.answer, one.expected);
  }
  // Failed calls must leave the caller's outputs alone or empty, so that nobody uses or frees
  // something that was not handed out.
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(indexes, nullptr);
}

TEST(QwdKounter, Initialize) {
  Machine machine;
  CQwdKounter provider(machine.registry);
  // A refused interval doesn't spoil the provider: the same object is initialised successfully
  // just below.
  EXPECT_EQ(provider.Initialize(0, 0, ""), E_INVALIDARG);
  std::string host = Hostname();
  // The machine's own name must be accepted in upper case too. The cast to unsigned char is needed
  // because toupper is undefined for negative values other than EOF.
  for (char& c : host) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(provider.Initialize(5, 0, host.c_str()), S_OK);
  // A second Initialize is refused and changes nothing; the interval is still 5.
  EXPECT_EQ(provider.Initialize(5, 0, ""), E_ABORT);
  int32_t seconds = 0;
  EXPECT_EQ(provider.GetGlobalInterval(&seconds), S_OK);
  EXPECT_EQ(seconds, 5);

  CQwdKounter remote(machine.registry);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(remote.Initialize(5, 0, "elsewhere"), E_UNEXPECTED);
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(remote.initialized());

  // A worker whose first snapshot fails leaves the provider uninitialised.
  Machine broken;
  // With no answers queued, names can still be read but a snapshot can't be had, so the failure
  // comes from the worker and not from the connection.
  broken.registry.answers.clear();
  CQwdKounter failing(broken.registry);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(failing.Initialize(5, 0, nullptr), E_FAIL);
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(failing.initialized());
}

TEST(QwdKounter, CreatingSamples) {
  Machine machine;
  CQwdKounter provider(machine.registry);
  // A sample joining a group waits for its next due time: a short one.
  ASSERT_EQ(provider.Initialize(1, 0, nullptr), S_OK);
  Handle handle = 0;
  Texts texts = SampleOf("2 0 1 A(1 Count)");
  // The extra column takes three texts: name, size and offset. Here the offset is left null, and
  // an incomplete set is refused before a handle is given out.
  texts.t[5] = "1 _ROW_";
  texts.t[6] = "4";
  EXPECT_EQ(provider.CreateSample(texts.t, 0, 0, 0, 0, &handle), E_INVALIDARG);
  EXPECT_EQ(handle, 0u);
  Texts partial = SampleOf("2 0 1 A(1 Count)");
  partial.t[3] = "";
  EXPECT_EQ(provider.CreateSample(partial.t, 0, 0, 0, 0, &handle), E_INVALIDARG);
  // Every text is present, but three counters are named against two columns. That counts as a
  // failed description, E_FAIL, not as a missing argument.
  Texts broken = SampleOf("2 0 1 A(3 Count,Count,Count)");
  EXPECT_EQ(provider.CreateSample(broken.t, 0, 0, 0, 0, &handle), E_FAIL);
  EXPECT_EQ(handle, 0u);

  // A sample of an object that is not there yet: refused with a handle, valid once it is.
  Texts late = SampleOf("2 0 1 Late(1 Count)");
  // Unlike the refusals above, this one keeps the sample: the handle is set although the call
  // failed, and the caller has to hold on to it to revalidate or remove the sample.
  EXPECT_EQ(provider.CreateSample(late.t, 0, 0, 0, 0, &handle), E_ACCESSDENIED);
  ASSERT_NE(handle, 0u);
  uint32_t needed = 0;
  uint8_t buffer[64];
  EXPECT_EQ(provider.GetSampleData(handle, sizeof(buffer), &needed, buffer), E_ACCESSDENIED);
  EXPECT_EQ(provider.RevalidateSample(handle), E_ACCESSDENIED);
  machine.registry.AnswerAlways(Block({Object(2, {u"x", u"y"}), Object(10, {u"late"})}));
  EXPECT_EQ(provider.RevalidateSample(handle), S_OK);
  // Revalidation is for samples that are not valid yet, so repeating it after a success is an
  // error.
  EXPECT_EQ(provider.RevalidateSample(handle), E_INVALIDARG);

  // Raw items: the handle waits for them, another handle is refused.
  Texts raw = SampleOf("2 0 1 A(1 Count)");
  Handle waiting = 0;
  // The 1 announces one raw item. The handle is returned at once, but the sample stays out of
  // reach until AddRawData has delivered the item.
  EXPECT_EQ(provider.CreateSample(raw.t, 0, 0, 0, 1, &waiting), S_OK);
  EXPECT_EQ(provider.AddRawData(waiting + 8, "Tag", "abc", 3), E_HANDLE);
  int32_t count = 0;
  EXPECT_EQ(provider.GetInstanceCount(waiting, &count), E_HANDLE);  // not handed over yet
  EXPECT_EQ(provider.AddRawData(waiting, "Tag", "abc", 3), S_OK);
  // The one announced item has arrived, so the handle no longer accepts any.
  EXPECT_EQ(provider.AddRawData(waiting, "Tag", "abc", 3), E_HANDLE);
  EXPECT_EQ(provider.GetSampleData(waiting, sizeof(buffer), &needed, buffer), S_OK);
  EXPECT_EQ(provider.GetSampleCount(&count), S_OK);
  // The late sample and the raw one. The descriptions refused without a handle left nothing behind
  // to count.
  EXPECT_EQ(count, 2);
  // No string table is registered at this point, so there is nothing to read the texts from.
  EXPECT_EQ(provider.CreateSampleFromResources(1, 0, 0, 0, 0, 0, &handle), E_UNEXPECTED);
  EXPECT_EQ(provider.RemoveSample(waiting), S_OK);
  EXPECT_EQ(provider.RemoveSample(waiting), E_INVALIDARG);
  EXPECT_EQ(provider.SetSampleInterval(waiting, 5), E_INVALIDARG);
}

TEST(QwdKounter, DataRequests) {
  Machine machine;
  CQwdKounter provider(machine.registry);
  // A sample joining a group waits for its next due time: a short one.
  ASSERT_EQ(provider.Initialize(1, 0, nullptr), S_OK);
  Handle handle = 0;
  Texts texts = SampleOf("2 0 1 A(1 Count)");
  texts.t[1] = "16 4 8";
  // Asks for the sample number as a 4-byte column at offset 12. The row length was raised from 12
  // to 16 to make room for it after the name.
  texts.t[5] = "1 _SAMPLE_";
  texts.t[6] = "4";
  texts.t[7] = "12";
  ASSERT_EQ(provider.CreateSample(texts.t, 0, 0, 0, 0, &handle), S_OK);
  std::vector<uint8_t> rows(32);
  uint32_t needed = 0;
  // Two instances of 16 bytes need 32, so 31 is one byte short. The needed size is reported along
  // with the failure, and a caller can allocate and ask again.
  EXPECT_EQ(provider.GetSampleData(handle, 31, &needed, rows.data()), E_OUTOFMEMORY);
  EXPECT_EQ(needed, 32u);
  EXPECT_EQ(provider.GetSampleData(handle, 32, &needed, rows.data()), S_OK);
  EXPECT_EQ(qfn::LoadLE32(rows.data()), 40u);
  // Names fill their column with trailing spaces and carry no NUL, so a reader has to go by the
  // column size.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rows.data()) + 4, 8), "x       ");
  EXPECT_EQ(qfn::LoadLE32(rows.data() + 16), 41u);
  // Still 1, although a request was refused for its buffer size just before.
  EXPECT_EQ(qfn::LoadLE32(rows.data() + 12), 1u);
  EXPECT_EQ(provider.GetLockedSampleData(handle, 32, &needed, rows.data()), S_OK);
  EXPECT_EQ(qfn::LoadLE32(rows.data() + 12), 2u);  // the sample number grows per request
  int32_t count = 0;
  EXPECT_EQ(provider.GetInstanceCount(handle, &count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(provider.LockSample(handle, 3), E_INVALIDARG);
  EXPECT_EQ(provider.Pause(), S_OK);
  EXPECT_EQ(provider.GetSampleData(handle, 32, &needed, rows.data()), E_PENDING);
  EXPECT_EQ(provider.Resume(), S_OK);

  Handle empty = 0;
  Texts none = SampleOf("2 0 1 BB(1 Count)");
  ASSERT_EQ(provider.CreateSample(none.t, 0, 0, 0, 0, &empty), S_OK);
  needed = 99;
  // An object without instances is a success with zero rows, not an error. The 99 proves that the
  // size is really written, and no buffer is needed.
  EXPECT_EQ(provider.GetSampleData(empty, 0, &needed, nullptr), S_OK);
  EXPECT_EQ(needed, 0u);

  EXPECT_EQ(provider.SetSampleInterval(handle, -1), E_INVALIDARG);
  EXPECT_EQ(provider.SetSampleInterval(handle, 10), S_OK);
  EXPECT_EQ(provider.SetGlobalInterval(0), E_INVALIDARG);
  EXPECT_EQ(provider.SetGlobalInterval(7), S_OK);
  EXPECT_EQ(provider.Terminate(), S_OK);
  EXPECT_FALSE(provider.initialized());
}

TEST(QwdKounter, EnumObjectsAndCounters) {
  Machine machine;
  CQwdKounter provider(machine.registry);
  ASSERT_EQ(provider.Initialize(5, 0, nullptr), S_OK);
  int32_t count = 0, size = 0;
  uint32_t* indexes = nullptr;
  int32_t* counters = nullptr;
  char** names = nullptr;
  char* text = nullptr;
  ASSERT_EQ(provider.EnumObjects(&count, &size, &indexes, &counters, &names, &text, 0), S_OK);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(size, 10);  // three names of 1, 2 and 3 characters, their NULs and one more
  std::set<std::string> listed;
  for (int i = 0; i < count; ++i) {
    listed.insert(names[i]);
    EXPECT_EQ(counters[i], 1);
  }
  // Compared as a set, so the test doesn't depend on the order in which the provider lists its
  // objects.
  EXPECT_EQ(listed, (std::set<std::string>{"A", "BB", "CCC"}));
  // The caller frees each array and the text block. The names point into the text, so they are not
  // freed one by one, and they must not be used once it is gone.
  CoTaskMemFree(indexes);
  CoTaskMemFree(counters);
  CoTaskMemFree(names);
  CoTaskMemFree(text);

  ASSERT_EQ(provider.EnumCounters(2, &count, &size, &indexes, &names, &text), S_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(indexes[0], 8u);
  EXPECT_STREQ(names[0], "Count");
  // "Count" takes 5 characters, its NUL one, and the list ends with one more.
  EXPECT_EQ(size, 7);
  CoTaskMemFree(indexes);
  CoTaskMemFree(names);
  CoTaskMemFree(text);
  EXPECT_EQ(provider.EnumCounters(12, &count, &size, &indexes, &names, &text), E_INVALIDARG);
  // The pointer still held the array freed above, so a null here shows that the failing call
  // clears its outputs.
  EXPECT_EQ(indexes, nullptr);

  machine.registry.AnswerAlways(Block({Object(2, {u"x"}), Object(10, {u"late"})}));
  ASSERT_EQ(provider.EnumObjects(&count, &size, &indexes, &counters, &names, &text, 1), S_OK);
  // The last argument of 1 asks for a fresh look at the machine. Late is added, while BB and CCC
  // stay listed although the new block lacks them.
  EXPECT_EQ(count, 4);
  CoTaskMemFree(indexes);
  CoTaskMemFree(counters);
  CoTaskMemFree(names);
  CoTaskMemFree(text);
}

}  // namespace
}  // namespace qwdc

namespace qwdc {
namespace {

TEST(QwdKounter, SamplesFromTheHostProgramsStrings) {
  Machine machine;
  CQwdKounter provider(machine.registry);
  ASSERT_EQ(provider.Initialize(1, 0, nullptr), S_OK);
  static const QCOM_StringResource strings[] = {
      {100, "2 0 1 A(1 Count)"}, {101, "12 4 8"}, {102, "0 4"}, {103, "1 1"}, {104, "5 3"},
      {300, "1 _ROW_"},          {301, "4"},      {302, "8"},
  };
  Handle handle = 0;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(provider.CreateSampleFromResources(100, 0, 0, 0, 0, 0, &handle), E_UNEXPECTED);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("module could not be found"),
            std::string::npos);
  QCOM_RegisterMainModuleStrings(strings, sizeof(strings) / sizeof(strings[0]));
  EXPECT_EQ(provider.CreateSampleFromResources(100, 0, 0, 0, 0, 0, &handle), S_OK);
  EXPECT_NE(handle, 0u);
  // Five texts are read from consecutive ids. Starting at 101 the run ends at 105, which isn't in
  // the table.
  EXPECT_EQ(provider.CreateSampleFromResources(101, 0, 0, 0, 0, 0, &handle), E_INVALIDARG);
  // The second id starts the run of three for the extra column, and 0 means that there is none. Id
  // 299 doesn't exist, so the call is refused.
  EXPECT_EQ(provider.CreateSampleFromResources(100, 299, 0, 0, 0, 0, &handle), E_INVALIDARG);
  ASSERT_EQ(provider.CreateSampleFromResources(100, 300, 0, 0, 0, 0, &handle), S_OK);
  std::vector<uint8_t> rows(24);
  uint32_t needed = 0;
  ASSERT_EQ(provider.GetSampleData(handle, 24, &needed, rows.data()), S_OK);
  // Rows are numbered from 1. The number lies at offset 8, over the last four bytes of the name
  // column (4 to 11), so it has to be written after the name. The second row starts 12 bytes on.
  EXPECT_EQ(qfn::LoadLE32(rows.data() + 8), 1u);
  EXPECT_EQ(qfn::LoadLE32(rows.data() + 12 + 8), 2u);
  // The table belongs to the whole process. Clearing it keeps other tests independent of the order
  // they run in, as some expect that no strings are registered.
  QCOM_RegisterMainModuleStrings(nullptr, 0);
}

}  // namespace
}  // namespace qwdc
