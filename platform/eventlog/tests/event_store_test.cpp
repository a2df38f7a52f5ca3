// The event-log store: whole records back as written (non-ASCII and awkward texts
// included), consecutive numbers across writing processes, clear, wrap and a full log, reading
// forward in budgets that never stall at a large record, damaged lines, a stopped holder
// of a log's lock, and the opening of local, registered, unknown and remote logs.
#include "qevtlog/event_store.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "eventlog_fixture.h"
#include "qevtlog/event_accounts.h"
#include "qevtlog/event_sources.h"
#include "qevtlog/eventlog.h"
#include "qreg/registry.h"
#include "qtest/stopped_lock_holder.h"
#include "qtest/trace_capture.h"

namespace {

using qevt_test::EventLogCase;

// The helpers read logs through the public calls, as a program would; the tests turn to Slurp
// where the stored bytes themselves matter.
class EventStore : public EventLogCase {
 protected:
  // Reads batch after batch until a call does not succeed. The end of the log and a real error
  // both end the loop, so a test has to check how many records came back.
  std::vector<qevt::EventRecord> ReadAll(const std::string& log, uint32_t from = 1,
                                         size_t budget = 64 * 1024) {
    std::unique_ptr<qevt::EventLogHandle> handle;
    EXPECT_EQ(qevt::ERROR_SUCCESS, qevt::OpenEventLog(nullptr, log.c_str(), &handle));
    std::vector<qevt::EventRecord> all, batch;
    if (!handle) return all;
    while (qevt::ReadEventLog(*handle, from, budget, &batch) == qevt::ERROR_SUCCESS) {
      for (qevt::EventRecord& record : batch) all.push_back(std::move(record));
      // Goes on from the last number received, not from a count, so gaps do no harm: after 2 it
      // asks for 3 and may get 4. This relies on a successful read bringing at least one record.
      from = all.back().record_number + 1;
    }
    return all;
  }
  // An empty log gives {0, 0}. A log that does not open gives the same pair, but has failed the
  // expectation above by then.
  std::pair<uint32_t, uint32_t> OldestAndCount(const std::string& log) {
    std::unique_ptr<qevt::EventLogHandle> handle;
    EXPECT_EQ(qevt::ERROR_SUCCESS, qevt::OpenEventLog(nullptr, log.c_str(), &handle));
    uint32_t oldest = 0, count = 0;
    if (!handle) return {0, 0};
    EXPECT_EQ(qevt::ERROR_SUCCESS, qevt::GetOldestEventLogRecord(*handle, &oldest));
    EXPECT_EQ(qevt::ERROR_SUCCESS, qevt::GetNumberOfEventLogRecords(*handle, &count));
    return {oldest, count};
  }
  // The id is the caller's mark for telling records apart; account, computer and time stay as
  // NewEvent sets them.
  static qevt::NewEvent Event(const std::string& log, uint32_t id,
                              std::vector<std::string> strings = {}) {
    qevt::NewEvent event;
    event.log = log;
    event.source = "Tester";
    event.event_id = id;
    event.strings = std::move(strings);
    return event;
  }
};

TEST_F(EventStore, RecordsComeBackWholeWithEveryField) {
  qevt::NewEvent event;
  event.log = "Application";
  event.source = "Service Control Manager";
  event.event_id = 0xC0000403;
  event.event_type = qevt::EVENTLOG_AUDIT_FAILURE;
  event.category = 12;
  // Texts that need care in a blank-separated line: the empty one is stored as "-", "-" itself as
  // "%2D", "100% | done" as "100%25%20%7C%20done", and the tab and line end as %09 and %0A. Bytes
  // of non-ASCII characters go in unchanged.
  event.strings = {"Grüße aus Köln", "日本語", "", "-", "100% | done", "tab\there\nline"};
  // Stored as "00FF7F20"; the zero byte would cut the data short if it were handled as a C string.
  event.data = {0x00, 0xFF, 0x7F, 0x20};
  event.user_sid = "S-1-5-18";
  event.computer = "REMOTE PC";
  // A time given by the caller is kept, while time_written is the moment of the write and so must
  // not come out earlier.
  event.time_generated = 1704161035;
  uint32_t number = 0;
  ASSERT_EQ(qevt::ERROR_SUCCESS, qevt::WriteEvent(event, &number));
  EXPECT_EQ(1u, number);

  // Through the writer the suite's programs use: the process's own account.
  QEVT_Source* source = QEVT_RegisterEventSource(nullptr, "QuendalTest");
  ASSERT_NE(nullptr, source);
  const char* strings[] = {"Ünïcödé", "second"};
  const uint8_t data[] = {1, 2, 3};
  // No SID is passed here, and the record is expected to carry the process's own.
  EXPECT_EQ(1, QEVT_ReportEvent(source, QEVT_WARNING_TYPE, 3, 0x80000002, nullptr, 2, sizeof data,
                                strings, data));
  QEVT_DeregisterEventSource(source);

  // The source "QuendalTest" is not registered by this test, so its record lands in Application
  // behind the first one.
  std::vector<qevt::EventRecord> records = ReadAll("Application");
  ASSERT_EQ(2u, records.size());
  const qevt::EventRecord& first = records[0];
  EXPECT_EQ(1u, first.record_number);
  EXPECT_EQ(0xC0000403u, first.event_id);
  EXPECT_EQ(qevt::EVENTLOG_AUDIT_FAILURE, first.event_type);
  EXPECT_EQ(12, first.category);
  EXPECT_EQ("Service Control Manager", first.source);
  EXPECT_EQ("REMOTE PC", first.computer);
  EXPECT_EQ("S-1-5-18", first.user_sid);
  EXPECT_EQ(event.strings, first.strings);
  EXPECT_EQ(event.data, first.data);
  EXPECT_EQ(1704161035u, first.time_generated);
  EXPECT_GE(first.time_written, first.time_generated);

  const qevt::EventRecord& second = records[1];
  EXPECT_EQ(2u, second.record_number);
  EXPECT_EQ("QuendalTest", second.source);
  EXPECT_EQ(qevt::ComputerName(), second.computer);
  EXPECT_EQ(qevt::ProcessUserSid(), second.user_sid);
  // The extra parentheses keep the macro from taking the comma between the braces as the end of
  // its argument.
  EXPECT_EQ((std::vector<std::string>{"Ünïcödé", "second"}), second.strings);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), second.data);
  // No time was given for this record, so both times come from the same write.
  EXPECT_EQ(second.time_written, second.time_generated);

  // The readable line keeps its fields in their order at the end of the stored line.
  std::string stored = Slurp("Application.log");
  // The order is source, type word, id, category, strings. The line end in the searched text shows
  // that nothing follows the strings.
  EXPECT_NE(std::string::npos, stored.find(" QuendalTest WARNING 0x80000002 3 Ünïcödé second\n"))
      << stored;
  // The empty string leaves two blanks in a row, and the line end within the last string has
  // become a blank; kept as it was, it would split the stored line in two.
  EXPECT_NE(
      std::string::npos,
      stored.find(" EVENT 0xC0000403 12 Grüße aus Köln 日本語  - 100% | done tab\there line\n"))
      << stored;
}

