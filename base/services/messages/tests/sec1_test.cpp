// Security exits from a test exit library and from an exit program that
// records its arguments. Each case is its own process: QBS_SEC1 is read once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase_writer.h"
#include "qbscore/qbsms.h"
#include "qbscore/sec1.h"
#include "qtest/test_directory.h"

namespace {

using msg_test::slurp;

// The list that capture fills. configure points it at the fixture's vector before it registers the
// writer, since capture uses the pointer without a check; it is valid only while that fixture
// lives.
std::vector<std::string>* g_messages = nullptr;

// Stores each message as its trimmed id, a blank and the UTF-8 text, the form that said()
// searches.
void capture(const qbsms_writer_record_t* record, void*) {
  std::string id(record->id, 9);
  // For an id of blanks only, find_last_not_of gives npos and adding 1 wraps to 0, so the whole
  // string is erased.
  id.erase(id.find_last_not_of(' ') + 1);
  g_messages->push_back(id + " " +
                        msg_test::utf8(std::u16string(record->text, record->text_bytes / 2)));
}

// QUENDAL_SOURCE_DIR must be set, as a std::string cannot be built from a null pointer.
std::string fixture(const char* name) {
  return std::string(std::getenv("QUENDAL_SOURCE_DIR")) + "/tests/fixtures/bs2/" + name;
}

class Sec1 : public ::testing::Test {
 protected:
  // Configures the exits and captures the base services' messages.
  void configure(const char* setting) {
    // The message base and all variables have to be in place before the first service call:
    // QBS_SEC1 is read once, so a later change would have no effect in this process. The writer is
    // registered last, after qbsmsan has returned an anchor.
    dir_ = qtest::FreshDirectory("sec1");
    const std::string base = dir_ + "/VORIROVI";
    msg_test::write_base(base, msg_test::security_messages());
    setenv("QBS_QBSMSGBASE", base.c_str(), 1);
    record_ = dir_ + "/record.txt";
    setenv("QBS_SEC_TEST_RECORD", record_.c_str(), 1);
    if (setting)
      setenv("QBS_SEC1", setting, 1);
    else
      unsetenv("QBS_SEC1");
    g_messages = &messages_;
    ASSERT_NE(qbsmsan(1), nullptr);
    ASSERT_EQ(qbsmsrw(capture, nullptr), 0);
  }
  bool said(const std::string& text) const {
    for (const std::string& m : messages_)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  // Asks for the validation of a command as user alice; a test varies only the text, the password
  // and the answer buffer.
  int32_t command(const char* text, const char* password = "pw", char* buffer = nullptr, int32_t length = 0) {
    return SEC1_Validate(SEC1_COMMAND, 0, "alice", password, nullptr, text, nullptr, nullptr, buffer, length,
                         nullptr);
  }
  int32_t resource(const char* cls, const char* name, char* buffer = nullptr, int32_t length = 0) {
    return SEC1_Validate(SEC1_RESOURCE, 2, "alice", "pw", nullptr, nullptr, cls, name, buffer, length, nullptr);
  }
  std::string dir_, record_;
  std::vector<std::string> messages_;
};

// The key only points at the caller's strings, so these must outlive it; the tests pass literals.
// A third field of 0 marks a text value with its length, and 1 marks a number.
SEC1_keyparm_t text_key(const char* name, const char* value) {
  return {name, static_cast<int32_t>(std::strlen(name)), 0, value, 0, static_cast<int32_t>(std::strlen(value))};
}
SEC1_keyparm_t number_key(const char* name, int32_t value) {
  return {name, static_cast<int32_t>(std::strlen(name)), 1, nullptr, value, 0};
}

TEST_F(Sec1, WithoutSettingEveryValidRequestIsAllowed) {
  configure(nullptr);
  // Starting from 9 shows that the query really writes zeros to all three flags.
  int32_t flags[3] = {9, 9, 9};
  EXPECT_EQ(SEC1_QueryInfo(flags), 0);
  EXPECT_EQ(flags[0] + flags[1] + flags[2], 0);
  SEC1_keyparm_t keys_array[] = {text_key("MODE", "A B")};
  SEC1_keyparms_t keys{1, keys_array};
  SEC1_keyparms_t none{0, keys_array};
  char buffer[8];
  // Arguments are checked even when no exit is configured, so a blank user, an operation of 4 or a
  // class of nine characters is refused where a valid request would be allowed.
  struct Case {
    const char* what;
    int32_t rc;
    int32_t expected;
  } cases[] = {
      {"command", command("LIST"), SEC1_ALLOWED},
      {"resource", resource("", "R1"), SEC1_ALLOWED},
      {"data", SEC1_ValidateData("alice", "pw", "APP", "TABLE", &keys, nullptr), SEC1_ALLOWED},
      {"request without keys", SEC1_ValidateRequest("alice", "pw", "APP", "TABLE", &none, nullptr), SEC1_ALLOWED},
      {"blank user", SEC1_Validate(0, 0, "   ", "pw", nullptr, "LIST", nullptr, nullptr, nullptr, 0, nullptr),
       SEC1_REFUSED},
      {"blank command", command("  "), SEC1_REFUSED},
      {"bad buffer length", command("LIST", "pw", buffer, 0), SEC1_REFUSED},
      {"operation 4", SEC1_Validate(1, 4, "alice", "pw", nullptr, nullptr, "C", "R", nullptr, 0, nullptr), SEC1_REFUSED},
      {"no resource", resource("C", " "), SEC1_REFUSED},
      {"class of 9", resource("NINECHARS", "R"), SEC1_REFUSED},
      {"function 2", SEC1_Validate(2, 0, "alice", "pw", nullptr, "X", nullptr, nullptr, nullptr, 0, nullptr),
       SEC1_REFUSED},
  };
  // The calls were already made while the table was being built; this loop only compares the
  // results.
  for (const Case& c : cases) EXPECT_EQ(c.rc, c.expected) << c.what;
}

TEST_F(Sec1, OverlongClassMapIsRefused) {
  std::string map;
  // Each entry, such as "C0A:B0,", has 7 characters, so 200 of them give 1,400, well past 1,023.
  for (int i = 0; i < 200; ++i) map += "C" + std::to_string(i % 10) + "A:B" + std::to_string(i % 10) + ",";
  ASSERT_GT(map.size(), 1023u);
  const std::string setting = "VALEXIT:ANSWER CLASS(" + map + ")";
  configure(setting.c_str());
  int32_t flags[3];
  ASSERT_EQ(SEC1_QueryInfo(flags), 0);
  EXPECT_TRUE(said("QBS0005")) << "reported (the text itself is too long to build)";
  char buffer[100];
  EXPECT_EQ(resource("C0A", "R", buffer, sizeof buffer), 0);
  // The refused map did contain C0A:B0. Seeing C0A arrive unchanged shows that the map was dropped
  // as a whole and not cut at the limit. The 99 is the buffer size less one.
  EXPECT_EQ(std::string(buffer), "1|2|alice|pw|(null)|C0A|R|99|null") << "no map in force";
}

TEST_F(Sec1, EntryPointAnswersAndClassMap) {
  // The keyword is accepted in lower case, and both comma and semicolon separate map entries. The
  // entry with the overlong class name is dropped alone: TEST after it still maps to TST.
  configure("valexit:ANSWER CLASS(PROD:PRD1,TOOLONGNAME:X;TEST:TST)");
  int32_t flags[3];
  ASSERT_EQ(SEC1_QueryInfo(flags), 0);
  EXPECT_TRUE(said("QBS0006 Invalid resource class mapping TOOLONGNAME:X ignored."));
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  struct Case {
    const char* command;
    int32_t result;
  } answers[] = {{"RUN answer=0", 0}, {"RUN answer=4", 1}, {"RUN answer=12", 8}, {"RUN answer=7", 11}};
  for (const Case& c : answers) EXPECT_EQ(command(c.command), c.result) << c.command;
  EXPECT_TRUE(said("QBS0009 Command validation: user alice, command RUN answer=0."));

  char buffer[200];
  EXPECT_EQ(command("SHOW", "pw", buffer, sizeof buffer), 0);
  // The exit echoes its arguments joined by bars, with "(null)" for a null pointer, so one
  // comparison covers their order and their values.
  EXPECT_EQ(std::string(buffer), "0|0|alice|pw|SHOW|(null)|(null)|199|null");
  // An empty class is replaced by ZELRESCL and an unmapped one goes through unchanged. TOOLONGN,
  // eight characters long, shows that the rejected entry was not cut down and kept.
  struct ClassCase {
    const char* given;
    const char* passed;
  } classes[] = {{"PROD", "PRD1"}, {"TEST", "TST"}, {"", "ZELRESCL"}, {"OTHER", "OTHER"}, {"TOOLONGN", "TOOLONGN"}};
  for (const ClassCase& c : classes) {
    EXPECT_EQ(resource(c.given, "DB1", buffer, sizeof buffer), 0) << c.given;
    EXPECT_EQ(std::string(buffer), std::string("1|2|alice|pw|(null)|") + c.passed + "|DB1|199|null") << c.given;
  }
}

// An exception from an exit must not reach the caller: it becomes SEC1_FAILED and a QBS0007
// message that names the exit. The repeated command shows that the process survives and that the
// exit still does not allow anything.
TEST_F(Sec1, ThrowingExitGives8AndTheProcessGoesOn) {
  configure("VALEXIT:THROWER DATAEXIT:DATATHROW");
  EXPECT_EQ(command("LIST"), SEC1_FAILED);
  EXPECT_TRUE(said("QBS0007 Program violation in user exit THROWER."));
  SEC1_keyparm_t key[] = {number_key("COUNT", 1)};
  SEC1_keyparms_t keys{1, key};
  EXPECT_EQ(SEC1_ValidateData("alice", "pw", "APP", "T", &keys, nullptr), SEC1_FAILED);
  EXPECT_TRUE(said("QBS0007 Program violation in user exit DATATHROW."));
  EXPECT_EQ(command("LIST"), SEC1_FAILED) << "still running, still failing closed";
}

TEST_F(Sec1, ConfigurationErrorsAreReportedAndIgnored) {
  const std::string forty(40, 'E');
  // One setting holds six errors: an empty exit name, a word without a colon, an unknown keyword,
  // a name of 40 characters, an exit that does not exist and an unclosed class list. Each must be
  // reported without stopping the reading of the rest.
  const std::string setting = "VALEXIT: JUNK FOO:bar REQEXIT:" + forty + " DATAEXIT:NOSUCH CLASS(A:B";
  configure(setting.c_str());
  int32_t flags[3];
  ASSERT_EQ(SEC1_QueryInfo(flags), 0);
  EXPECT_EQ(flags[0], 0) << "an empty name configures nothing";
  EXPECT_TRUE(said("QBS0008 Exit or program name missing for VALEXIT."));
  EXPECT_TRUE(said("QBS0005 Invalid parameter JUNK ignored."));
  EXPECT_TRUE(said("QBS0005 Invalid parameter FOO:bar ignored."));
  EXPECT_TRUE(said("QBS0005 Invalid parameter CLASS(A:B ignored."));
  EXPECT_TRUE(said("QBS0004 Load failed for user defined request exit " + std::string(32, 'E') + "."))
      << "the name is cut to 32 characters";
  EXPECT_TRUE(said("QBS0004 Load failed for user defined data exit NOSUCH."));
  SEC1_keyparm_t key[] = {number_key("COUNT", 1)};
  SEC1_keyparms_t keys{1, key};
  // An exit that was named but could not be loaded is not treated as absent: its requests fail,
  // whereas a request type with no exit configured is allowed.
  EXPECT_EQ(SEC1_ValidateData("alice", "pw", "APP", "T", &keys, nullptr), SEC1_FAILED) << "fails closed";
  EXPECT_EQ(SEC1_ValidateRequest("alice", "pw", "APP", "T", &keys, nullptr), SEC1_FAILED);
}

TEST_F(Sec1, DataExitGetsKeysAndTableChoosesTheAnswer) {
  configure("DATAEXIT:DATAEXIT");
  SEC1_keyparm_t key[] = {number_key("COUNT", 5), text_key("MODE", "A B")};
  SEC1_keyparms_t keys{2, key};
  // The table name carries the answer wanted from the exit, here 4, which comes back as a refusal.
  EXPECT_EQ(SEC1_ValidateData("alice", "pw", "APP", "T answer=4", &keys, nullptr), SEC1_REFUSED);
  // The record lists the keys by name only, in the order of the array.
  EXPECT_EQ(slurp(record_), "alice|pw|APP|T answer=4|COUNT|MODE");
  EXPECT_EQ(SEC1_ValidateData("alice", "pw", nullptr, "T", &keys, nullptr), SEC1_ALLOWED);
  EXPECT_EQ(SEC1_ValidateRequest("alice", "pw", "APP", "T answer=12", &keys, nullptr), SEC1_ALLOWED)
      << "no request exit configured";
  // A text key with a null value is refused, just like the blank table name below.
  SEC1_keyparm_t broken[] = {{"K", 1, 0, nullptr, 0, 0}};
  SEC1_keyparms_t bad{1, broken};
  EXPECT_EQ(SEC1_ValidateData("alice", "pw", "APP", "T", &bad, nullptr), SEC1_REFUSED);
  EXPECT_EQ(SEC1_ValidateData("alice", "pw", "APP", " ", &keys, nullptr), SEC1_REFUSED);
}

// The program is given nine arguments, and the script records each in brackets on a line of its
// own. Quotes, $HOME and the semicolon arrive literally, so no shell may interpret the command
// text.
TEST_F(Sec1, ProgramReceivesEachArgumentUnchanged) {
  const std::string setting = "VALPGM:" + fixture("record_args.sh");
  configure(setting.c_str());
  EXPECT_EQ(command("say \"hello world\" $HOME;ls"), 0);
  EXPECT_EQ(slurp(record_), "[0]\n[0]\n[alice]\n[pw]\n[]\n[say \"hello world\" $HOME;ls]\n[]\n[]\n[]\n");
  EXPECT_EQ(SEC1_Validate(1, 3, "alice", "   ", nullptr, nullptr, "  ", "res 1", nullptr, 0, nullptr), 0);
  // A blank password arrives empty, a blank class becomes ZELRESCL, and "res 1" stays one
  // argument. The record holds only the latest call.
  EXPECT_EQ(slurp(record_), "[1]\n[3]\n[alice]\n[]\n[]\n[]\n[ZELRESCL]\n[res 1]\n[]\n");
  struct Case {
    const char* exit_code;
    int32_t result;
  } cases[] = {{"0", 0}, {"4", 1}, {"12", 8}, {"7", 11}};
  for (const Case& c : cases) {
    // The script takes its exit code from this variable, which it inherits from the test process,
    // so it is set before each call.
    setenv("QBS_SEC_TEST_EXIT", c.exit_code, 1);
    EXPECT_EQ(command("LIST"), c.result) << c.exit_code;
  }
}

TEST_F(Sec1, MissingProgramFails) {
  configure("VALPGM:/no/such/program");
  EXPECT_EQ(command("LIST"), SEC1_FAILED);
}

TEST_F(Sec1, DataProgramGetsOneArgumentPerKey) {
  const std::string setting = "DATAPGM:" + fixture("record_args.sh");
  configure(setting.c_str());
  SEC1_keyparm_t key[] = {number_key("COUNT", 5), text_key("MODE", "A B")};
  SEC1_keyparms_t keys{2, key};
  EXPECT_EQ(SEC1_ValidateData("alice", "pw", nullptr, "TABLE", &keys, nullptr), 0);
  // The null application arrives as an empty argument, which keeps the later positions fixed. Each
  // key becomes NAME=value, and a value with a blank is not split.
  EXPECT_EQ(slurp(record_), "[alice]\n[pw]\n[]\n[TABLE]\n[COUNT=5]\n[MODE=A B]\n");
}

TEST_F(Sec1, EncodeExitRunsBeforeTheProgram) {
  const std::string setting = "VALPGM:" + fixture("record_args.sh") + " ENCODEEXIT:ENCODEOK";
  configure(setting.c_str());
  EXPECT_EQ(command("LIST", "secret"), 0);
  // Only the password differs from what the caller passed: the program sees what the encode exit
  // made of it.
  EXPECT_EQ(slurp(record_), "[0]\n[0]\n[alice]\n[enc(secret)]\n[]\n[LIST]\n[]\n[]\n[]\n");
}

TEST_F(Sec1, FailingEncodeExitStopsBeforeTheProgram) {
  const std::string setting = "VALPGM:" + fixture("record_args.sh") + " ENCODEEXIT:ENCODE3";
  configure(setting.c_str());
  EXPECT_EQ(command("LIST", "secret"), SEC1_FAILED);
  EXPECT_EQ(slurp(record_), "") << "the program was not started";
}

// Without a VALPGM setting the encode exit is not loaded, although ENCODEEXIT names it. The data
// request then fails and the empty record shows that the program never ran, so the password was
// not handed over unencoded.
TEST_F(Sec1, EncodeExitIsLoadedOnlyForTheValidationProgram) {
  const std::string setting = "VALEXIT:ANSWER DATAPGM:" + fixture("record_args.sh") + " ENCODEEXIT:ENCODEOK";
  configure(setting.c_str());
  SEC1_keyparm_t key[] = {number_key("COUNT", 5)};
  SEC1_keyparms_t keys{1, key};
  EXPECT_EQ(SEC1_ValidateData("alice", "pw", "APP", "TABLE", &keys, nullptr), SEC1_FAILED);
  EXPECT_EQ(slurp(record_), "");
}

}  // namespace
