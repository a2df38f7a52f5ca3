// The FILE server end to end: a FILE provider started through the exports loads metafiles
// with QAVP_LoadMetafile; its servers sample real files that the test writes, grows,
// truncates and leaves missing, and the host's routines receive the rows.
#include "xdpudp/file_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "file_server_fixture.h"
#include "qfn/bss1.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"
#include "xdpudp/anchor.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/lookups.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_api.h"

namespace {

using namespace file_server_testing;

TEST_F(FileServerTest, TailDeliversAppendedLinesAndRereadsATruncatedFile) {
  qtest::TraceCapture trace("ERROR");
  std::string path = Path("tail.log");
  Append(path, "old line\n");
  ASSERT_EQ(Load("TAILED", "//SOURCE FILE " + path), 0);
  ASSERT_TRUE(Online("TAILED"));
  ASSERT_TRUE(PositionedAtTheEnd("TAILED"));
  auto written = Clock::now();
  Append(path, "new 1\n");
  auto row = WaitFor([](const Call& c) { return c.line == "new 1"; });
  ASSERT_TRUE(row.has_value());
  EXPECT_LT(row->at - written, std::chrono::milliseconds(1000))
      << "the change notification wakes the server";
  Append(path, "new 2\nnew 3\n");
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.line == "new 3"; }).has_value());

  std::optional<std::string> truncated = qtest::RunProgram({"truncate", "-s", "0", path}, "", 30);
  ASSERT_TRUE(truncated.has_value()) << "truncate is missing or failed";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Append(path, "after truncation\n");
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.line == "after truncation"; }).has_value());
  std::vector<std::string> lines;
  for (const Call& c : Rows("TAILED")) lines.push_back(c.line);
  EXPECT_EQ(lines, (std::vector<std::string>{"new 1", "new 2", "new 3", "after truncation"}))
      << "the old line is never sent, each new one once";
  EXPECT_TRUE(trace.Has("switched or re-creation detected"));
}

// A line that its writer has not finished when a sample reaches the end of the file, the
// rest coming in a later write: the line is sent once and whole after the rest came, and
// a last line that nobody finishes is sent as it is a moment later. The server's samples
// are kept out while the rest is written by holding the source's I/O lock.
TEST_F(FileServerTest, TailSendsALineFinishedByALaterWriteOnceAndWhole) {
  std::string path = Path("unfinished.log");
  Append(path, "old line\n");
  ASSERT_EQ(Load("UNFINISHED", "//SOURCE FILE " + path), 0);
  ASSERT_TRUE(Online("UNFINISHED"));
  ASSERT_TRUE(PositionedAtTheEnd("UNFINISHED"));
  Append(path, "first\nsecond, wri");
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.line == "first"; }).has_value());
  IOEntry* io = IOEntryOf("UNFINISHED");
  ASSERT_NE(io, nullptr);
  BSS1_GetLock(&io->EntryLock);  // the sample that sent "first" has read to the end
  Append(path, "tten in two writes\nthird\nno line end");
  BSS1_ReleaseLock(&io->EntryLock);
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.line == "no line end"; }).has_value());
  std::vector<std::string> lines;
  for (const Call& c : Rows("UNFINISHED")) lines.push_back(c.line);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second, written in two writes", "third",
                                             "no line end"}));
}