// The writers share nothing but the files, so numbers without gaps or doubles show that finding
// the next number and appending the line happen as one step between processes.
TEST_F(EventStore, NumbersStayConsecutiveWhenProcessesWriteAtOnce) {
  constexpr int kWriters = 6, kEach = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      // Ids do not overlap between writers, as 40 is far below 1000: writer 2 uses 2000 to 2039.
      for (int i = 0; i < kEach; ++i)
        failures +=
            qevt::WriteEvent(Event("Application", static_cast<uint32_t>(w * 1000 + i))) != 0;
      // _exit skips the exit handlers and stream buffers copied from the parent, which would
      // otherwise run or be flushed a second time. At most 40 failures fit the 8 bits of an exit
      // status.
      _exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<qevt::EventRecord> records = ReadAll("Application");
  ASSERT_EQ(static_cast<size_t>(kWriters * kEach), records.size());
  std::set<uint32_t> ids;
  // Reading order must be number order, 1 to 240. The set then shows that no write was lost or
  // stored twice, since a double would leave fewer than 240 ids.
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(i + 1, records[i].record_number);
    ids.insert(records[i].event_id);
  }
  EXPECT_EQ(records.size(), ids.size()) << "every write is one record";
  EXPECT_EQ(std::make_pair(1u, static_cast<uint32_t>(kWriters * kEach)),
            OldestAndCount("Application"));
}

