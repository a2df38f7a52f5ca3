// Rows through the running provider to the host's data routine: 1,000 generated records
// through the row step and the in-process link, every value the host sees against what awk
// computes from the same file, the rows an accept filter drops against grep -v; and the
// hand-over of a record given as text, with its own worker or the anchor's borrowed one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/entries.h"
#include "xdpudp/filters.h"
#include "xdpudp/host_handles.h"
#include "xdpudp/io_buffers.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_api.h"
#include "xdpudp/record_cutting.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace {

using Row = std::map<std::string, std::string>;

struct DataCall {
  std::string source;
  Row values;
};

std::mutex calls_lock;
std::condition_variable calls_changed;
std::vector<DataCall> data_calls;

int OnStatus(const char*, const char*, const char*, int) { return 0; }

int OnData(const char*, const char*, const char* source, const char*,
           const QAVP_AttributePair* pairs, int) {
  DataCall call{source, {}};
  for (int i = 0; i < 127; ++i)
    if (pairs[i].name != nullptr) call.values[pairs[i].name] = pairs[i].value;
  std::lock_guard<std::mutex> hold(calls_lock);
  data_calls.push_back(std::move(call));
  calls_changed.notify_all();
  return 0;
}

std::vector<DataCall> DataCalls() {
  std::lock_guard<std::mutex> hold(calls_lock);
  return data_calls;
}

// Waits (at most 10 s) until the host has seen count rows.
bool WaitForRows(size_t count) {
  std::unique_lock<std::mutex> hold(calls_lock);
  return calls_changed.wait_for(hold, std::chrono::seconds(10),
                                [&] { return data_calls.size() >= count; });
}

// The test clock: two seconds pass per record of the generated file.
std::atomic<time_t> test_seconds{0};
timespec TestClock() { return {test_seconds.load(), 0}; }

std::string Thousands(long value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

char* StorageText(const char* text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(strlen(text) + 1)));
  strcpy(copy, text);
  return copy;
}

class RowsToHost : public ::testing::Test {
 protected:
  void SetUp() override {
    test_seconds = time(nullptr);
    xdpudp::SetClock(TestClock);
    {
      std::lock_guard<std::mutex> hold(calls_lock);
      data_calls.clear();
    }
    ASSERT_EQ(QAVP_StartCommonProvider(&handle_, QAVP_DP_FILE), 0);
    anchor_ = *static_cast<DP_Anchor**>(handle_);
    ASSERT_EQ(QAVP_RegisterStatusCallback(handle_, OnStatus), 0);
    ASSERT_EQ(QAVP_RegisterDataCallback(handle_, OnData), 0);
    owner_ = QAVP_InitializeProcessEntry(anchor_);
    application_ = QAVP_InitializeApplicationEntry(anchor_, "RECORDS", 1, "generated records");
    ASSERT_NE(application_, nullptr);
  }
  void TearDown() override {
    QAVP_ReleaseProcessResources(nullptr, owner_);
    EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
    xdpudp::SetClock(nullptr);
  }

  // A script source of a table of its own (the host tells sources of one table by their
  // node name, the same for every script source of this host).
  SourceEntry* Source(const char* command) {
    std::string name = "T" + std::to_string(++tables_);
    TableEntry* table =
        QAVP_InitializeTableEntry(application_, name.c_str(), "S", "60", "table", QAVP_DP_FILE);
    if (table == nullptr) return nullptr;
    SourceEntry* source =
        QAVP_InitializeSourceEntry(anchor_, table, "SCRIPT", command, nullptr, nullptr);
    if (source == nullptr) return nullptr;
    source->pOwnTask = owner_;
    return source;
  }
  AttributeEntry* Field(SourceEntry* source, const char* name, const char* type, const char* size) {
    std::string typeText = type;
    AttributeEntry* a = QAVP_InitializeAttrEntry(anchor_, source, name, typeText.data(), size, 0, 0,
                                                 nullptr, nullptr);
    if (a != nullptr) {
      a->AttrDelimiterEnd = StorageText(";");
      a->AttrDelimiterEndSize = 1;
    }
    return a;
  }
  void AcceptOnly(SourceEntry* source, AttributeEntry* a, const char* text) {
    std::string filter = std::string("+{SCAN(0,") + text + ")}";
    a->AttrFilterInfo = QAVP_InitializeAttrFilterInfo(anchor_, source, a, filter.data());
    ASSERT_NE(a->AttrFilterInfo, nullptr);
    source->UsingFilters = 1;
  }
  int Request(SourceEntry* source, int state) {
    QAVP_UpdateSourceEntryState(source, state);
    QAVP_QueueAndWaitDCHstatus(anchor_, source->pOwnTask, source);
    return source->SourceState;
  }
  void Online(SourceEntry* source) {
    ASSERT_EQ(Request(source, QAVP_Register), QAVP_Ready);
    ASSERT_EQ(Request(source, QAVP_Ready), QAVP_Active);
    QAVP_UpdateSourceEntryState(source, QAVP_Input);
  }

