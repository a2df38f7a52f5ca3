/*
 * Tests the pdh calls on the live machine: the name table, path checks, query and counter handles,
 * raw arrays, calculated values and processes that share a name. Most query tests take the same
 * path: open a Query, add counters, collect, then read the items through RawItems, which asks for
 * the size first and fetches second. The calculation test collects nothing and feeds made-up
 * samples to counters that serve only for their type. Expected values from the running system are
 * kept loose, such as at least two processor items, while crafted ones are exact.
 */
#include "pdh/pdh.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qfn/utf8.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"

namespace {

// Widens byte by byte, which is right for ASCII only. Reading through unsigned char keeps bytes
// above 127 from turning into large sign-extended values.
std::u16string Wide(const std::string& text) {
  std::u16string out;
  for (unsigned char c : text) out.push_back(c);
  return out;
}

std::string Narrow(const char16_t* text) { return qfn::Utf16ToUtf8(text); }

// An open query that closes itself.
class Query {
 public:
  // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor does not
  // allow that. After a failed open the handle may stay null, which the destructor checks.
  Query() { EXPECT_EQ(PdhOpenQueryA(nullptr, 0, &query_), PDH_CSTATUS_VALID_DATA); }
  ~Query() {
    if (query_) PdhCloseQuery(query_);
  }
  PDH_STATUS Add(const std::string& path, PDH_HCOUNTER* counter) {
    return PdhAddCounterW(query_, Wide(path).c_str(), 0, counter);
  }
  PDH_HQUERY get() const { return query_; }