// A process stopped while it holds a log's lock, as a writer or a reader holds it (Ctrl-Z,
// a debugger), holds no other process: each write waits kStoreLockWait and fails with
// nothing written, a read returns the records whole (without the lock while a writer holds
// it), and the trace says each once. Once the holder is gone the next write takes the next
// number.
TEST_F(EventStore, AStoppedSharerHoldsNoOtherProcess) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* log;
    qtest::StoppedLockHolder::Kind held;
    bool readWithout;  // the read goes without the lock
  };
  // An exclusive hold shuts out writes and reads. A shared hold shuts out writes but lets a reader
  // share the lock, so that read has nothing to report. Each case has a log of its own, as stalls
  // are remembered by lock path.
  for (const Case& c : {Case{"HeldByWriter", qtest::StoppedLockHolder::kFlockExclusive, true},
                        Case{"HeldByReader", qtest::StoppedLockHolder::kFlockShared, false}}) {
    SCOPED_TRACE(c.log);
    // Written before the holder starts, so that there are records to read and a file to compare
    // while the lock is held.
    for (uint32_t i = 1; i <= 3; ++i) ASSERT_EQ(0u, qevt::WriteEvent(Event(c.log, i, {"kept"})));
    const std::string stored = Slurp(std::string(c.log) + ".log");
    const std::string lock = dir_ + "/" + c.log + ".lock";
    // Capturing starts before the lock is taken, so the first stalled call is already in the
    // trace.
    qtest::TraceCapture trace("ERROR");
    qtest::StoppedLockHolder holder(lock, c.held);
    ASSERT_EQ("", holder.error());
    // Filled on the calling thread and checked on the test's own thread after get().
    struct Outcome {
      uint32_t writes[2];
      Clock::duration longest{};
      uint32_t read;
      std::vector<qevt::EventRecord> records;
    };
    // On a thread of its own, so that a wait without end fails the test instead of
    // holding it; the holder's end frees it in any case.
    auto calls = std::async(std::launch::async, [&c] {
      Outcome outcome;
      // Two writes, because the second one belongs to the stall that the first has reported and
      // must not be traced again.
      for (uint32_t& result : outcome.writes) {
        const auto start = Clock::now();
        result = qevt::WriteEvent(Event(c.log, 9, {"lost"}));
        outcome.longest = std::max(outcome.longest, Clock::now() - start);
      }
      std::unique_ptr<qevt::EventLogHandle> handle;
      qevt::OpenEventLog(nullptr, c.log, &handle);
      // The budget of 1 MiB is ample for three short records, so a single read should bring them
      // together.
      outcome.read = handle ? qevt::ReadEventLog(*handle, 1, 1 << 20, &outcome.records)
                            : qevt::ERROR_INVALID_HANDLE;
      return outcome;
    });
    const bool done = calls.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Must come before the assertion: a failed one returns from the test, and the destructor of a
    // future from std::async waits for its thread, which could then hang on the lock still held.
    holder.Release();
    ASSERT_TRUE(done) << "a call waited on the stopped holder's lock";
    const Outcome outcome = calls.get();
    EXPECT_EQ(qevt::ERROR_WRITE_FAULT, outcome.writes[0]);
    EXPECT_EQ(qevt::ERROR_WRITE_FAULT, outcome.writes[1]);
    // The longer of the two waits is compared, which rules out that both writes gave up at once.
    EXPECT_GE(outcome.longest, qevt::kStoreLockWait) << "a write waited for the lock first";
    EXPECT_EQ(stored, Slurp(std::string(c.log) + ".log")) << "nothing written without the lock";
    ASSERT_EQ(qevt::ERROR_SUCCESS, outcome.read);
    ASSERT_EQ(3u, outcome.records.size());
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(i + 1, outcome.records[i].record_number);
      EXPECT_EQ(std::vector<std::string>{"kept"}, outcome.records[i].strings);
    }
    // Repeats the start of the message traced in StoreLock's constructor; a change of wording
    // there has to be made here too.
    const std::string held = "another process has held " + lock + " for over " +
                             std::to_string(qevt::kStoreLockWait.count()) + " s: ";
    EXPECT_EQ(1, trace.Count(held + "records of the log are not written")) << trace.Text();
    // A stall is kept by path and kind of lock, so under the exclusive holder the read has its own
    // message beside that of the writes.
    EXPECT_EQ(c.readWithout ? 1 : 0, trace.Count(held + "the log is read without it"));

    uint32_t number = 0;
    ASSERT_EQ(0u, qevt::WriteEvent(Event(c.log, 4), &number));
    // Three records were there before, so 4 shows that the two failed writes used up no number.
    EXPECT_EQ(4u, number) << "numbering goes on once the lock is free";
    EXPECT_EQ(std::make_pair(1u, 4u), OldestAndCount(c.log));
  }
}