  void* handle_ = nullptr;
  DP_Anchor* anchor_ = nullptr;
  ProcessEntry* owner_ = nullptr;
  ApplicationEntry* application_ = nullptr;
  int tables_ = 0;
};

TEST_F(RowsToHost, GeneratedRecordsReachTheDataRoutineAsAwkComputesThem) {
  std::string directory = qtest::NamedDirectory("callback_records", true);
  std::string path = directory + "/records.txt";
  {
    std::ofstream out(path);
    for (int i = 0; i < 1000; ++i) {
      long counter = (static_cast<long>(i) * 7919 + 13) % 2000000;
      out << (i % 7 == 0 ? "drop" : "keep") << i << ";" << Thousands(counter) << ";" << i % 100
          << "." << (i * 37) % 100 / 10 << (i * 37) % 10 << ";" << Thousands(counter) << "\n";
    }
  }
  // What the host shows: the counter without separators, the gauge with its two
  // decimals, the quotient and the per-second rate (two seconds per record) as integers;
  // the host reads a four-byte value as unsigned, so a falling counter's rate wraps.
  std::optional<std::string> awk = qtest::RunProgram(
      {"awk", "-F;",
       "{c=$2; gsub(/,/,\"\",c); r=(NR==1?0:c-prev); prev=c;"
       " q=int(r/2); if (q<0) q+=4294967296;"
       " if ($1 !~ /drop/) printf \"%s %d %.2f %d %.0f\\n\", $1, c, $3, int(c/2), q}",
       path},
      "");
  ASSERT_TRUE(awk.has_value()) << "awk is missing or failed";
  std::optional<std::string> kept = qtest::RunProgram({"grep", "-v", "drop", path}, "");
  ASSERT_TRUE(kept.has_value()) << "grep is missing or failed";

  SourceEntry* source = Source("/bin/generate-records");
  ASSERT_NE(source, nullptr);
  AttributeEntry* name = Field(source, "Name", "D", "32");
  AcceptOnly(source, name, "keep");
  AttributeEntry* counter = Field(source, "Counter", "C", "2147483647");
  AttributeEntry* gauge = Field(source, "Gauge", "G", "2147483647");
  gauge->AttrScale = 2;
  Field(source, "Rate", "?", nullptr);
  std::string halfType = "C";
  AttributeEntry* half = QAVP_InitializeAttrEntry(anchor_, source, "Half", halfType.data(),
                                                  "2147483647", 0, 0, nullptr, nullptr);
  ASSERT_NE(half, nullptr);
  half->AttrOper1 = counter;
  half->AttrOper2 = StorageText("2");
  half->Oper2Number = 1;
  half->AttrOperator = '/';
  source->UsingDerivedAttributes = 1;
  Online(source);

  std::ifstream in(path);
  std::string line;
  std::ostringstream passed;
  size_t rows = 0;
  while (std::getline(in, line)) {
    auto* buffer = static_cast<BufferHeader*>(
        QAV0_GetStorage(static_cast<int32_t>(sizeof(BufferHeader) + line.size() + 1)));
    buffer->BuffSize = static_cast<int32_t>(sizeof(BufferHeader) + line.size() + 1);
    buffer->BuffState = QAVP_BUFF_VALID_DATA;
    buffer->DataLength = static_cast<int32_t>(line.size());
    memcpy(QAVP_BufferData(buffer), line.data(), line.size());
    IOEntry io{};
    io.pSSE = source;
    int passes = QAVP_MoveDataFromBufferToAttr(anchor_, &io, buffer);
    QAV0_FreeStorage(&buffer);
    test_seconds += 2;
    if (passes == 0) continue;
    passed << line << "\n";
    ASSERT_EQ(Request(source, QAVP_Output), QAVP_Active) << line;
    QAVP_UpdateSourceEntryState(source, QAVP_Input);
    ++rows;
  }
  ASSERT_TRUE(WaitForRows(rows)) << "the host saw " << DataCalls().size() << " of " << rows;
  std::ostringstream seen;
  for (const DataCall& call : DataCalls()) {
    const Row& v = call.values;
    auto at = [&](const char* key) {
      auto it = v.find(key);
      return it == v.end() ? std::string("<none>") : it->second;
    };
    seen << at("Name") << " " << at("Counter") << " " << at("Gauge") << " " << at("Half") << " "
         << at("Rate") << "\n";
  }
  EXPECT_EQ(passed.str(), *kept) << "the accept filter drops what grep -v drops";
  EXPECT_EQ(seen.str(), *awk);
}