 private:
  PDH_HQUERY query_ = nullptr;
};

// Holds its own copy of the name, since szName points into a buffer that RawItems frees on return.
struct Item {
  std::string name;
  PDH_RAW_COUNTER raw;
};

// The counter's items, read through the size-asking protocol.
std::vector<Item> RawItems(PDH_HCOUNTER counter, PDH_STATUS* status = nullptr) {
  uint32_t size = 0, count = 0;
  PDH_STATUS first = PdhGetRawCounterArrayW(counter, &size, &count, nullptr);
  // Stored after each call, so the caller sees the status of the last call made, also when the
  // list comes back empty.
  if (status) *status = first;
  // Anything but a request for room, such as PDH_NO_DATA, means there is nothing to fetch.
  if (first != PDH_MORE_DATA) return {};
  // The size covers the items and the name strings behind them, so it need not be a multiple of
  // the item size. The extra element rounds up: if an item took 40 bytes, a size of 100 would give
  // 3 elements, 120 bytes. A vector of items also aligns the buffer for them.
  std::vector<PDH_RAW_COUNTER_ITEM_W> buffer(size / sizeof(PDH_RAW_COUNTER_ITEM_W) + 1);
  PDH_STATUS second = PdhGetRawCounterArrayW(counter, &size, &count, buffer.data());
  if (status) *status = second;
  std::vector<Item> items;
  if (second != PDH_CSTATUS_VALID_DATA) return items;
  for (uint32_t i = 0; i < count; ++i)
    items.push_back({Narrow(buffer[i].szName), buffer[i].RawValue});
  return items;
}

// The "Counter 009" text as index to name.
std::map<uint32_t, std::string> ReadCounter009() {
  uint32_t bytes = 0;
  EXPECT_EQ(qpdh::RegQueryCounter009(nullptr, nullptr, &bytes), qpdh::kErrorMoreData);
  // The size is in bytes, and a character takes two.
  std::u16string text(bytes / 2, u'\0');
  EXPECT_EQ(qpdh::RegQueryCounter009(nullptr, text.data(), &bytes), 0u);
  std::map<uint32_t, std::string> names;
  size_t at = 0;
  // The text is a run of pairs, index then name, each string with its own terminator, and an empty
  // string closes it. For "2", "System" the position moves by 2 and then by 7. The steps use UTF-8
  // lengths, which equal the UTF-16 ones only while the names are ASCII.
  while (at < text.size() && text[at] != u'\0') {
    std::string index = Narrow(text.c_str() + at);
    at += index.size() + 1;
    std::string name = Narrow(text.c_str() + at);
    at += name.size() + 1;
    names[static_cast<uint32_t>(std::stoul(index))] = name;
  }
  // The loop stops on the closing empty string, whose terminator has to be the last character of
  // the value.
  EXPECT_EQ(at + 1, text.size()) << "the value ends with an empty string";
  return names;
}

TEST(PdhCatalogueTest, Counter009NamesEveryObjectAndCounterOnce) {
  std::map<uint32_t, std::string> names = ReadCounter009();
  ASSERT_TRUE(names.count(1));
  // The entry at index 1 is special: its text is a number, the highest index in use.
  uint32_t highest = static_cast<uint32_t>(std::stoul(names[1]));
  EXPECT_EQ(names.rbegin()->first, highest);
  std::map<std::string, int> seen;
  for (const auto& [index, name] : names) {
    // Index 1 holds that number and not a name, so it is left out of the count and the look-up.
    if (index == 1) continue;
    ++seen[name];
    // The index gives the name back through the look-up.
    char16_t buffer[1025] = {};
    uint32_t chars = 1025;
    ASSERT_EQ(PdhLookupPerfNameByIndexW(nullptr, index, buffer, &chars), PDH_CSTATUS_VALID_DATA);
    EXPECT_EQ(Narrow(buffer), name);
  }
  // A name missing from the table is created here with a count of 0, so absence fails the check
  // just as a duplicate does.
  for (const char* wanted :
       {"Processor", "Memory", "System", "Process", "LogicalDisk", "Network Interface",
        "% Processor Time", "ID Process", "Creating Process ID", "Available Bytes",
        "Context Switches/sec", "% Free Space", "Bytes Received/sec"})
    EXPECT_EQ(seen[wanted], 1) << wanted;
}

TEST(PdhCatalogueTest, LookUpAsksForRoomAndRefusesUnknownIndexes) {
  std::map<uint32_t, std::string> names = ReadCounter009();
  uint32_t index = 0;
  for (const auto& [i, name] : names)
    if (name == "% Processor Time") index = i;
  // Without this stop, a missing name would let the test go on with index 0.
  ASSERT_NE(index, 0u);
  char16_t small[4] = {};
  uint32_t chars = 4;
  EXPECT_EQ(PdhLookupPerfNameByIndexW(nullptr, index, small, &chars), PDH_MORE_DATA);
  // The room needed is counted in characters with the terminator: sizeof the literal is 16 letters
  // and signs plus 1, so 17.
  EXPECT_EQ(chars, sizeof("% Processor Time"));
  EXPECT_NE(PdhLookupPerfNameByIndexW(nullptr, 3, small, &chars), PDH_CSTATUS_VALID_DATA);
  // The call uses this variable for input and output, so it is set back to the buffer's real room.
  chars = 4;
  EXPECT_NE(PdhLookupPerfNameByIndexW(nullptr, 1'000'000, small, &chars), PDH_CSTATUS_VALID_DATA);
}

// Read from the kernel rather than from the program path, because Linux cuts command names to 15
// characters and a long test program name would not match.
std::string OwnCommandName() {
  char name[64] = {};
  FILE* file = fopen("/proc/self/comm", "r");
  if (file) {
    if (!fgets(name, sizeof name, file)) name[0] = 0;
    fclose(file);
  }
  std::string text = name;
  // The kernel ends the name with a newline that is not part of it.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(PdhPathTest, ValidationAndAdding) {
  // The two statuses are listed apart because the calls ask different things. Validation wants the
  // instance to be there now, while adding accepts an instance that may appear later. A Process
  // path with no instance at all fails both, and "\Memory(*)" can be added although it does not
  // validate.
  struct Case {
    std::string path;
    PDH_STATUS validate;
    PDH_STATUS add;
  } cases[] = {
      {"\\Process(*)\\ID Process", PDH_CSTATUS_VALID_DATA, PDH_CSTATUS_VALID_DATA},
      {"\\Process(" + OwnCommandName() + ")\\Working Set", PDH_CSTATUS_VALID_DATA,
       PDH_CSTATUS_VALID_DATA},
      // A process that may start later can be added, but is not there to validate.
      {"\\Process(no-such-process)\\ID Process", PDH_CSTATUS_NO_INSTANCE, PDH_CSTATUS_VALID_DATA},
      {"\\Process\\ID Process", PDH_CSTATUS_NO_INSTANCE, PDH_CSTATUS_NO_INSTANCE},
      {"\\Memory\\Available Bytes", PDH_CSTATUS_VALID_DATA, PDH_CSTATUS_VALID_DATA},
      {"\\Memory(*)\\Available Bytes", PDH_CSTATUS_NO_INSTANCE, PDH_CSTATUS_VALID_DATA},
      {"\\Processor(_Total)\\% Processor Time", PDH_CSTATUS_VALID_DATA, PDH_CSTATUS_VALID_DATA},
      {"\\Processor(0)\\% User Time", PDH_CSTATUS_VALID_DATA, PDH_CSTATUS_VALID_DATA},
      {"\\Network Interface(lo)\\Bytes Total/sec", PDH_CSTATUS_VALID_DATA, PDH_CSTATUS_VALID_DATA},
      {"\\LogicalDisk(*)\\% Free Space", PDH_CSTATUS_VALID_DATA, PDH_CSTATUS_VALID_DATA},
      {"\\\\localhost\\System\\Processes", PDH_CSTATUS_VALID_DATA, PDH_CSTATUS_VALID_DATA},
      {"\\Bogus(*)\\ID Process", PDH_CSTATUS_NO_OBJECT, PDH_CSTATUS_NO_OBJECT},
      {"\\Process(*)\\Bogus", PDH_CSTATUS_NO_COUNTER, PDH_CSTATUS_NO_COUNTER},
      {"\\\\unknownhost\\Process(*)\\ID Process", PDH_CSTATUS_NO_MACHINE, PDH_CSTATUS_NO_MACHINE},
      {"Process(*)\\ID Process", PDH_CSTATUS_BAD_COUNTERNAME, PDH_CSTATUS_BAD_COUNTERNAME},
      {"\\Process(*)\\", PDH_CSTATUS_BAD_COUNTERNAME, PDH_CSTATUS_BAD_COUNTERNAME},
      {"\\\\\\Process(*)\\ID Process", PDH_CSTATUS_BAD_COUNTERNAME, PDH_CSTATUS_BAD_COUNTERNAME},
  };
  // One query takes all the paths, so a refused path must not spoil the additions after it.
  Query query;
  for (const Case& c : cases) {
    EXPECT_EQ(PdhValidatePathW(Wide(c.path).c_str()), c.validate) << c.path;
    PDH_HCOUNTER counter = nullptr;
    EXPECT_EQ(query.Add(c.path, &counter), c.add) << c.path;
  }
}

TEST(PdhQueryTest, ClosedAndMadeUpHandlesAreRefused) {
  PDH_HQUERY query = nullptr;
  ASSERT_EQ(PdhOpenQueryA(nullptr, 0, &query), PDH_CSTATUS_VALID_DATA);
  PDH_HCOUNTER counter = nullptr;
  ASSERT_EQ(PdhAddCounterW(query, u"\\Memory\\Available Bytes", 0, &counter),
            PDH_CSTATUS_VALID_DATA);
  ASSERT_EQ(PdhCloseQuery(query), PDH_CSTATUS_VALID_DATA);
  // The second close must be recognised as stale and refused, and so must a collection on the same
  // handle.
  EXPECT_EQ(PdhCloseQuery(query), PDH_INVALID_HANDLE);
  EXPECT_EQ(PdhCollectQueryData(query), PDH_INVALID_HANDLE);
  uint32_t size = 0, count = 0;
  // Closing the query ends its counters too, so the counter handle is refused without having been
  // closed by itself.
  EXPECT_EQ(PdhGetRawCounterArrayW(counter, &size, &count, nullptr), PDH_INVALID_HANDLE);
  // Only live data can be opened; naming a log file is an invalid argument.
  EXPECT_EQ(PdhOpenQueryA("some.log", 0, &query), PDH_INVALID_ARGUMENT);
}

TEST(PdhQueryTest, NoCountersOrNoInstancesGiveNoData) {
  Query empty;
  EXPECT_EQ(PdhCollectQueryData(empty.get()), PDH_NO_DATA);
  Query missing;
  PDH_HCOUNTER counter = nullptr;
  // Adding succeeds for a process that does not exist, so the lack of data shows only when
  // collecting and reading.
  ASSERT_EQ(missing.Add("\\Process(no-such-process)\\ID Process", &counter),
            PDH_CSTATUS_VALID_DATA);
  EXPECT_EQ(PdhCollectQueryData(missing.get()), PDH_NO_DATA);
  // Starts as 0 so that the check below proves RawItems has set it.
  PDH_STATUS status = 0;
  EXPECT_TRUE(RawItems(counter, &status).empty());
  EXPECT_EQ(status, PDH_NO_DATA);
}

TEST(PdhQueryTest, TheRawArrayAsksForItsSizeAndCarriesTheNames) {
  Query query;
  PDH_HCOUNTER counter = nullptr;
  ASSERT_EQ(query.Add("\\Processor(*)\\% Processor Time", &counter), PDH_CSTATUS_VALID_DATA);
  ASSERT_EQ(PdhCollectQueryData(query.get()), PDH_CSTATUS_VALID_DATA);
  uint32_t size = 0, count = 0;
  ASSERT_EQ(PdhGetRawCounterArrayW(counter, &size, &count, nullptr), PDH_MORE_DATA);
  unsigned processors = std::thread::hardware_concurrency();
  // At least one processor and the "_Total" item.
  EXPECT_GE(count, 2u);
  // One byte short is still short; exactly the size asked for is enough.
  std::vector<PDH_RAW_COUNTER_ITEM_W> buffer(size / sizeof(PDH_RAW_COUNTER_ITEM_W) + 1);
  // The buffer is large enough in truth; only the size passed in is one byte less, which tests the
  // limit without risking the memory.
  uint32_t short_size = size - 1;
  EXPECT_EQ(PdhGetRawCounterArrayW(counter, &short_size, &count, buffer.data()), PDH_MORE_DATA);
  // The refused call must report the full size again, so a caller can retry with it.
  EXPECT_EQ(short_size, size);
  ASSERT_EQ(PdhGetRawCounterArrayW(counter, &size, &count, buffer.data()), PDH_CSTATUS_VALID_DATA);
  // The order is part of the check: processors from "0" on, and the total last.
  EXPECT_EQ(Narrow(buffer[count - 1].szName), "_Total");
  EXPECT_EQ(Narrow(buffer[0].szName), "0");
  EXPECT_GE(count, processors > 0 ? 2u : 1u);
  for (uint32_t i = 0; i < count; ++i) {
    // Compared as byte addresses. Each name must start behind the last item and before the end of
    // the size reported, so one buffer holds everything and can be copied or freed as a whole.
    auto* name = reinterpret_cast<char*>(buffer[i].szName);
    EXPECT_GE(name, reinterpret_cast<char*>(buffer.data()) + count * sizeof(buffer[0]));
    EXPECT_LT(name, reinterpret_cast<char*>(buffer.data()) + size);
  }
}

TEST(PdhQueryTest, AnObjectWithoutInstancesReadsAsOneItem) {
  Query query;
  // The same kind of object is read through a path with "*" and one with no instance, since the
  // item name repeats what the path said.
  PDH_HCOUNTER wildcard = nullptr, plain = nullptr;
  ASSERT_EQ(query.Add("\\Memory(*)\\Available Bytes", &wildcard), PDH_CSTATUS_VALID_DATA);
  ASSERT_EQ(query.Add("\\Memory\\Commit Limit", &plain), PDH_CSTATUS_VALID_DATA);
  ASSERT_EQ(PdhCollectQueryData(query.get()), PDH_CSTATUS_VALID_DATA);
  auto items = RawItems(wildcard);
  ASSERT_EQ(items.size(), 1u);
  // The name is the path's own "*", as the object has no instance name to put in its place.
  EXPECT_EQ(items[0].name, "*");
  EXPECT_GT(items[0].raw.FirstValue, 0);
  auto plain_items = RawItems(plain);
  ASSERT_EQ(plain_items.size(), 1u);
  EXPECT_EQ(plain_items[0].name, "");
}

// Values from crafted raw samples, through the counters of each type.
TEST(PdhCalculateTest, EachCounterTypeFromTwoSamples) {
  // Nothing is collected on this query; its counters only tell the calculation which type to
  // apply.
  Query query;
  std::map<std::string, PDH_HCOUNTER> counters;
  for (const char* path : {"\\Process(*)\\ID Process", "\\Memory\\Available Bytes",
                           "\\System\\Context Switches/sec", "\\Process(*)\\% Processor Time",
                           "\\Processor(*)\\% Processor Time", "\\LogicalDisk(*)\\% Free Space"}) {
    // The map is keyed by path so that the cases below can name their counter by the same text.
    // ASSERT stops at the first failure, before a null counter is used.
    ASSERT_EQ(query.Add(path, &counters[path]), PDH_CSTATUS_VALID_DATA) << path;
  }
  // Takes the time in 100 ns units, then the value and its base. The braces zero the fields not
  // set here.
  auto raw = [](int64_t time, int64_t first, int64_t second) {
    PDH_RAW_COUNTER r{};
    r.TimeStamp = time;
    r.FirstValue = first;
    r.SecondValue = second;
    return r;
  };
  // The rate case grows by 600 over 20000000 units, or 2 seconds, giving 300. The last process
  // timer case grows by 2500000 against a base of 10000000, giving 25. For the processor, 250 idle
  // out of 1000 leaves 75. The fraction needs one sample only: 30 of 120 is 25, and a base of 0 is
  // an error.
  struct Case {
    const char* path;
    PDH_RAW_COUNTER now;
    // Left empty for a first sample, which reaches the call as a null pointer.
    std::optional<PDH_RAW_COUNTER> before;
    uint32_t format;
    PDH_STATUS status;
    // Compared only when the expected status is 0; the error cases put 0 here as a filler.
    double value;
  } cases[] = {
      {"\\Process(*)\\ID Process", raw(5, 4242, 0), std::nullopt, PDH_FMT_LARGE, 0, 4242},
      {"\\Process(*)\\ID Process", raw(5, 4242, 0), std::nullopt, PDH_FMT_LONG, 0, 4242},
      {"\\Memory\\Available Bytes", raw(5, 1LL << 40, 0), std::nullopt, PDH_FMT_LARGE, 0,
       double(1LL << 40)},
      // Rates and timers need the previous sample.
      {"\\System\\Context Switches/sec", raw(30'000'000, 900, 0), std::nullopt, PDH_FMT_LARGE,
       PDH_CSTATUS_INVALID_DATA, 0},
      {"\\Process(*)\\% Processor Time", raw(30'000'000, 10, 20), std::nullopt, PDH_FMT_DOUBLE,
       PDH_CSTATUS_INVALID_DATA, 0},
      // 600 more in 2 s.
      {"\\System\\Context Switches/sec", raw(30'000'000, 900, 0), raw(10'000'000, 300, 0),
       PDH_FMT_DOUBLE, 0, 300},
      {"\\System\\Context Switches/sec", raw(30'000'000, 100, 0), raw(10'000'000, 300, 0),
       PDH_FMT_DOUBLE, PDH_CALC_NEGATIVE_VALUE, 0},
      {"\\System\\Context Switches/sec", raw(10'000'000, 900, 0), raw(10'000'000, 300, 0),
       PDH_FMT_DOUBLE, PDH_CALC_NEGATIVE_DENOMINATOR, 0},
      // 1.5 s of processor time in 1 s: 150 uncapped, 100 capped.
      {"\\Process(*)\\% Processor Time", raw(0, 25'000'000, 20'000'000),
       raw(0, 10'000'000, 10'000'000), PDH_FMT_DOUBLE | PDH_FMT_NOCAP100, 0, 150},
      {"\\Process(*)\\% Processor Time", raw(0, 25'000'000, 20'000'000),
       raw(0, 10'000'000, 10'000'000), PDH_FMT_DOUBLE, 0, 100},
      {"\\Process(*)\\% Processor Time", raw(0, 12'500'000, 20'000'000),
       raw(0, 10'000'000, 10'000'000), PDH_FMT_LARGE | PDH_FMT_NOCAP100, 0, 25},
      // Idle for a quarter of the base: busy 75.
      {"\\Processor(*)\\% Processor Time", raw(0, 350, 1400), raw(0, 100, 400),
       PDH_FMT_DOUBLE | PDH_FMT_NOCAP100, 0, 75},
      {"\\LogicalDisk(*)\\% Free Space", raw(0, 30, 120), std::nullopt, PDH_FMT_DOUBLE, 0, 25},
      {"\\LogicalDisk(*)\\% Free Space", raw(0, 30, 0), std::nullopt, PDH_FMT_DOUBLE,
       PDH_CALC_NEGATIVE_DENOMINATOR, 0},
  };
  for (const Case& c : cases) {
    PDH_FMT_COUNTERVALUE value{};
    PDH_STATUS status = PdhCalculateCounterFromRawValue(counters[c.path], c.format, &c.now,
                                                        c.before ? &*c.before : nullptr, &value);
    ASSERT_EQ(status, c.status) << c.path << " format " << std::hex << c.format;
    // A failed calculation has no value to compare.
    if (status != 0) continue;
    // The format can carry PDH_FMT_NOCAP100 as well, so single bits are tested rather than the
    // whole number.
    double got = (c.format & PDH_FMT_DOUBLE)  ? value.doubleValue
                 : (c.format & PDH_FMT_LARGE) ? double(value.largeValue)
                                              : double(value.longValue);
    EXPECT_DOUBLE_EQ(got, c.value) << c.path << " format " << std::hex << c.format;
  }
}

// Processes of the same name are items of their own, each with its own ID Process.
TEST(PdhProcessTest, SameNamedProcessesAreItemsOfTheirOwn) {
  std::string dir = qtest::NamedDirectory("procs", true);
  std::string program = dir + "/pdhtwin";
  // A link gives the sleeping program a command name that no other process on the machine is
  // likely to have, so exactly two instances can be expected.
  std::filesystem::create_symlink("/bin/sleep", program);
  qtest::ChildProcess first({program, "60"});
  qtest::ChildProcess second({program, "60"});
  ASSERT_TRUE(first.started() && second.started());
  // Until a child has replaced its image it still bears the name of this test, so both get a
  // moment to do so before the first collection.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  Query query;
  PDH_HCOUNTER id = nullptr, parent = nullptr, threads = nullptr;
  // The plain name selects both processes, so each of the three counters has two items.
  ASSERT_EQ(query.Add("\\Process(pdhtwin)\\ID Process", &id), PDH_CSTATUS_VALID_DATA);
  ASSERT_EQ(query.Add("\\Process(pdhtwin)\\Creating Process ID", &parent), PDH_CSTATUS_VALID_DATA);
  ASSERT_EQ(query.Add("\\Process(pdhtwin)\\Thread Count", &threads), PDH_CSTATUS_VALID_DATA);
  ASSERT_EQ(PdhCollectQueryData(query.get()), PDH_CSTATUS_VALID_DATA);
  auto ids = RawItems(id);
  ASSERT_EQ(ids.size(), 2u);
  // Compared as a set because the order of the two processes is not fixed.
  std::set<int64_t> pids = {ids[0].raw.FirstValue, ids[1].raw.FirstValue};
  EXPECT_EQ(pids, (std::set<int64_t>{first.pid(), second.pid()}));
  // Both keep the plain name here; the numbered names given by ProcessNames are for data blocks,
  // where a reader has only the name to go by.
  for (const auto& item : ids) EXPECT_EQ(item.name, "pdhtwin");
  // This test started both children, so it is the parent of each.
  for (const auto& item : RawItems(parent)) EXPECT_EQ(item.raw.FirstValue, getpid());
  for (const auto& item : RawItems(threads)) EXPECT_EQ(item.raw.FirstValue, 1);

  second.Finish(0);
  // The same counters are collected again without being added anew: the instances are looked up at
  // each collection, so the ended process drops out.
  ASSERT_EQ(PdhCollectQueryData(query.get()), PDH_CSTATUS_VALID_DATA);
  ids = RawItems(id);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0].raw.FirstValue, first.pid());
}

}  // namespace