TEST_F(EventStore, ClearRestartsNumberingAndWrapDropsTheOldest) {
  for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(0u, qevt::WriteEvent(Event("System", i)));
  EXPECT_EQ(std::make_pair(1u, 5u), OldestAndCount("System"));
  ASSERT_EQ(0u, qevt::ClearEventLog("System"));
  // A cleared log has no oldest record, which is told as number 0 and not as an error.
  EXPECT_EQ(std::make_pair(0u, 0u), OldestAndCount("System"));
  uint32_t number = 0;
  ASSERT_EQ(0u, qevt::WriteEvent(Event("System", 7), &number));
  EXPECT_EQ(1u, number);

  // The limit is in bytes. A stored line holds the 40 characters twice, as a field and in the
  // readable text, so at more than 80 bytes a line fewer than 52 of the 200 records fit and the
  // log has to wrap.
  setenv("QUENDAL_EVENTLOG_MAX_SIZE", "4096", 1);
  for (uint32_t i = 0; i < 200; ++i)
    ASSERT_EQ(0u, qevt::WriteEvent(Event("Wrapped", i, {std::string(40, 'x')})));
  auto [oldest, count] = OldestAndCount("Wrapped");
  EXPECT_GT(oldest, 1u) << "the oldest records went";
  // The newest number is oldest + count - 1: with oldest 171 and 30 records left that is 200, the
  // number of writes.
  EXPECT_EQ(200u, oldest + count - 1) << "numbering went on";
  EXPECT_LE(Slurp("Wrapped.log").size(), 4096u);
  std::vector<qevt::EventRecord> records = ReadAll("Wrapped");
  ASSERT_EQ(count, records.size());
  EXPECT_EQ(oldest, records.front().record_number);
  // Ids start at 0 and numbers at 1, so record 200 carries id 199.
  EXPECT_EQ(199u, records.back().event_id);
}