// A file rewritten in place between two samples and already longer than the end read last:
// after a copytruncate rotation with a busy writer, or written over from its top. The first
// line stays the same, as in files that begin with a header, so only the content past it
// tells the new file from the old one. The server's samples are kept out while the file is
// rewritten by holding the source's I/O lock.
TEST_F(FileServerTest, TailRereadsAFileRewrittenPastItsOldEndBetweenSamples) {
  struct Case {
    const char* name;
    bool truncateFirst;  // emptied before it is written again, else written over
  };
  const Case cases[] = {{"truncated, then written past the old end", true},
                        {"written over from the top, longer than before", false}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qtest::TraceCapture trace("ERROR");
    std::string table = "REWRITTEN" + std::to_string(++round);
    std::string path = Path(table + ".log");
    Append(path, "header\nold line\n");
    ASSERT_EQ(Load(table, "//SOURCE FILE " + path), 0);
    ASSERT_TRUE(Online(table));
    ASSERT_TRUE(PositionedAtTheEnd(table));
    Append(path, "before 1\nbefore 2\n");
    ASSERT_TRUE(WaitFor([&](const Call& r) {
                  return r.table == table && r.line == "before 2";
                }).has_value());

    DP_Anchor* anchor = QAVP_GetMainDPanchor(QAVP_DP_FILE);
    ASSERT_NE(anchor, nullptr);
    ApplicationEntry* application =
        QAVP_LocateApplicationByName(anchor, ("APP" + table).c_str(), int(table.size() + 3));
    ASSERT_NE(application, nullptr);
    TableEntry* entry = QAVP_LocateTableByName(application, table.c_str(), int(table.size()));
    ASSERT_TRUE(entry != nullptr && entry->pSE != nullptr && entry->pSE->pIOEntry != nullptr);
    IOEntry* io = entry->pSE->pIOEntry;
    // The old end (34 bytes) falls inside "after 2": resuming there would lose the first
    // lines and deliver the rest of a torn one.
    const std::string rewritten = "header\nafter 1\nafter 2 of the new file\nafter 3\n";
    BSS1_GetLock(&io->EntryLock);
    if (c.truncateFirst) {
      EXPECT_EQ(truncate(path.c_str(), 0), 0);
      // Time for the server's wait to see the empty file and take its identity.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Append(path, rewritten);
    } else {
      std::ofstream(path, std::ios::in | std::ios::out) << rewritten;
    }
    BSS1_ReleaseLock(&io->EntryLock);

    ASSERT_TRUE(WaitFor([&](const Call& r) {
                  return r.table == table && r.line == "after 3";
                }).has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // time for repeats to show
    std::vector<std::string> lines;
    for (const Call& r : Rows(table)) lines.push_back(r.line);
    EXPECT_EQ(lines, (std::vector<std::string>{"before 1", "before 2", "header", "after 1",
                                               "after 2 of the new file", "after 3"}))
        << "the new content once, from its top";
    EXPECT_TRUE(trace.Has("switched or re-creation detected"));
  }
}

TEST_F(FileServerTest, TailByCountStartsWithTheLastRecords) {
  std::string path = Path("count.log");
  for (int i = 1; i <= 10; ++i) Append(path, "line " + std::to_string(i) + "\n");
  ASSERT_EQ(Load("COUNTED", "//SOURCE FILE " + path + " TAILBYCOUNT 3"), 0);
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.line == "line 10"; }).has_value());
  std::vector<std::string> lines;
  for (const Call& c : Rows("COUNTED")) lines.push_back(c.line);
  EXPECT_EQ(lines, (std::vector<std::string>{"line 8", "line 9", "line 10"}));
  DP_Anchor* anchor = *static_cast<DP_Anchor**>(handle_);
  ASSERT_NE(anchor->FileManagementBlock, nullptr) << "made by the provider environment";
  BSS1_GetLock(&anchor->FileManagementBlock->lock);
  EXPECT_EQ(anchor->FileManagementBlock->TotalFileThreads, 1) << "the running server counts";
  BSS1_ReleaseLock(&anchor->FileManagementBlock->lock);
}

TEST_F(FileServerTest, EachCopyPassEndsWithACountZeroRow) {
  std::string path = Path("copy.log");
  Append(path, "c1\nc2\nc3\n");
  ASSERT_EQ(Load("COPIED", "//SOURCE FILE " + path + " COPY"), 0);
  ASSERT_TRUE(WaitFor([](const Call& c) {
                return c.table == "COPIED" && c.count == 0 && c.status < 0;
              }).has_value());
  std::vector<Call> rows = Rows("COPIED");
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0].line, "c1");
  EXPECT_EQ(rows[1].line, "c2");
  EXPECT_EQ(rows[2].line, "c3");
  EXPECT_EQ(rows[3].count, 0) << "the end-of-pass row carries no attributes";
}

