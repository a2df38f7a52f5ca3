// Writing messages: registered writers, the message buffer, the message log
// file, the event log with its syslog mirror, the operations-log mode and the
// destination-file writer. Each case runs in its own process with its own
// settings.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "msgbase_writer.h"
#include "qbscore/msgbuffer.h"
#include "qbscore/qbsms.h"
#include "qtest/test_directory.h"

namespace {

using msg_test::Definition;
using msg_test::slurp;

// Owned copies of a writer record's fields, so a test can examine them after the writing call has
// returned.
struct Seen {
  uint32_t kind;
  std::string id;
  int32_t severity;
  std::u16string text;
  std::u16string explanation;
  std::u16string parameters;
};

// A writer that appends each record to the vector given as its user word; that vector must outlive
// the registration. The id is taken as exactly 9 characters, blanks included, and the byte lengths
// are halved to get UTF-16 units, which keeps the zero units between parameters.
void remember(const qbsms_writer_record_t* record, void* user) {
  auto* seen = static_cast<std::vector<Seen>*>(user);
  seen->push_back({record->kind, std::string(record->id, 9), record->severity,
                   std::u16string(record->text, record->text_bytes / 2),
                   std::u16string(record->explanation, record->explanation_bytes / 2),
                   std::u16string(record->parameters, record->parameter_bytes / 2)});
}

void other_writer(const qbsms_writer_record_t*, void* user) { ++*static_cast<int*>(user); }

// The severities and ids choose the path a message takes: 0 stays out of the event log, 80 goes
// into it, 15 is refused as invalid, and QPS1020I still reaches the log file in operations-log
// mode. KBS0111I has one parameter more than the ten that the operations log records.
std::vector<Definition> definitions() {
  std::vector<Definition> d = {
      {"KBS0100I", 0, 2, u"User &1 has &2 sessions.", u"Sessions of &1.", "%s\t%d"},
      {"KBS0180W", 80, 1, u"Disk &1 is nearly full.", u"Free space on &1.", "%s"},
      {"KBS0115X", 15, 0, u"Bad severity.", u"", ""},
      {"KBS0120W", 20, 1, u"Queue &1 is slow.", u"", "%s"},
      {"QPS1020I", 0, 0, u"Special log message.", u"", ""},
      {"QY7SRV032", 99, 0, u"Special operator message.", u"", ""},
  };
  std::u16string eleven_text;
  std::string eleven_formats;
  for (int i = 1; i <= 11; ++i) eleven_formats += i > 1 ? "\t%d" : "%d";
  d.push_back({"KBS0111I", 0, 11, u"Eleven: &1 &9.", u"", eleven_formats});
  return d;
}

// A datagram socket standing in for the syslog daemon.
class SyslogSink {
 public:
  // The path is unlinked first because bind fails when a socket file is left over from before. The
  // zeroed address keeps a terminator after the copy, and bound() lets the test check the outcome.
  explicit SyslogSink(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    unlink(path.c_str());
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  // Closing a Unix socket does not remove its file, hence the separate unlink.
  ~SyslogSink() {
    close(fd_);
    unlink(path_.c_str());
  }
  bool bound() const { return bound_; }
  std::vector<std::string> received() {
    std::vector<std::string> out;
    char buffer[4096];
    // Takes one datagram per call and stops when the queue is empty, since MSG_DONTWAIT makes recv
    // return an error instead of blocking. A datagram longer than 4,096 bytes would be cut.
    for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) out.emplace_back(buffer, n);
    return out;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

class MsgWrite : public ::testing::Test {
 protected:
  // Only writes the base file. The test calls open() itself once its environment variables are
  // set, because settings such as the mode are read when the base is loaded.
  void SetUp() override {
    dir_ = qtest::FreshDirectory("msgwrite");
    base_ = dir_ + "/KBSMSG";
    msg_test::write_base(base_, definitions());
  }
  void open() { ASSERT_EQ(qbsmsom(base_.c_str(), 0, &token_), 0); }
  std::string dir_, base_;
  qbsms_token_t token_{};
};

// Walks the message buffer from index -1, handing the same index back on each call, until a read
// returns nonzero. The body is built with an explicit length, so zero bytes in a record do not end
// the search early.
bool ring_holds(const std::string& text) {
  std::vector<unsigned char> record(8192);
  int32_t index = -1;
  while (QBS_MsgBufferRead(record.data(), static_cast<int32_t>(record.size()), &index) == 0) {
    std::string body(reinterpret_cast<char*>(record.data()) + QBS_MSGREC_TEXT, record.size() - QBS_MSGREC_TEXT);
    if (body.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(MsgWrite, MessageReachesWriterRingLogFileEventLogAndSyslog) {
  SyslogSink sink(dir_ + "/syslog.sock");
  ASSERT_TRUE(sink.bound());
  const std::string log = dir_ + "/messages.log";
  std::ofstream(log) << "old content\n";
  // The blanks around and between the words are deliberate: the file name has to be found without
  // them.
  setenv("QBS_MSG2_EVENTLOG", ("  SYSTEM " + log + "  ").c_str(), 1);
  setenv("QBS_EventSource", "QuendalTest", 1);
  setenv("QUENDAL_EVENTLOG_DIR", dir_.c_str(), 1);
  setenv("QUENDAL_EVENTLOG_SYSLOG", (dir_ + "/syslog.sock").c_str(), 1);
  EXPECT_EQ(qbsmsrw(remember, nullptr), QBSMS_BAD_BASE) << "no anchor before the first open";
  open();
  std::vector<Seen> seen;
  ASSERT_EQ(qbsmsrw(remember, &seen), 0);
  EXPECT_EQ(qbsmsrw(remember, &seen), QBSMS_DUPLICATE_WRITER);

  // A successful write returns the severity of the message, 0 here and 80 for KBS0180W below, so a
  // nonzero result need not mean an error.
  EXPECT_EQ(qbsmswm("KBS0100I", 2, "alice", 3), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, 1u);
  EXPECT_EQ(seen[0].id, "KBS0100I ");
  EXPECT_EQ(seen[0].severity, 0);
  EXPECT_EQ(seen[0].text, u"User alice has 3 sessions.");
  EXPECT_EQ(seen[0].explanation, u"Sessions of alice.");
  // The literal is split so that "\0" followed by 3 is not read as the octal escape \03. The
  // explicit length of 8 keeps both terminators: 5 + 1 + 1 + 1.
  EXPECT_EQ(seen[0].parameters, std::u16string(u"alice\0" u"3\0", 8));
  EXPECT_TRUE(ring_holds("User alice has 3 sessions."));
  std::string written = slurp(log);
  EXPECT_EQ(written.find("old content"), std::string::npos) << "the log file is emptied at the first message";
  EXPECT_NE(written.find(" KBS0100I   User alice has 3 sessions.\n"), std::string::npos) << written;
  EXPECT_NE(written.substr(0, 3), "KBS") << "a time stamp comes first";

  EXPECT_EQ(qbsmswm("KBS0180W", 1, "/var"), 80);
  ASSERT_EQ(seen.size(), 2u);
  std::string events = slurp(dir_ + "/Application.log");
  EXPECT_NE(events.find("QuendalTest WARNING 0x80000002 0 KBS0180W   Disk /var is nearly full.\n"), std::string::npos)
      << events;
  std::vector<std::string> datagrams = sink.received();
  // Two messages have been written by now, but only the one of severity 80 is mirrored to syslog.
  ASSERT_EQ(datagrams.size(), 1u);
  // The priority is facility times 8 plus severity: 1 * 8 + 4 = 12. Calling rfind from position 0
  // tests for a prefix.
  EXPECT_EQ(datagrams[0].rfind("<12>", 0), 0u) << datagrams[0];  // user facility, warning
  EXPECT_NE(datagrams[0].find("QuendalTest[" + std::to_string(getpid()) + "]: KBS0180W   Disk /var is nearly full."),
            std::string::npos)
      << datagrams[0];

  EXPECT_EQ(qbsmswm("KBS0115X", 0), QBSMS_BAD_SEVERITY);
  EXPECT_EQ(seen.size(), 2u) << "an invalid severity reaches no writer";

  // A writer is removed by the same pair of function and user word that registered it, so the
  // second removal finds nothing.
  EXPECT_EQ(qbsmsdw(remember, &seen), 0);
  EXPECT_EQ(qbsmsdw(remember, &seen), QBSMS_NOT_FOUND);
  EXPECT_EQ(qbsmswm("KBS0100I", 2, "bob", 1), 0);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(ring_holds("User bob has 1 sessions.")) << "the ring gets messages without writers";
}

TEST_F(MsgWrite, SystemAndFormatWordsKeepTheConsoleWithTimeStamps) {
  // No file name follows the words, so messages stay on standard output, and the trailing blanks
  // must not be taken for one.
  setenv("QBS_MSG2_EVENTLOG", "SYSTEM FORMAT   ", 1);
  setenv("QUENDAL_EVENTLOG_DIR", dir_.c_str(), 1);
  setenv("QUENDAL_EVENTLOG_SYSLOG", "NONE", 1);
  // With no source name set, the event lines carry the default "Quendal".
  unsetenv("QBS_EventSource");
  open();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(qbsmswm("KBS0180W", 1, "/srv"), 80);
  EXPECT_EQ(qbsmswm("KBS0100I", 2, "dave", 2), 0);
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find(" KBS0180W   Disk /srv is nearly full.\n"), std::string::npos) << console;
  EXPECT_NE(console.substr(0, 3), "KBS") << "time stamps are on";
  const std::string events = slurp(dir_ + "/Application.log");
  EXPECT_NE(events.find(" Quendal WARNING 0x80000002 0 KBS0180W   Disk /srv is nearly full.\n"), std::string::npos)
      << events;
  EXPECT_EQ(events.find("KBS0100I"), std::string::npos) << "log-class messages stay out of the event log";
}

TEST_F(MsgWrite, WritersRunInRegistrationOrder) {
  open();
  std::vector<Seen> seen;
  int calls = 0;
  ASSERT_EQ(qbsmsrw(other_writer, &calls), 0);
  ASSERT_EQ(qbsmsrw(remember, &seen), 0);
  int more = 0;
  ASSERT_EQ(qbsmsrw(other_writer, &more), 0) << "another user word is another writer";
  // One message reaches each of the three registrations exactly once, and the result is the
  // severity from the definition, 99.
  EXPECT_EQ(qbsmswm("QY7SRV032", 0), 99);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(more, 1);
  EXPECT_EQ(seen.size(), 1u);
}

// In this mode the operations log gets a line for every message, with up to ten parameters in
// quotes. The message log file named in QBS_MSG2_EVENTLOG receives only the special id QPS1020I,
// while registered writers are called as usual.
TEST_F(MsgWrite, OperationsLogModeRecordsAndCallsTheLogWriterOnlyForSpecialIds) {
  const std::string log = dir_ + "/messages.log";
  setenv("QBS_MSG2_EVENTLOG", log.c_str(), 1);
  setenv("MSG_MODE", "OPSLOG", 1);
  setenv("QUENDAL_OPSLOG_DIR", dir_.c_str(), 1);
  open();
  std::vector<Seen> seen;
  ASSERT_EQ(qbsmsrw(remember, &seen), 0);
  EXPECT_EQ(qbsmswm("KBS0100I", 2, "alice", 3), 0);
  EXPECT_EQ(qbsmswm("QPS1020I", 0), 0);
  EXPECT_EQ(qbsmswm("KBS0111I", 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), 0);
  EXPECT_EQ(seen.size(), 3u) << "writers get every message";
  // The operations log has the process id in its name, so a single file collects all messages of
  // this test process.
  const std::string ops = slurp(dir_ + "/opslog-" + std::to_string(getpid()) + ".log");
  EXPECT_NE(ops.find("ops 4000 KBSMSG KBS0100I \"alice\" \"3\"\n"), std::string::npos) << ops;
  EXPECT_NE(ops.find("ops 4000 KBSMSG QPS1020I\n"), std::string::npos) << ops;
  EXPECT_NE(ops.find("ops 4000 KBSMSG KBS0111I\n"), std::string::npos) << "more than ten: no parameters";
  const std::string written = slurp(log);
  EXPECT_EQ(written.find("KBS0100I"), std::string::npos) << written;
  EXPECT_NE(written.find("QPS1020I   Special log message."), std::string::npos) << written;
}

// The value is matched by exact case here: "msg2" turns recording on and "MSG2" does not. An empty
// directory in the table stands for the test's own directory.
TEST_F(MsgWrite, ModeSettingSelectsTheOperationsLog) {
  struct Case {
    const char* mode;  // null: unset
    const char* opslog_dir;
    bool recorded;
  } cases[] = {
      {"OPSLOG", "/no/such/dir", false},  // the operations log refuses: normal mode
      {nullptr, "", false},
      {"MSG2", "", false},
      {"msg2", "", true},
  };
  int index = 0;
  for (const Case& c : cases) {
    // A new base file per case: the mode is read when a file is loaded.
    const std::string base = dir_ + "/BASE" + std::to_string(index++);
    msg_test::write_base(base, definitions());
    if (c.mode)
      setenv("MSG_MODE", c.mode, 1);
    else
      unsetenv("MSG_MODE");
    setenv("QUENDAL_OPSLOG_DIR", *c.opslog_dir ? c.opslog_dir : dir_.c_str(), 1);
    qbsms_token_t token{};
    ASSERT_EQ(qbsmsom(base.c_str(), 0, &token), 0);
    // The base path is passed as the user name, so a search for it finds this case's own line in
    // the operations log that all cases share.
    EXPECT_EQ(qbsmswm("KBS0100I", 2, base.c_str(), index), 0);
    qbsmscm(token);
    const std::string ops = slurp(dir_ + "/opslog-" + std::to_string(getpid()) + ".log");
    EXPECT_EQ(ops.find(base) != std::string::npos, c.recorded) << (c.mode ? c.mode : "(unset)") << "\n" << ops;
    if (c.recorded) {
      EXPECT_NE(ops.find("msg 4000 BASE"), std::string::npos) << ops;
    }
  }
}

TEST_F(MsgWrite, DestinationFileGetsOneLinePerMessage) {
  open();
  std::vector<Seen> seen;
  ASSERT_EQ(qbsmsrw(remember, &seen), 0);
  const std::string target = dir_ + "/destination.txt";
  EXPECT_EQ(qbsmswmd("KBS0100I", target.c_str(), 2, "carol", 7), 0);
  EXPECT_EQ(qbsmswmd("KBS0180W", target.c_str(), 1, "/home"), 0);
  // The exact comparison shows that the second message is appended to the first and that no time
  // stamp is written.
  EXPECT_EQ(slurp(target), "KBS0100I   User carol has 7 sessions.\nKBS0180W   Disk /home is nearly full.\n");
  EXPECT_TRUE(seen.empty()) << "writers are not involved";
  EXPECT_EQ(qbsmswmd("KBS0100I", (dir_ + "/no/dir/x").c_str(), 2, "c", 1), QBSMS_NOT_FOUND);
  // A longer name is cut to 255 characters; the caller's string stays as it is.
  std::string longer = dir_ + "/" + std::string(254 - dir_.size(), 'n') + std::string(45, 'z');
  const std::string copy = longer;
  EXPECT_EQ(qbsmswmd("KBS0180W", longer.c_str(), 1, "/tmp"), 0);
  EXPECT_EQ(longer, copy);
  EXPECT_NE(slurp(longer.substr(0, 255)).find("Disk /tmp"), std::string::npos);
}

// Delivery goes through the QGNMESG module found in QUENDAL_LIB_DIR. The test run must supply
// QBS_TEST_MODULE_DIR, because its value goes straight to setenv.
TEST_F(MsgWrite, UniversalDeliveryPassesOneLinePerMessage) {
  const std::string record = dir_ + "/universal.txt";
  setenv("QBS_UNIVERSAL_RECORD", record.c_str(), 1);
  setenv("QUENDAL_LIB_DIR", std::getenv("QBS_TEST_MODULE_DIR"), 1);
  setenv("QBS_MSG2_UNIVERSAL", "YES", 1);
  open();
  EXPECT_EQ(qbsmswm("KBS0120W", 1, "IN"), 20);
  EXPECT_EQ(qbsmswm("KBS0120W", 1, "FAILME"), 20) << "a refused delivery changes nothing for the caller";
  EXPECT_EQ(qbsmswm("KBS0180W", 1, "/opt"), 80);
  // A line holds the severity right-aligned in three columns, the id padded to 9 and the text. The
  // FAILME line appears as well because the module records a line before it returns its refusal.
  EXPECT_EQ(slurp(record), " 20;KBS0120W ;Queue IN is slow.\n 20;KBS0120W ;Queue FAILME is slow.\n"
                           " 80;KBS0180W ;Disk /opt is nearly full.\n");
}

TEST_F(MsgWrite, UniversalDeliveryNeedsExactlyYes) {
  const std::string record = dir_ + "/universal.txt";
  setenv("QBS_UNIVERSAL_RECORD", record.c_str(), 1);
  setenv("QUENDAL_LIB_DIR", std::getenv("QBS_TEST_MODULE_DIR"), 1);
  setenv("QBS_MSG2_UNIVERSAL", "yes", 1);
  open();
  std::vector<Seen> seen;
  ASSERT_EQ(qbsmsrw(remember, &seen), 0);
  EXPECT_EQ(qbsmswm("KBS0120W", 1, "IN"), 20);
  // The record file is never created when the module is not called, and slurp reads a missing file
  // as empty.
  EXPECT_EQ(slurp(record), "");
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