// A log that does not wrap is full at its size: the write that would pass it is refused,
// through the store and through the programs' writer alike, and the records stay until the
// log is cleared.
TEST_F(EventStore, ALogThatDoesNotWrapIsFullAtItsSize) {
  setenv("QUENDAL_EVENTLOG_MAX_SIZE", "4096", 1);
  setenv("QUENDAL_EVENTLOG_WRAP", "N", 1);
  uint32_t written = 0;
  uint32_t error = qevt::ERROR_SUCCESS;
  // Stops at the first refusal with its code in error; written then counts the records that went
  // in. The bound of 200 ends the loop should the log not fill up.
  while (written < 200 &&
         (error = qevt::WriteEvent(Event("Application", written, {std::string(40, 'x')}))) ==
             qevt::ERROR_SUCCESS)
    ++written;
  EXPECT_EQ(qevt::ERROR_LOG_FILE_FULL, error);
  ASSERT_GT(written, 0u);
  ASSERT_LT(written, 200u);
  // Oldest still 1 and a count equal to the successful writes: the refused write neither dropped a
  // record nor added one.
  EXPECT_EQ(std::make_pair(1u, written), OldestAndCount("Application")) << "nothing dropped";
  const std::string kept = Slurp("Application.log");
  EXPECT_LE(kept.size(), 4096u);

  QEVT_Source* source = QEVT_RegisterEventSource(nullptr, "QuendalTest");
  ASSERT_NE(nullptr, source);
  const char* strings[] = {"one more"};
  // The same report is made through both calls: this one returns the error code, while
  // QEVT_ReportEvent has just 0 for failure and 1 for success.
  EXPECT_EQ(qevt::ERROR_LOG_FILE_FULL,
            QEVT_ReportEventError(source, QEVT_ERROR_TYPE, 0, 11, nullptr, 1, 0, strings, nullptr));
  EXPECT_EQ(0, QEVT_ReportEvent(source, QEVT_ERROR_TYPE, 0, 11, nullptr, 1, 0, strings, nullptr));
  // A byte-for-byte comparison, which would also show part of a line left behind by a refused
  // write.
  EXPECT_EQ(kept, Slurp("Application.log"));
  EXPECT_EQ(qevt::ERROR_INVALID_HANDLE, QEVT_ReportEventError(nullptr, QEVT_ERROR_TYPE, 0, 11,
                                                              nullptr, 1, 0, strings, nullptr));

  ASSERT_EQ(qevt::ERROR_SUCCESS, qevt::ClearEventLog("Application"));
  // The source registered before the clear goes on working, and its record is number 1 of the
  // emptied log.
  EXPECT_EQ(qevt::ERROR_SUCCESS,
            QEVT_ReportEventError(source, QEVT_ERROR_TYPE, 0, 11, nullptr, 1, 0, strings, nullptr));
  EXPECT_EQ(std::make_pair(1u, 1u), OldestAndCount("Application"));
  QEVT_DeregisterEventSource(source);
}

// A log's files are the owner's alone, before and after a wrap, and a wrap writes through
// a name of its own: a link another user placed at a guessable name is left untouched.
TEST_F(EventStore, StoresAreOwnerOnlyAndAWrapFollowsNoPlantedLink) {
  const std::string planted = dir_ + "/planted-target";
  // The link's target does not exist, so a write that followed the link would create it; its
  // absence is the proof looked for below.
  ASSERT_EQ(0, symlink(planted.c_str(), (dir_ + "/Security.log.wrap").c_str()));
  setenv("QUENDAL_EVENTLOG_MAX_SIZE", "4096", 1);
  for (uint32_t i = 0; i < 200; ++i)
    ASSERT_EQ(0u, qevt::WriteEvent(Event("Security", i, {std::string(40, 'x')})));
  // Without a wrap in these 200 writes the checks that follow would prove nothing.
  EXPECT_GT(OldestAndCount("Security").first, 1u) << "the log wrapped";
  EXPECT_FALSE(std::ifstream(planted).good()) << "the wrap wrote through the planted link";
  std::set<std::string> files;  // of the log
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("Security", 0) != 0) continue;
    files.insert(name);
    // stat follows links, and this one leads to a missing file, so it would fail. The name is
    // already in the set, so the link still counts among the files.
    if (entry.is_symlink()) continue;
    struct stat info {};
    ASSERT_EQ(0, stat(entry.path().c_str(), &info));
    // The mask leaves the permission bits and drops the file type, which st_mode holds as well.
    EXPECT_EQ(0600u, info.st_mode & 0777) << name;
  }
  // Comparing the whole set checks two things at once: the planted link is still there, and the
  // wrap left no extra file of its own.
  EXPECT_EQ((std::set<std::string>{"Security.log", "Security.lock", "Security.log.wrap"}), files)
      << "no temporary file left beside the log";
}