// One metafile of four sources: tail, copy, the last three records, and record sets
// begun by START lines; a shell writer appends 10,000 numbered lines to the tailed file.
TEST_F(FileServerTest, FourSourcesOfOneMetafileAndAWriter) {
  std::string tail = Path("tail.log");
  std::string copy = Path("copy.log");
  std::string counted = Path("counted.log");
  std::string sets = Path("sets.log");
  Append(tail, "before\n");
  Append(copy, "x1\nx2\n");
  for (int i = 1; i <= 5; ++i) Append(counted, "c" + std::to_string(i) + "\n");
  Append(sets, "junk\nSTART 1\na\nb\nSTART 2\nc\nSTART 3\n");
  auto table = [](const std::string& name, const std::string& source, const std::string& extra = "",
                  const std::string& more = "") {
    return "//NAME " + name + " S 300\n" + source + "\n" + extra +
           "//ATTRIBUTES ';'\nLine D 256\n" + more;
  };
  std::string text = "//APPL FOUR\n" + table("TAIL", "//SOURCE FILE " + tail) +
                     table("COPY", "//SOURCE FILE " + copy + " COPY") +
                     table("LAST", "//SOURCE FILE " + counted + " TAILBYCOUNT 3") +
                     table("SETS", "//SOURCE FILE " + sets + " TAILBEGINNING",
                           "//RECORDSET 10 (NEW(0,==,START)\n", "Second D 64\nThird D 64\n");
  ASSERT_EQ(QAVP_LoadMetafile(handle_, text.c_str(), static_cast<int>(text.size() + 1)), 0);
  ASSERT_TRUE(Online("TAIL"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::optional<std::string> wrote = qtest::RunProgram(
      {"sh", "-c",
       "i=1; while [ $i -le 10000 ]; do echo \"n $i\" >> '" + tail + "'; i=$((i+1)); done"},
      "", 120);
  ASSERT_TRUE(wrote.has_value()) << "sh is missing or failed";
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.line == "n 10000"; }, 60).has_value());
  std::vector<Call> rows = Rows("TAIL");
  ASSERT_EQ(rows.size(), 10000u) << "every number once";
  for (size_t i = 0; i < rows.size(); ++i)
    ASSERT_EQ(rows[i].line, "n " + std::to_string(i + 1)) << "in order";

  ASSERT_TRUE(WaitFor([](const Call& c) { return c.table == "COPY" && c.count == 0; }).has_value());
  std::vector<std::string> copied;
  for (const Call& c : Rows("COPY")) copied.push_back(c.count == 0 ? "<end>" : c.line);
  ASSERT_GE(copied.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(copied.begin(), copied.begin() + 3),
            (std::vector<std::string>{"x1", "x2", "<end>"}));

  std::vector<std::string> last;
  for (const Call& c : Rows("LAST")) last.push_back(c.line);
  EXPECT_EQ(last, (std::vector<std::string>{"c3", "c4", "c5"}));

  ASSERT_TRUE(WaitFor([](const Call& c) {
                return c.table == "SETS" && c.line.rfind("START 2", 0) == 0;
              }).has_value());
  std::vector<std::string> set;
  for (const Call& c : Rows("SETS")) set.push_back(c.values);
  ASSERT_GE(set.size(), 2u);
  EXPECT_EQ(set[0], "START 1|a|b") << "what comes before the first START line is dropped";
  EXPECT_EQ(set[1].rfind("START 2|c", 0), 0u) << set[1];
}

