// The restart file and the steps for deleted, switched, empty and re-created files, on a
// FILE source compiled from a metafile and real files in the case's directory; the
// provider-log messages are what the recording runtime received.
#include "file_switches.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "file_spec_fixture.h"
#include "file_work_area.h"
#include "filewatch.h"
#include "qfn/bss1.h"
#include "restart_file.h"
#include "start_message.h"
#include "xdpudp/compiler.h"
#include "xdpudp/file_identity.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_log.h"

namespace xdpudp::testing {
namespace {

namespace fs = std::filesystem;

TEST(RestartRecord, LinesOfTheRestartFile) {
  std::string longName(600, 'n');
  // Every field, the size included, must be ended by a semicolon, so a line cut short is refused
  // instead of giving a wrong size. The size 3221225572 lies above 2147483647, the largest signed
  // 32-bit value, and so needs the 64-bit field. A name of 600 characters is cut to 511, and the
  // numbers after it must still be read.
  struct Case {
    std::string line;
    bool valid;
    std::string name;
    int64_t created, modified, size;
  } cases[] = {
      {"/var/log/a.log;1700000000;1700000100;1500;\n", true, "/var/log/a.log", 1700000000,
       1700000100, 1500},
      {"big.log;1;2;3221225572;\n", true, "big.log", 1, 2, 3221225572LL},
      {longName + ";1;2;3;\n", true, longName.substr(0, 511), 1, 2, 3},
      {"a.log;1;2;3\n", false, "", 0, 0, 0},  // the size is not ended by ";"
      {"a.log;1;2\n", false, "", 0, 0, 0},
      {"a.log\n", false, "", 0, 0, 0},
      {";1;2;3;\n", false, "", 0, 0, 0},
      {"\n", false, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::optional<RestartRecord> record = ParseRestartRecord(c.line.c_str());
    ASSERT_EQ(record.has_value(), c.valid) << c.line;
    // A refused line has no record to compare, so the row ends here.
    if (!record) continue;
    EXPECT_EQ(record->FileName, c.name);
    EXPECT_EQ(record->CreationTime, c.created);
    EXPECT_EQ(record->ModificationTime, c.modified);
    EXPECT_EQ(record->FileSize, c.size);
  }
  // The status lists size, modification time and creation time, while the line is written as name,
  // creation time, modification time and size. Swapping the two orders would make every restart
  // look like a replaced file.
  EXPECT_EQ(FormatRestartRecord("/l/a.log", {1000, 1700000100, 1700000000}),
            "/l/a.log;1700000000;1700000100;1000;\n")
      << "small sizes give the text they always had";
  EXPECT_EQ(FormatRestartRecord("big", {3221225572LL, 2, 1}), "big;1;2;3221225572;\n");
  // A colon in the node name is kept, while slashes and backslashes in the names become
  // underscores. A null node name leaves its part empty, which is why the second result ends in
  // "_.rst".
  EXPECT_EQ(RestartFileBaseName("APP", "TABLE", "host:src"), "APP_TABLE_host:src.rst");
  EXPECT_EQ(RestartFileBaseName("A/../B", "T\\1", nullptr), "A_.._B_T_1_.rst")
      << "a name never leaves the work directory";
}

// Source fills w_ from a compiled metafile, and the cases then call single steps of the file
// handling on it. The pointers in w_ lead into the anchor and its model, so Source must run before
// any step or helper that follows them, and again after Reset.
class FileSwitchTest : public FileSpecTest {
 protected:
  void SetUp() override {
    QAV0_InitializeProductSpec(nullptr, 1);
    anchor_ = std::make_unique<TestAnchor>(QAVP_DP_FILE);
    directory_ = Directory();
    work_ = Directory("work");
    ASSERT_EQ(BSS1_PutEnv(("QAV_WORK_PATH=" + work_ + "/").c_str()), 0);
  }
  void TearDown() override {
    // The stream is closed before the anchor goes, because it is reached through the entry of the
    // compiled source. IOptr is null when a case never got a source.
    if (w_.IOptr != nullptr && w_.IOptr->srcFileFD != nullptr) fclose(w_.IOptr->srcFileFD);
    anchor_.reset();
  }

  // The work area of the first source of a one-table application.
  void Source(const std::string& sourceLine) {
    std::string text =
        "&SW\n//APPL SWAPP\n//NAME SWT S 60\n" + sourceLine + "\n//ATTRIBUTES\nLINE D 200\n";
    ApplicationEntry* application =
        QAVP_ConstructApplDataModel(anchor_->get(), text.c_str(), -1, 0, nullptr, nullptr, 1);
    ASSERT_NE(application, nullptr);
    ASSERT_NE(application->pTE, nullptr);
    SourceEntry* source = application->pTE->pSE;
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->pFSCB, nullptr);
    w_.pDPAB = anchor_->get();
    w_.SEptr = source;
    w_.TEptr = application->pTE;
    w_.ApplEptr = application;
    w_.IOptr = source->pIOEntry;
    w_.pFSCB = source->pFSCB;
    // A pattern has no file name until a scan picks one, so the scan must come before
    // TakeMonitorFileName. A plain path already got its name when it was decoded.
    if (w_.pFSCB->PatternInUse != 0) QAVP_DetermineCurrentMonitorFileName(w_.pFSCB, 0, nullptr);
    // Without a size from the model the buffer gets 256 bytes, more than the longest line these
    // cases write.
    if (w_.IOptr->DataBufferSize == 0) w_.IOptr->DataBufferSize = 256;
    TakeMonitorFileName(w_);
  }
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }
  static void Write(const std::string& path, const std::string& text, bool append = false) {
    std::ofstream(path, append ? std::ios::app : std::ios::trunc) << text;
  }
  // The text is built line by line until it has at least the wanted size, so a request for 1000
  // gives 100 lines and a request for 15 is rounded up to 20.
  static std::string Lines(int bytes) {  // whole lines of 10 bytes
    std::string text;
    for (int i = 0; static_cast<int>(text.size()) < bytes; ++i) {
      char line[16];
      snprintf(line, sizeof line, "line %04d\n", i);
      text += line;
    }
    return text;
  }
  std::string RestartPath() const {
    return work_ + "/" +
           RestartFileBaseName(w_.ApplEptr->ApplName, w_.TEptr->TableName,
                               w_.SEptr->pSourceNodeName);
  }
  // A fresh work area and anchor for the next case.
  void Reset() {
    // Destroying the work area and building it again in place gives each member its default value,
    // so nothing from the previous row is left.
    w_.~FileDPworkarea();
    new (&w_) FileDPworkarea();
    // The old anchor is released first; assigning straight from make_unique would create the new
    // one while the old one still exists.
    anchor_.reset();
    anchor_ = std::make_unique<TestAnchor>(QAVP_DP_FILE);
  }
  // A missing restart file reads as an empty text.
  std::string RestartText() const {
    std::ifstream in(RestartPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Formats the line that a current restart file should hold for the path. It reads the status at
  // the time of the call, so the file must not change between the step under test and this check.
  std::string RecordOf(const std::string& path) const {
    std::optional<file::FileStatus> status = file::ReadFileStatus(-1, path.c_str());
    EXPECT_TRUE(status.has_value()) << path;
    return FormatRestartRecord(path, status.value_or(file::FileStatus{}));
  }
  // The file opened at its end, as the first tail sample has it, then the decision.
  void Decide() {
    FILE* file = fopen(w_.MonitorFileName.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    fseeko(file, 0, SEEK_END);
    // All three positions start at the file's size, so a value that differs after the decision was
    // set by it.
    w_.CurrEOFpos = w_.LastEOFpos = w_.LastRecPos = ftello(file);
    // The stream now belongs to the entry; the case or TearDown closes it.
    w_.IOptr->srcFileFD = file;
    DoFileTailRestart(w_);
  }
  std::vector<LogMessage> Messages(int number) {
    std::vector<LogMessage> found;
    for (const LogMessage& m : runtime_.LogMessages())
      if (m.number == number) found.push_back(m);
    return found;
  }

  std::unique_ptr<TestAnchor> anchor_;
  std::string directory_;
  std::string work_;
  FileDPworkarea w_;
};

// The decision at the first sample after an agent restart, from the record the stopped
// agent left; "now" is the file as the test leaves it.
TEST_F(FileSwitchTest, RestartDecisions) {
  // The text after % says how the record differs from the present file, and the code in the loop
  // applies it. In the row that grew, the record says 1000 and the file has 1500 bytes: both last
  // positions go back to 1000 while the current end stays 1500, so 500 bytes are left for the next
  // sample.
  struct Case {
    const char* what;
    bool fromTop;
    std::string record;  // "" for no restart file; "%" stands for the present status
    int startSize;       // the file's size
    int64_t lastRecPos, lastEOFpos, currEOFpos;
    bool rewritten, switchMessage;
  } cases[] = {
      {"no record", false, "", 1000, 1000, 1000, 1000, true, false},
      {"same size", false, "%", 1000, 1000, 1000, 1000, true, false},
      {"grown from 1000 to 1500", false, "%1000", 1500, 1000, 1000, 1500, false, false},
      {"zero size recorded: the whole file", false, "%0", 1500, 0, 0, 1500, false, false},
      {"replaced by a smaller file", false, "%c2000", 1000, 1000, 1000, 1000, true, false},
      {"replaced, read from the top", true, "%c2000", 1000, 0, 0, 1000, true, true},
      {"another creation time, from the top", true, "%b", 1000, 0, 0, 1000, true, true},
      {"another file name, from the top", true, "%n", 1000, 0, 0, 1000, true, true},
      {"a zero creation time is never a switch", true, "%z", 1000, 1000, 1000, 1000, true, false},
      {"fewer than four fields", false, "x;1;2\n", 1000, 1000, 1000, 1000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    runtime_.Clear();
    std::string path = Path("restart.log");
    Write(path, Lines(c.startSize).substr(0, c.startSize));
    Source(std::string("//SOURCE FILE ") + path +
           (c.fromTop ? " TAILRESTARTFROMTOP" : " TAILRESTART"));
    // All rows use the same application and table names and so the same restart file; without the
    // removal, a row would start with the record of the row before.
    fs::remove(RestartPath());
    // The status is taken after the file is written and before the decision, so an unchanged "%"
    // record agrees with what the decision will see.
    std::optional<file::FileStatus> now = file::ReadFileStatus(-1, path.c_str());
    ASSERT_TRUE(now.has_value());
    file::FileStatus old = *now;
    std::string name = path;
    std::string record = c.record;
    // The comma joins both assignments under one condition. Setting the record to "%" sends the
    // changed status through the formatting step below, which therefore has to come last.
    if (record == "%1000") old.size = 1000, record = "%";
    if (record == "%0") old.size = 0, record = "%";
    if (record == "%c2000") old.size = 2000, old.created -= 100, record = "%";
    if (record == "%b") old.created -= 100, record = "%";
    if (record == "%n") name = Path("before.log"), record = "%";
    if (record == "%z") old.created = 0, old.size = 2000, record = "%";
    if (record == "%") record = FormatRestartRecord(name, old);
    if (!record.empty()) Write(RestartPath(), record);
    Decide();
    EXPECT_EQ(w_.LastRecPos, c.lastRecPos);
    EXPECT_EQ(w_.LastEOFpos, c.lastEOFpos);
    EXPECT_EQ(w_.CurrEOFpos, c.currEOFpos);
    // A switch puts the stream at the top. Otherwise it stays at the current end, even in the rows
    // where the last positions were moved back.
    EXPECT_EQ(ftello(w_.IOptr->srcFileFD), c.switchMessage ? 0 : c.currEOFpos);
    EXPECT_EQ(w_.RestartedFromTop, c.switchMessage);
    // The old record stays only in the two rows with unread bytes; in the others the file must
    // hold the present status as soon as the decision returns.
    if (c.rewritten)
      EXPECT_EQ(RestartText(), RecordOf(path));
    else
      EXPECT_EQ(RestartText(), record) << "the sample that follows rewrites it";
    std::vector<LogMessage> expected;
    // The first insert is the recorded name. It differs from the path only in the row with another
    // file name; with another creation time both inserts are the same path.
    if (c.switchMessage) expected.push_back({76, {name, path, "(null)", "(null)"}});
    EXPECT_EQ(Messages(76), expected);
    // Reset rebuilds w_, after which TearDown could no longer reach this stream, so it is closed
    // here.
    fclose(w_.IOptr->srcFileFD);
    w_.IOptr->srcFileFD = nullptr;
    Reset();
  }
}

TEST_F(FileSwitchTest, AFixedFileGoneGoesOfflineAndWaits) {
  std::string path = Path("fixed.log");
  Write(path, "a\n");
  Source("//SOURCE FILE " + path);
  fs::remove(path);
  // Neither expected value is -1, so the check below proves that the call set it.
  int stop = -1;
  // ProcessFileDeleted is called with the entry lock held. When it returns true the lock is still
  // held and the caller releases it; when it returns false the call has already released it.
  BSS1_GetLock(&w_.IOptr->EntryLock);
  EXPECT_TRUE(ProcessFileDeleted(w_, &stop));
  BSS1_ReleaseLock(&w_.IOptr->EntryLock);
  EXPECT_EQ(stop, 0);
  EXPECT_EQ(Messages(54), (std::vector<LogMessage>{{54, {path, "(null)", "(null)", "(null)"}}}));
}

TEST_F(FileSwitchTest, APatternFileGoneGivesWayToTheNextMatch) {
  Write(Path("app1.log"), "one\n");
  Write(Path("app2.log"), "two\n");
  Source("//SOURCE FILE " + Path("app{#}.log"));
  // The higher number wins the first scan, so app1.log is left as the next match once app2.log is
  // removed.
  ASSERT_EQ(w_.MonitorFileName, Path("app2.log"));
  fs::remove(Path("app2.log"));
  int stop = -1;
  BSS1_GetLock(&w_.IOptr->EntryLock);
  EXPECT_FALSE(ProcessFileDeleted(w_, &stop)) << "the entry lock is released by the call";
  EXPECT_EQ(stop, 0);
  EXPECT_EQ(w_.MonitorFileName, Path("app1.log"));
  EXPECT_EQ(QAVP_CheckSourceState(w_.SEptr, QAVP_Ready), 1);
  EXPECT_EQ(Messages(54),
            (std::vector<LogMessage>{{54, {Path("app2.log"), "(null)", "(null)", "(null)"}}}));
  EXPECT_EQ(
      Messages(76),
      (std::vector<LogMessage>{{76, {Path("app2.log"), Path("app1.log"), "(null)", "(null)"}}}));

  fs::remove(Path("app1.log"));
  // The call above returned false and gave up the lock, so it has to be taken again.
  BSS1_GetLock(&w_.IOptr->EntryLock);
  EXPECT_TRUE(ProcessFileDeleted(w_, &stop));
  BSS1_ReleaseLock(&w_.IOptr->EntryLock);
  EXPECT_EQ(stop, 1) << "no file matches and none is waited for: the server ends";
}

TEST_F(FileSwitchTest, TheNameCheckRunsWhenDueAndTheNewFileIsReadFromTheTop) {
  Write(Path("app1.log"), "one\n");
  Source("//SOURCE FILE " + Path("app{#}.log"));
  w_.pFSCB->FileSwitchCheckInterval = 600;
  // Checksum, identity and positions are set as if app1.log had been read to its end: "one" and
  // its newline are 4 bytes.
  w_.pFSCB->FileCheckSum = QAVP_FormatFileIDcheckSum(w_.IOptr, w_.pFSCB);
  w_.Identity = FileIdentityOf(w_.MonitorFileName.c_str());
  w_.LastEOFpos = w_.LastRecPos = 4;
  EXPECT_TRUE(CheckFileNameSwitched(w_));
  time_t due = w_.pFSCB->NextSpecCheckTime;
  // The interval is 600; the check allows one less because the clock may move on by a second
  // between the call and this line.
  EXPECT_GE(due, time(nullptr) + 599) << "the first check only sets the time";
  // A better match now exists, but the due time is still ahead, so the next call must not pick it
  // up.
  Write(Path("app2.log"), "two\nthree\n");
  EXPECT_TRUE(CheckFileNameSwitched(w_));
  EXPECT_FALSE(w_.FileNameSwitched) << "not due yet";
  EXPECT_EQ(w_.MonitorFileName, Path("app1.log"));

  // Moving the due time into the past stands in for waiting out the interval.
  w_.pFSCB->NextSpecCheckTime = time(nullptr) - 1;
  EXPECT_TRUE(CheckFileNameSwitched(w_));
  EXPECT_TRUE(w_.FileNameSwitched);
  EXPECT_EQ(w_.SavedFileName, Path("app1.log"));
  EXPECT_EQ(w_.MonitorFileName, Path("app2.log"));
  EXPECT_GE(w_.pFSCB->NextSpecCheckTime, time(nullptr) + 599);

  w_.FileJustCreated = 1;
  w_.NewFileCheckSum = 0;
  EXPECT_TRUE(PrepareNewFileForMonitor(w_));
  // Both positions were set to 4 for app1.log. Kept for the new file, they would skip its first
  // line, "two" and a newline, which is also 4 bytes long.
  EXPECT_EQ(w_.LastRecPos, 0);
  EXPECT_EQ(w_.LastEOFpos, 0) << "the next sample reads the new file from its top";
  EXPECT_NE(w_.pFSCB->FileCheckSum, 0);
  // The stored identity has to move to app2.log as well, or later comparisons would still be made
  // against the old file.
  EXPECT_EQ(w_.Identity.inode, FileIdentityOf(Path("app2.log").c_str()).inode);

  fs::remove(Path("app1.log"));
  fs::remove(Path("app2.log"));
  w_.pFSCB->NextSpecCheckTime = time(nullptr) - 1;
  w_.pFSCB->FileExistWait = 0;
  EXPECT_TRUE(CheckFileNameSwitched(w_));
  EXPECT_FALSE(w_.FileNameSwitched) << "the scan keeps its last choice; the next open decides";
}

TEST_F(FileSwitchTest, ANewFileIsReportedOnceAndAnEmptyOneIsRefused) {
  std::string path = Path("fixed.log");
  Write(path, "first\n");
  Source("//SOURCE FILE " + path + " TAILRESTART");
  // This case does not go through Decide, so the restart file's name is set by hand.
  w_.RestartFileName = RestartPath();
  // The checksum 1 stands for another file's identity and makes this one look new. Position 99
  // lies past its 6 bytes, so the reset to 0 is visible.
  w_.pFSCB->FileCheckSum = 1;
  w_.LastEOFpos = w_.LastRecPos = 99;
  EXPECT_TRUE(PrepareNewFileForMonitor(w_));
  EXPECT_EQ(w_.LastEOFpos, 0);
  EXPECT_EQ(Messages(75), (std::vector<LogMessage>{{75, {path, "(null)", "(null)", "(null)"}}}));
  EXPECT_EQ(RestartText(), RecordOf(path)) << "a TailRestart source records the new file";
  EXPECT_TRUE(PrepareNewFileForMonitor(w_));
  EXPECT_EQ(Messages(75).size(), 1u) << "already reported in this sample";

  Write(path, "");
  // Both marks are cleared as for a new sample, so the refusal comes from the empty file and not
  // from the earlier calls.
  w_.SwitchLogged = false;
  w_.NewFileCheckSum = 0;
  EXPECT_FALSE(PrepareNewFileForMonitor(w_));
  EXPECT_EQ(QAVP_CheckSourceState(w_.SEptr, QAVP_Ready), 1);
}

// A new file that is empty when it is found gets a pause for its first lines: lines written
// during the pause make it monitored, a file still empty after it is refused; with the
// directory's change notification open or without one.
TEST_F(FileSwitchTest, ANewEmptyFileIsTakenOnceItsFirstLinesCome) {
  std::string path = Path("rotated.log");
  Write(path, "old\n");
  Source("//SOURCE FILE " + path);
  for (bool notified : {false, true}) {
    for (bool written : {false, true}) {
      SCOPED_TRACE(std::string(notified ? "notified" : "not notified") +
                   (written ? ", written during the pause" : ", left empty"));
      if (notified) {
        // The notification is opened before the file is emptied and the writer starts, so changes
        // made in this round fall within its watch.
        w_.WaitFileHandle = filewatch::OpenChangeNotification(directory_.c_str());
        ASSERT_GT(w_.WaitFileHandle, 0);
      }
      Write(path, "");
      w_.pFSCB->FileCheckSum = 1;
      w_.SwitchLogged = true;
      w_.NewFileCheckSum = 0;
      std::thread writer;
      if (written)
        writer = std::thread([&] {
          // The delay gives the call below time to find the file still empty. The writer then
          // appends, so it is the same file that gets its first line.
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          std::ofstream(path, std::ios::app) << "first\n";
        });
      bool taken = PrepareNewFileForMonitor(w_);
      // The thread must be joined before it goes out of scope, since destroying a joinable thread
      // ends the program. It also keeps a late write out of the next round.
      if (writer.joinable()) writer.join();
      EXPECT_EQ(taken, written);
      if (written)
        EXPECT_NE(w_.pFSCB->FileCheckSum, 0) << "the identity of the new first line";
      else
        EXPECT_EQ(QAVP_CheckSourceState(w_.SEptr, QAVP_Ready), 1);
      if (w_.WaitFileHandle > 0) filewatch::CloseChangeNotification(w_.WaitFileHandle);
      // Back to -1, so TearDown and a later round do not see a handle that is already closed.
      w_.WaitFileHandle = -1;
    }
  }
}

TEST_F(FileSwitchTest, AnEmptyPatternFileGivesWayToAnotherMatch) {
  Write(Path("app1.log"), "one\n");
  Write(Path("app2.log"), "two\n");
  Source("//SOURCE FILE " + Path("app{#}.log"));
  ASSERT_EQ(w_.MonitorFileName, Path("app2.log"));
  // The saved name becomes the first insert of message 76. The current name is then released so
  // that the scan chooses afresh.
  w_.SavedFileName = w_.MonitorFileName;
  ReleaseCurrentSpecFileName(w_.pFSCB);
  // The renamed file still matches the pattern but now has the lowest number, so app1.log must be
  // chosen although two files match.
  fs::rename(Path("app2.log"), Path("app0.log"));
  EXPECT_TRUE(LocateAlternateMatchingFile(w_));
  EXPECT_EQ(w_.MonitorFileName, Path("app1.log"));
  EXPECT_NE(w_.NewFileCheckSum, 0);
  EXPECT_EQ(Messages(76).back(),
            (LogMessage{76, {Path("app2.log"), Path("app1.log"), "(null)", "(null)"}}));
  // With the saved name equal to the file found, the call still succeeds but logs nothing, so the
  // count of message 76 stays at 1.
  w_.SavedFileName = w_.MonitorFileName;
  EXPECT_TRUE(LocateAlternateMatchingFile(w_));
  EXPECT_EQ(Messages(76).size(), 1u) << "the same file again is no switch";
}

// The start message's last insert names the source's delimiters in each of its forms.
TEST(StartMessage, TheDelimiterInsertNamesTheSourcesDelimiters) {
  // With no delimiter the insert is NONE, and a single blank is spelled out as Space because it
  // could not be seen in the message. A tab is passed on as it is, and a pair is joined by a comma
  // with a blank on each side.
  const struct {
    const char* first;
    const char* second;
    const char* insert;
  } cases[] = {{nullptr, nullptr, "NONE"}, {nullptr, ";", ";"}, {nullptr, " ", "Space"},
               {nullptr, "\t", "\t"},      {"<", ">", "< , >"}, {"a", "b", "a , b"}};
  for (const auto& c : cases) {
    SourceEntry source{};
    // The source's fields take writable pointers, so the literals are copied into strings that
    // live until the call is done. The pointers stay null where the row has none, which keeps "no
    // delimiter" apart from an empty one.
    std::string first = c.first != nullptr ? c.first : "";
    std::string second = c.second != nullptr ? c.second : "";
    source.pAttrDelimiterBegin = c.first != nullptr ? first.data() : nullptr;
    source.AttrDelimiterBeginSize = static_cast<int16_t>(first.size());
    source.pAttrDelimiterEnd = c.second != nullptr ? second.data() : nullptr;
    source.AttrDelimiterEndSize = static_cast<int16_t>(second.size());
    EXPECT_EQ(StartMessageDelimiters(source), c.insert) << c.insert;
  }
}

// Message 16 carries all five inserts, and only a name with both parentheses marks the
// file as a member of a partitioned one.
TEST_F(FileSwitchTest, TheStartMessageHasFiveInsertsAndAMemberNameIsPartitioned) {
  constexpr int kEnableDPlogEntry = 14;
  // The option is turned on before the message is written, so that an entry can be fetched below,
  // and it is set to N again afterwards.
  QAV0_UpdateProductSpec(kEnableDPlogEntry, "Y");
  std::string path = Path("orders.log");
  Write(path, "a;b\n");
  Source("//SOURCE FILE " + path);
  // The entry owns its delimiter text, so the old one is freed before the pointer is replaced. The
  // new text comes from the same storage routines and can be freed in the same way.
  QAV0_FreeStorage(&w_.SEptr->pAttrDelimiterEnd);  // the default blank
  w_.SEptr->pAttrDelimiterEnd = StorageText(";");
  w_.SEptr->AttrDelimiterEndSize = 1;
  w_.Intervals.SampleFrequency = 12;
  OutputFileStartLogMessage(w_);
  DPlogWE* entry = QAVP_GetNextDPlogRequest(w_.pDPAB);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->number, 16);
  std::string texts[5];
  // A std::string cannot be made from a null pointer, so a missing insert is turned into a visible
  // text first.
  for (int i = 0; i < 5; ++i) texts[i] = entry->texts[i] != nullptr ? entry->texts[i] : "(null)";
  EXPECT_EQ(texts[0], w_.MonitorFileName);
  EXPECT_EQ(texts[1], "SWT, Type SAMPLE");
  EXPECT_EQ(texts[2], "12");
  EXPECT_EQ(texts[3], "Tail");  // a sample table's FILE source tails by default
  EXPECT_EQ(texts[4], ";");
  // The fetched entry is the caller's to free.
  QAV0_FreeStorage(&entry);
  xdpudp::ReleaseProviderLog(w_.pDPAB);
  QAV0_UpdateProductSpec(kEnableDPlogEntry, "N");

  const struct {
    const char* name;
    char organisation;
  } names[] = {{"PROD.LOAD(MEMBER1)", 'P'},
               {"app(1.log", 'S'},
               {"app).log", 'S'},
               {"plain.log", 'S'},
               {nullptr, 'S'}};
  for (const auto& c : names) {
    // A fresh entry for each row keeps the P set by the first name from showing up in the rows
    // that must stay at S. A null name must leave the entry unchanged.
    IOEntry io{};
    io.FileORG = 'S';
    MarkPartitionedFileName(io, c.name);
    EXPECT_EQ(io.FileORG, c.organisation) << (c.name != nullptr ? c.name : "(null)");
  }
}

}  // namespace
}  // namespace xdpudp::testing