TEST_F(EventStore, ReadingForwardReturnsWholeRecordsAndNeverStallsAtALargeOne) {
  ASSERT_EQ(0u, qevt::WriteEvent(Event("Application", 1, {"small"})));
  // A record bigger than the reader's budget: a fixed buffer of that size would stop here.
  ASSERT_EQ(0u, qevt::WriteEvent(Event(
                    "Application", 2,
                    {std::string(30000, 'L'), std::string(30000, 'M'), std::string(30000, 'N')})));
  // Records behind the large one show that reading gets past it and on to the end.
  for (uint32_t i = 3; i <= 50; ++i)
    ASSERT_EQ(0u, qevt::WriteEvent(Event("Application", i, {"after"})));

  std::unique_ptr<qevt::EventLogHandle> handle;
  ASSERT_EQ(0u, qevt::OpenEventLog(nullptr, "Application", &handle));
  std::vector<qevt::EventRecord> batch;
  // The strings alone come to 90,000 bytes against a budget of 1024, and the stored line is longer
  // than one 65,536-byte read chunk.
  ASSERT_EQ(0u, qevt::ReadEventLog(*handle, 2, 1024, &batch));
  ASSERT_EQ(1u, batch.size()) << "one whole record, bigger than the budget";
  EXPECT_EQ(2u, batch[0].record_number);
  // The last string is checked because a record cut off at some buffer's size would lose its end
  // first.
  EXPECT_EQ(std::string(30000, 'N'), batch[0].strings[2]);

  // Any starting number finds its record (the search over the file), in budgets.
  for (uint32_t from : {1u, 3u, 17u, 49u, 50u}) {
    std::vector<qevt::EventRecord> records = ReadAll("Application", from, 300);
    // Numbers run from 1 to 50, so starting at 17 leaves 51 - 17 = 34 records.
    ASSERT_EQ(51u - from, records.size()) << from;
    EXPECT_EQ(from, records.front().record_number);
    EXPECT_EQ(50u, records.back().record_number);
  }
  // One past the newest number is the end of the log, the result on which ReadAll's loop normally
  // stops. The batch still held record 2 from the read above, so the read must have emptied it.
  EXPECT_EQ(qevt::ERROR_HANDLE_EOF, qevt::ReadEventLog(*handle, 51, 1024, &batch));
  EXPECT_TRUE(batch.empty());
}

TEST_F(EventStore, LinesAcrossTheReadChunksComeBackWhole) {
  // Lines of many lengths, so that many of them straddle the ends of the reader's chunks.
  std::vector<std::string> written;
  for (uint32_t i = 1; i <= 400; ++i) {
    // Gives lengths between 1 and 3001 that jump about, 978, 1955, 2932, 908 and so on. The letter
    // changes from record to record, so bytes of a neighbouring line would show up in the
    // comparison.
    written.push_back(std::string(1 + (i * 977) % 3001, static_cast<char>('a' + i % 26)));
    ASSERT_EQ(0u, qevt::WriteEvent(Event("Application", i, {written.back(), "end"})));
  }
  // The three budgets give batches of medium size, one batch with room for the whole log, and
  // batches of a few records, so that reading resumes at many different offsets.
  for (size_t budget : {size_t{64 * 1024}, size_t{4 * 1024 * 1024}, size_t{5000}}) {
    std::vector<qevt::EventRecord> records = ReadAll("Application", 1, budget);
    ASSERT_EQ(written.size(), records.size()) << budget;
    for (size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(i + 1, records[i].record_number) << budget;
      ASSERT_EQ(written[i], records[i].strings.at(0)) << budget << " " << i;
      // The short string behind the long one shows that the long one ended at the right byte.
      ASSERT_EQ("end", records[i].strings.at(1)) << budget << " " << i;
    }
  }
  std::vector<qevt::EventRecord> tail = ReadAll("Application", 333);
  // Records 333 to 400 are 68, and record 333 is at index 332 because numbers start at 1.
  ASSERT_EQ(68u, tail.size());
  EXPECT_EQ(written[332], tail.front().strings.at(0));
}