// A file table that feeds another through internal routing: the other table's rows come
// from the file's lines, and when the file goes away the routed source follows the file's
// source offline.
TEST_F(FileServerTest, RoutedTableFollowsTheFileSourceOffline) {
  std::string path = Path("routed.log");
  Append(path, "");
  std::string text = "//APPL ROUTED\n//NAME FEED S 10\n//SOURCE FILE " + path +
                     "\n//INTERNAL OUTPUT R1\n//ATTRIBUTES ';'\nLine D 128\n"
                     "//NAME FED S 300\n//INTERNAL INPUT R1\n//ATTRIBUTES ';'\nLine D 128\n";
  ASSERT_EQ(QAVP_LoadMetafile(handle_, text.c_str(), static_cast<int>(text.size() + 1)), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Append(path, "one\n");
  ASSERT_TRUE(
      WaitFor([](const Call& c) { return c.table == "FED" && c.line == "one"; }).has_value())
      << "the routed table's row";

  DP_Anchor* anchor = QAVP_GetMainDPanchor(QAVP_DP_FILE);
  ASSERT_NE(anchor, nullptr);
  ApplicationEntry* application = QAVP_LocateApplicationByName(anchor, "ROUTED", 6);
  ASSERT_NE(application, nullptr);
  TableEntry* fed = QAVP_LocateTableByName(application, "FED", 3);
  ASSERT_NE(fed, nullptr);
  // The source routing made for the file's source is online with it. Its link is read
  // under the table's source lock: the collector's offline clears it.
  SourceEntry* routed = nullptr;
  BSS1_GetLock(&fed->TableSourceLock);
  for (SourceEntry* s = fed->pSE; s != nullptr; s = s->pNext)
    if (s->pInputSource != nullptr) routed = s;
  BSS1_ReleaseLock(&fed->TableSourceLock);
  ASSERT_NE(routed, nullptr);
  // Its row may still be on its way (Output); then it waits for input again.
  for (int i = 0; i < 100 && routed->SourceState != QAVP_Input; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(int(routed->SourceState), int(QAVP_Input));

  ASSERT_EQ(unlink(path.c_str()), 0);
  for (int i = 0; i < 200 && routed->SourceState != QAVP_Ready; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(int(routed->SourceState), int(QAVP_Ready))
      << "the routed source went offline (its offline done) with the file's";
}

// Every opening of the monitored file is closed again, so between samples the server holds
// no descriptor of it: strace follows the process's openat and close calls.
TEST_F(FileServerTest, TheFileIsClosedBetweenSamples) {
  std::string path = Path("traced.log");
  Append(path, "start\n");
  ASSERT_EQ(Load("TRACED", "//SOURCE FILE " + path), 0);
  ASSERT_TRUE(Online("TRACED"));
  // Not in the watched directory, whose every change wakes the server.
  std::string out = qtest::NamedDirectory("strace", true) + "/strace.txt";
  qtest::ChildProcess strace({"strace", "-f", "-qq", "-p", std::to_string(getpid()), "-e",
                              "trace=openat,close", "-o", out});
  ASSERT_TRUE(strace.started()) << "strace is missing";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  for (int i = 1; i <= 3; ++i) {
    std::string line = "traced " + std::to_string(i);
    Append(path, line + "\n");
    ASSERT_TRUE(WaitFor([&](const Call& c) { return c.line == line; }).has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  strace.Signal(SIGINT);
  strace.Finish(10);
  std::ifstream trace(out);
  ASSERT_TRUE(trace.good()) << "strace wrote nothing";
  std::map<std::string, bool> opening;  // thread: its openat of the file is unfinished
  std::map<std::string, int> closing;   // thread: the descriptor its unfinished close names
  std::set<int> open;
  int openings = 0;
  auto result = [](const std::string& line) {
    size_t at = line.rfind("= ");
    return at == std::string::npos ? -1 : atoi(line.c_str() + at + 2);
  };
  for (std::string line; std::getline(trace, line);) {
    std::string thread = line.substr(0, line.find(' '));
    bool unfinished = line.find("<unfinished") != std::string::npos;
    bool ofFile = line.find("openat(") != std::string::npos && line.find(path) != std::string::npos;
    size_t close = line.find("close(");
    if (ofFile && unfinished) {
      opening[thread] = true;
    } else if (ofFile || (opening[thread] && line.find("openat resumed") != std::string::npos)) {
      opening[thread] = false;
      int fd = result(line);
      if (fd >= 0) {
        open.insert(fd);
        ++openings;
      }
    } else if (close != std::string::npos && unfinished) {
      closing[thread] = atoi(line.c_str() + close + 6);
    } else if (close != std::string::npos && result(line) == 0) {
      open.erase(atoi(line.c_str() + close + 6));
    } else if (line.find("close resumed") != std::string::npos && result(line) == 0 &&
               closing.count(thread) != 0) {
      open.erase(closing[thread]);
      closing.erase(thread);
    }
  }
  EXPECT_GE(openings, 3) << "a sample opens the file each time";
  EXPECT_TRUE(open.empty()) << "every opening was closed";
}

// A quiet file costs nothing per append to its neighbour: of two sources whose files share
// a directory, only the one whose file is written samples it. strace follows the opens of
// the quiet file while its neighbour gets lines one by one.
TEST_F(FileServerTest, AnAppendWakesOnlyTheServerOfItsOwnFile) {
  std::string quiet = Path("quiet.log");
  std::string busy = Path("busy.log");
  Append(quiet, "start\n");
  Append(busy, "start\n");
  ASSERT_EQ(Load("QUIET", "//SOURCE FILE " + quiet), 0);
  ASSERT_EQ(Load("BUSY", "//SOURCE FILE " + busy), 0);
  ASSERT_TRUE(Online("QUIET"));
  ASSERT_TRUE(Online("BUSY"));
  // The quiet server's row of a first line: it has positioned itself and sampled, and waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Append(quiet, "quiet 1\n");
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.line == "quiet 1"; }).has_value());
  std::string out = qtest::NamedDirectory("strace_quiet", true) + "/strace.txt";
  qtest::ChildProcess strace(
      {"strace", "-f", "-qq", "-p", std::to_string(getpid()), "-e", "trace=openat", "-o", out});
  ASSERT_TRUE(strace.started()) << "strace is missing";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // strace follows
  constexpr int kLines = 10;
  for (int i = 1; i <= kLines; ++i) {
    std::string line = "busy " + std::to_string(i);
    Append(busy, line + "\n");
    ASSERT_TRUE(WaitFor([&](const Call& c) { return c.line == line; }).has_value());
  }
  strace.Signal(SIGINT);
  strace.Finish(10);
  std::ifstream trace(out);
  ASSERT_TRUE(trace.good()) << "strace wrote nothing";
  int quietOpens = 0, busyOpens = 0;
  for (std::string line; std::getline(trace, line);) {
    if (line.find("openat(") == std::string::npos) continue;
    quietOpens += line.find(quiet) != std::string::npos;
    busyOpens += line.find(busy) != std::string::npos;
  }
  EXPECT_GE(busyOpens, kLines) << "each line's sample opens its file";
  EXPECT_EQ(quietOpens, 0) << "the quiet file's server slept through its neighbour's lines";
}

TEST_F(FileServerTest, AStopEndsTheWaitForAMissingFile) {
  ASSERT_EQ(Load("MISSING", "//SOURCE FILE " + Path("never.log")), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto start = Clock::now();
  EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
  handle_ = nullptr;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

// What sits at a monitored path may be no file at all: a FIFO (whose open would wait for a
// writer), a device that never ends (a copy pass over /dev/zero) or a directory. Each is
// refused at once with a trace, also when it replaces a file already monitored, and the
// stop that follows is quick.
TEST_F(FileServerTest, WhatIsNoRegularFileIsRefusedAtOnceAndTheStopIsQuick) {
  ASSERT_EQ(mkfifo(Path("fifo.log").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(Path("dir.log").c_str(), 0700), 0);
  const struct {
    const char* table;
    std::string source;
  } cases[] = {
      {"FIFOTAIL", "//SOURCE FILE " + Path("fifo.log")},
      {"FIFOCOPY", "//SOURCE FILE " + Path("fifo.log") + " COPY"},
      {"ZEROCOPY", "//SOURCE FILE /dev/zero COPY"},
      {"ZEROTAIL", "//SOURCE FILE /dev/zero TAILBEGINNING"},
      {"DIRTAIL", "//SOURCE FILE " + Path("dir.log")},
  };
  qtest::TraceCapture trace("ERROR");
  for (const auto& c : cases) {
    auto start = Clock::now();
    ASSERT_EQ(Load(c.table, c.source), 0) << c.table;
    while (trace.Find("is not a regular file").empty() &&
           Clock::now() - start < std::chrono::seconds(1))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1))
        << c.table << ": refused within a second";
    trace.Clear();
  }
  // A file that is monitored and then replaced by a FIFO.
  std::string swapped = Path("swapped.log");
  Append(swapped, "one\n");
  ASSERT_EQ(Load("SWAPPED", "//SOURCE FILE " + swapped), 0);
  ASSERT_TRUE(Online("SWAPPED"));
  ASSERT_EQ(mkfifo(Path("swapped.fifo").c_str(), 0600), 0);
  ASSERT_EQ(rename(Path("swapped.fifo").c_str(), swapped.c_str()), 0);
  auto start = Clock::now();
  while (trace.Find("swapped.log is not a regular file").empty() &&
         Clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(trace.Find("swapped.log is not a regular file").empty())
      << "the FIFO in the file's place is refused at the next sample";
  start = Clock::now();
  EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
  handle_ = nullptr;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << "no server waits on the paths";
}

// A record count over a huge file (64 GiB without a line end, sparse) looks at the stop as
// it reads: the stop does not wait for the count's end.
TEST_F(FileServerTest, AStopEndsTheRecordCountOfAHugeFile) {
  std::string path = Path("huge.log");
  Append(path, "");
  ASSERT_EQ(truncate(path.c_str(), int64_t{64} << 30), 0);
  ASSERT_EQ(Load("HUGE", "//SOURCE FILE " + path + " TAILBYRECORD"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the count is under way
  auto start = Clock::now();
  EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
  handle_ = nullptr;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  unlink(path.c_str());
}

// A UTF-16 file with a byte-order mark, read from the top, gives its lines in UTF-8.
TEST_F(FileServerTest, AUtf16FileIsReadThroughItsConverter) {
  std::optional<std::string> encoded = qtest::RunProgram({"iconv", "-f", "UTF-8", "-t", "UTF-16LE"},
                                                         "\xEF\xBB\xBF"
                                                         "Grüße eins\nzwei\n",
                                                         30);
  ASSERT_TRUE(encoded.has_value()) << "iconv is missing or failed";
  std::string path = Path("utf16.log");
  std::ofstream(path, std::ios::binary) << *encoded;
  ASSERT_EQ(Load("WIDE", "//SOURCE FILE " + path + " TAILBEGINNING"), 0);
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.line == "zwei"; }).has_value());
  std::vector<std::string> lines;
  for (const Call& c : Rows("WIDE")) lines.push_back(c.line);
  EXPECT_EQ(lines, (std::vector<std::string>{"Grüße eins", "zwei"}));
}

// A server whose process entry lacks its source ends alone, with its trace; the process
// goes on.
TEST(FileServerArguments, AMissingArgumentEndsOnlyTheServer) {
  qtest::TraceCapture trace("ERROR");
  xdpudp::FileServer(nullptr);
  EXPECT_TRUE(trace.Has("file server process parm is incomplete"));
}

}  // namespace