// A record given as text reaches the host through the source's own worker; without one
// it borrows the anchor's status entry, which its lock gives to one caller at a time.
TEST_F(RowsToHost, RecordAsTextReachesTheHost) {
  SourceEntry* own = Source("/bin/own-worker");
  ASSERT_NE(own, nullptr);
  AttributeEntry* ownName = Field(own, "Name", "D", "32");
  Field(own, "Count", "C", "2147483647");
  AcceptOnly(own, ownName, "keep");
  Online(own);

  const char record[] = "keep1;1,234";
  ASSERT_EQ(QAVP_MoveDataToDCH(anchor_, own, record, static_cast<int32_t>(strlen(record))), 1);
  EXPECT_EQ(own->SourceState, QAVP_Input);
  EXPECT_EQ(own->pOwnTask, owner_);
  ASSERT_TRUE(WaitForRows(1));
  EXPECT_EQ(DataCalls()[0].values, (Row{{"Name", "keep1"}, {"Count", "1234"}}));

  // Rows that go nowhere: 0 and nothing for the host.
  struct Refused {
    const char* why;
    SourceEntry* source;
    const char* data;
    int32_t size;
  };
  const char zeroFirst[] = "\0keep2;5";
  const Refused refused[] = {
      {"no source", nullptr, "keep2;5", 7},
      {"nothing to cut before a zero byte", own, zeroFirst, 8},
      {"the accept filter drops it", own, "drop3;5", 7},
  };
  for (const Refused& r : refused)
    EXPECT_EQ(QAVP_MoveDataToDCH(anchor_, r.source, r.data, r.size), 0) << r.why;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(DataCalls().size(), 1u);

  // Borrowed entry: the source has no worker of its own.
  SourceEntry* routed = Source("/bin/routed");
  ASSERT_NE(routed, nullptr);
  Field(routed, "Name", "D", "32");
  Field(routed, "Count", "C", "2147483647");
  Online(routed);
  routed->pOwnTask = nullptr;
  ASSERT_NE(anchor_->pStatPE, nullptr);

  // While another holder keeps the lock, the hand-over waits for it.
  BSS1_GetLock(&anchor_->GlobalStatPELock);
  std::atomic<int> result{-1};
  std::thread caller([&] {
    const char text[] = "routed1;7";
    result = QAVP_MoveDataToDCH(anchor_, routed, text, static_cast<int32_t>(strlen(text)));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(result.load(), -1) << "the borrowed entry was used without its lock";
  EXPECT_EQ(DataCalls().size(), 1u);
  BSS1_ReleaseLock(&anchor_->GlobalStatPELock);
  caller.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(routed->pOwnTask, nullptr) << "the borrowed entry is given back";
  EXPECT_EQ(routed->SourceState, QAVP_Input);

  // Two routed sources at once: every row arrives, each caller is served in turn.
  SourceEntry* second = Source("/bin/routed-too");
  ASSERT_NE(second, nullptr);
  Field(second, "Name", "D", "32");
  Field(second, "Count", "C", "2147483647");
  Online(second);
  second->pOwnTask = nullptr;
  constexpr int kRowsEach = 50;
  std::atomic<int> sent{0};
  auto feed = [&](SourceEntry* source, const char* prefix) {
    for (int i = 0; i < kRowsEach; ++i) {
      std::string text = prefix + std::to_string(i) + ";" + std::to_string(i);
      sent += QAVP_MoveDataToDCH(anchor_, source, text.data(), static_cast<int32_t>(text.size()));
    }
  };
  std::thread a(feed, routed, "a");
  std::thread b(feed, second, "b");
  a.join();
  b.join();
  EXPECT_EQ(sent.load(), 2 * kRowsEach);
  ASSERT_TRUE(WaitForRows(2 + 2 * kRowsEach)) << DataCalls().size();
  std::map<char, int> perFeed;
  for (const DataCall& call : DataCalls()) ++perFeed[call.values.at("Name")[0]];
  EXPECT_EQ(perFeed['a'], kRowsEach);
  EXPECT_EQ(perFeed['b'], kRowsEach);
  EXPECT_EQ(perFeed['r'], 1);
  EXPECT_EQ(routed->pOwnTask, nullptr);
  EXPECT_EQ(second->pOwnTask, nullptr);
}

// Two script sources of one table that the metafile did not name apart share the node name;
// the host knows the table as one node, so rows of either reach it under the first source's
// handle and names.
TEST_F(RowsToHost, SecondUnnamedSourceOfATableDeliversUnderTheSharedHandle) {
  TableEntry* table =
      QAVP_InitializeTableEntry(application_, "SHARED", "S", "60", "table", QAVP_DP_FILE);
  ASSERT_NE(table, nullptr);
  SourceEntry* sources[2] = {};
  const char* commands[2] = {"/bin/first-script", "/bin/second-script"};
  for (int i = 0; i < 2; ++i) {
    sources[i] =
        QAVP_InitializeSourceEntry(anchor_, table, "SCRIPT", commands[i], nullptr, nullptr);
    ASSERT_NE(sources[i], nullptr);
    sources[i]->pOwnTask = owner_;
    Field(sources[i], "Name", "D", "32");
    Field(sources[i], "Count", "C", "2147483647");
  }
  ASSERT_EQ(table->pSE, sources[0]);
  ASSERT_EQ(table->MultipleSources, 0);
  ASSERT_STREQ(sources[0]->pSourceNodeName, sources[1]->pSourceNodeName);
  Online(sources[0]);
  ASSERT_EQ(Request(sources[1], QAVP_Ready), QAVP_Active);
  QAVP_UpdateSourceEntryState(sources[1], QAVP_Input);
  ASSERT_NE(sources[0]->Handle, 0u);
  EXPECT_EQ(sources[1]->Handle, sources[0]->Handle);

  struct Sent {
    SourceEntry* source;
    const char* record;
    Row seen;
  };
  const Sent rows[] = {
      {sources[1], "second1;5", {{"Name", "second1"}, {"Count", "5"}}},
      {sources[0], "first1;7", {{"Name", "first1"}, {"Count", "7"}}},
      {sources[1], "second2;9", {{"Name", "second2"}, {"Count", "9"}}},
  };
  for (const Sent& r : rows)
    ASSERT_EQ(
        QAVP_MoveDataToDCH(anchor_, r.source, r.record, static_cast<int32_t>(strlen(r.record))), 1)
        << r.record;
  ASSERT_TRUE(WaitForRows(3)) << "the host saw " << DataCalls().size() << " of 3 rows";
  std::vector<DataCall> calls = DataCalls();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].values, rows[i].seen) << rows[i].record;
    EXPECT_EQ(calls[i].source, sources[0]->pSourceNodeName) << rows[i].record;
  }

  // One of them going offline leaves the node, and its number, to the other; the last one
  // to leave ends it. (An expiry in the past sends each offline at once.)
  const uint32_t shared = sources[0]->Handle;
  DCHcomm* comm = anchor_->CommHandle;
  sources[0]->DataExpireTime = 0;
  ASSERT_EQ(Request(sources[0], QAVP_Inactive), QAVP_Ready);
  EXPECT_EQ(sources[1]->Handle, shared);
  EXPECT_NE(QAVP_FindGNXhandleEntry(comm, shared), nullptr) << "kept for the source still online";
  const char* after = "second3;11";
  ASSERT_EQ(QAVP_MoveDataToDCH(anchor_, sources[1], after, static_cast<int32_t>(strlen(after))), 1);
  ASSERT_TRUE(WaitForRows(4)) << "the row sent after the other source left";
  EXPECT_EQ(DataCalls()[3].values, (Row{{"Name", "second3"}, {"Count", "11"}}));
  QAVP_UpdateSourceEntryState(sources[1], QAVP_Input);
  sources[1]->DataExpireTime = 0;
  ASSERT_EQ(Request(sources[1], QAVP_Inactive), QAVP_Ready);
  EXPECT_EQ(sources[1]->Handle, 0u);
  EXPECT_EQ(QAVP_FindGNXhandleEntry(comm, shared), nullptr) << "freed with the last one";
}

}  // namespace