TEST_F(EventStore, DamagedLinesArePassedOverAndATornLineIsClosed) {
  for (uint32_t i = 1; i <= 5; ++i) ASSERT_EQ(0u, qevt::WriteEvent(Event("Application", i)));
  std::string stored = Slurp("Application.log");
  // Record 3 damaged in the middle, and a writer that died half-way through a line.
  size_t third = stored.find("\n3 ") + 1;
  // Skips the "3 " and overwrites the ten characters behind it, where the time stands. The line
  // keeps a legible number but can no longer be decoded.
  stored.replace(third + 2, 10, "%%zz\x01 junk");
  // Has a number and one time, then breaks off inside the second time without a line end.
  stored += "6 1704161035 17041";
  // The temporary stream is closed at the end of the statement, so the whole text is in the file
  // before the next read opens it.
  std::ofstream(dir_ + "/Application.log", std::ios::binary | std::ios::trunc) << stored;

  std::vector<uint32_t> numbers;
  for (const qevt::EventRecord& record : ReadAll("Application"))
    numbers.push_back(record.record_number);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 4, 5}), numbers);

  uint32_t number = 0;
  ASSERT_EQ(0u, qevt::WriteEvent(Event("Application", 7), &number));
  // Record 6 cannot be read, but its line starts with a whole number and a blank, which is enough
  // for RecordNumberOfLine; giving out 6 again would put two lines with that number in the log.
  EXPECT_EQ(7u, number) << "the torn line's number counts as used";
  numbers.clear();
  for (const qevt::EventRecord& record : ReadAll("Application"))
    numbers.push_back(record.record_number);
  // 7 is readable because the write first ended the torn line; joined to it, the new record would
  // have been lost as well.
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 4, 5, 7}), numbers);

  // A line over the record limit is passed over too.
  std::ofstream(dir_ + "/Application.log", std::ios::binary | std::ios::app)
      << "8 " << std::string(qevt::kMaxRecordLine + 10, 'z') << "\n";
  ASSERT_EQ(0u, qevt::WriteEvent(Event("Application", 9), &number));
  // The overlong line starts with "8 ", so its number counts as used too, although the record is
  // not returned.
  EXPECT_EQ(9u, number);
  std::vector<qevt::EventRecord> records = ReadAll("Application", 6);
  // From 6 on, 7 and 9 are left: 6 is torn and 8 is over the limit.
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(9u, records[1].record_number);
}

TEST_F(EventStore, OpeningLogsByNameAndServer) {
  struct Case {
    const char* server;
    const char* log;
    uint32_t expected;
  };
  // Registering a source under it is what makes "Quendal Log" a known log, while "NoSuchLog" has
  // neither a registration nor records.
  ASSERT_EQ(0, qevt::RegisterEventSourceInRegistry({"Quendal Log", "Agent", "", "", 0}));
  std::string own = "\\\\" + qevt::ComputerName();
  // A log's name becomes a file name in the store directory, so a name with a path separator, or
  // "..", is refused as a bad parameter and not looked up. For the server, null, empty text, the
  // computer's own name and "localhost" mean this machine.
  for (const Case& c : std::initializer_list<Case>{
           {nullptr, "Application", qevt::ERROR_SUCCESS},
           {nullptr, "Security", qevt::ERROR_SUCCESS},
           {nullptr, "Quendal Log", qevt::ERROR_SUCCESS},  // registered, no records yet
           {nullptr, "NoSuchLog", qevt::ERROR_FILE_NOT_FOUND},
           {nullptr, "", qevt::ERROR_INVALID_PARAMETER},
           {nullptr, "..", qevt::ERROR_INVALID_PARAMETER},
           {nullptr, "../Application", qevt::ERROR_INVALID_PARAMETER},
           {nullptr, "a\\b", qevt::ERROR_INVALID_PARAMETER},
           {"", "System", qevt::ERROR_SUCCESS},
           {own.c_str(), "System", qevt::ERROR_SUCCESS},
           {"localhost", "System", qevt::ERROR_SUCCESS},
           {"\\\\winhost.example.test", "System",
            qevt::ERROR_ACCESS_DENIED},  // no share connection
       }) {
    std::unique_ptr<qevt::EventLogHandle> handle;
    EXPECT_EQ(c.expected, qevt::OpenEventLog(c.server, c.log, &handle))
        << (c.server ? c.server : "-") << " " << c.log;
    // A handle is handed out exactly when the call succeeds.
    EXPECT_EQ(c.expected == 0, handle != nullptr);
  }
  qevt::NewEvent bad = Event("Application", 1);
  // DecodeRecordLine refuses a record without a source, so the write has to refuse it first; the
  // same holds for the one string too many below.
  bad.source.clear();
  EXPECT_EQ(qevt::ERROR_INVALID_PARAMETER, qevt::WriteEvent(bad));
  bad = Event("Application", 1, std::vector<std::string>(qevt::kMaxInsertionStrings + 1, "s"));
  EXPECT_EQ(qevt::ERROR_INVALID_PARAMETER, qevt::WriteEvent(bad));
  EXPECT_EQ(qevt::ERROR_INVALID_PARAMETER, qevt::WriteEvent(Event("../escape", 1)));
}

TEST_F(EventStore, SourcesLiveInTheRegistryAndChooseTheirLog) {
  ASSERT_EQ(0, qevt::RegisterEventSourceInRegistry({"System", "Disk Watcher",
                                                    "%QUENDAL_HOME%\\messages\\disk.cat",
                                                    "%QUENDAL_HOME%\\messages\\cat.cat", 4}));
  ASSERT_EQ(0, qevt::SetPrimaryModule("System", "Disk Watcher"));
  // A backslash separates registry keys, so this name would make two levels below the log in place
  // of one.
  EXPECT_NE(0, qevt::RegisterEventSourceInRegistry({"System", "a\\b", "x", "", 0}))
      << "one key part";

  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_SUCCESS,
            QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE,
                         "SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\Disk Watcher",
                         QREG_KEY_READ, &key));
  char value[256];
  // length goes in as the size of the buffer, so it is set anew from value before the query.
  uint32_t type = 0, length = sizeof value;
  ASSERT_EQ(QREG_SUCCESS, QREG_QueryValue(key, "EventMessageFile", &type, value, &length));
  // The type marks text with variables in it, and the value is expected back with %QUENDAL_HOME%
  // still in place, not expanded.
  EXPECT_EQ(QREG_EXPAND_SZ, type);
  EXPECT_STREQ("%QUENDAL_HOME%\\messages\\disk.cat", value);
  QREG_CloseKey(key);

  EXPECT_EQ("System", qevt::LogOfSource("disk watcher")) << "names compare ignoring case";
  // A source without a registration falls back to Application.
  EXPECT_EQ("Application", qevt::LogOfSource("Unregistered"));
  QEVT_Source* source = QEVT_RegisterEventSource(nullptr, "Disk Watcher");
  ASSERT_NE(nullptr, source);
  const char* strings[] = {"/var"};
  // No log is named here: the registration alone sends the record to System. The SID passed in is
  // kept in place of the process's own.
  EXPECT_EQ(1,
            QEVT_ReportEvent(source, QEVT_ERROR_TYPE, 1, 17, "S-1-22-1-0", 1, 0, strings, nullptr));
  QEVT_DeregisterEventSource(source);
  std::vector<qevt::EventRecord> records = ReadAll("System");
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("S-1-22-1-0", records[0].user_sid);
  // The record must be in System and not in the default log as well.
  EXPECT_EQ(std::string::npos, Slurp("Application.log").find("Disk Watcher"));
}

}  // namespace
