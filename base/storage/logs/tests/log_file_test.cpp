// Typed log files against hand-written bytes: what each call leaves in the file, and what
// reads find in files laid out byte by byte.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "msgbase_writer.h"
#include "qbscore/qbsms.h"
#include "qbsmem/log1.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives each test its own directory under /tmp. Whatever a test creates there must be listed in
// files_, since rmdir removes only an empty directory and a forgotten file would leave it behind.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/log1_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Results are ignored on purpose of the list: a name may be entered twice by a looping test,
    // or its file may never have been created.
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
  }
  // Lists the file with its suffix for TearDown but returns the name without it, because the log
  // calls add ".lg1" themselves.
  std::string Name(const std::string& base) {
    files_.push_back(dir_ + "/" + base + ".lg1");
    return dir_ + "/" + base;
  }
  // A missing file and an empty one both come back as no bytes, so only a comparison with expected
  // content shows that the file exists.
  static Bytes FileBytes(const std::string& name) {
    std::ifstream in(name + ".lg1", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Opening the stream truncates, so a loop that reuses one name starts each case with just the
  // bytes given. The stream closes on return, before the log is opened.
  static void WriteFile(const std::string& name, const Bytes& bytes) {
    std::ofstream out(name + ".lg1", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  std::string dir_;
  std::vector<std::string> files_;
};

// Records of types 2, 7, 2 with data "a", "bbb", "" (golden bytes).
const Bytes kThreeRecords = {2, 0, 0, 0, 1, 0, 0, 0, 'a',            //
                             7, 0, 0, 0, 3, 0, 0, 0, 'b', 'b', 'b',  //
                             2, 0, 0, 0, 0, 0, 0, 0};

TEST_F(LogFileTest, WrittenRecordIsTypeLengthAndData) {
  std::string name = Name("write");
  LOG1_Handle h{};
  ASSERT_EQ(LOG1_Open(name.c_str(), LOG1_APPEND, &h), LOG1_OK);
  const char data[] = "0123456789";
  ASSERT_EQ(LOG1_Write(&h, 0x01020304, data, 10), LOG1_OK);
  // The type 0x01020304 has four different bytes, so the expected 4, 3, 2, 1 proves that the low
  // byte is stored first.
  Bytes expected = {4, 3, 2, 1, 10, 0, 0, 0, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(FileBytes(name), expected);  // flushed at once: 18 bytes for 10 of data
  // Null data is accepted with length 0 and adds a bare 8-byte header: 18 + 8 = 26.
  ASSERT_EQ(LOG1_Write(&h, 7, nullptr, 0), LOG1_OK);
  EXPECT_EQ(FileBytes(name).size(), 26u);
  EXPECT_EQ(LOG1_Close(&h), LOG1_OK);
}

// Two opens for appending yield one log that stays usable until both handles are closed. Closing
// the first must therefore not disturb writes through the second.
TEST_F(LogFileTest, AppendOpensOfOneNameShareTheLog) {
  std::string name = Name("shared");
  LOG1_Handle first{}, second{}, reader{};
  ASSERT_EQ(LOG1_Open(name.c_str(), LOG1_APPEND, &first), LOG1_OK);
  ASSERT_EQ(LOG1_Open(name.c_str(), LOG1_APPEND, &second), LOG1_OK);
  EXPECT_EQ(first.log, second.log);
  ASSERT_EQ(LOG1_Open(name.c_str(), 1, &reader), LOG1_OK);  // readers are never shared
  EXPECT_NE(reader.log, first.log);
  EXPECT_EQ(LOG1_Close(&first), LOG1_OK);
  EXPECT_EQ(LOG1_Write(&second, 1, "x", 1), LOG1_OK);  // still open after the first close
  EXPECT_EQ(LOG1_Close(&second), LOG1_OK);
  // After the last close the handle is refused for writing and for a further close, with a status
  // and not a crash.
  EXPECT_EQ(LOG1_Write(&second, 1, "x", 1), LOG1_NOT_OPEN);
  EXPECT_EQ(LOG1_Close(&second), LOG1_NOT_OPEN);
  EXPECT_EQ(LOG1_Close(&reader), LOG1_OK);
}

// The type argument works both ways: the wanted type goes in, with 0 matching any record, and the
// type found comes out. Records of other types are passed over.
TEST_F(LogFileTest, ReadsPickTheWantedType) {
  struct Case {
    uint32_t wanted;
    std::vector<std::pair<uint32_t, std::string>> found;  // then status 5
  };
  const Case cases[] = {
      {0, {{2, "a"}, {7, "bbb"}, {2, ""}}},
      {7, {{7, "bbb"}}},
      {2, {{2, "a"}, {2, ""}}},
      {9, {}},
  };
  std::string name = Name("typed");
  WriteFile(name, kThreeRecords);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    LOG1_Handle h{};
    ASSERT_EQ(LOG1_Open(name.c_str(), 1, &h), LOG1_OK);
    char buffer[16];
    uint32_t type = 0, length = 0;
    for (const auto& [want_type, want_data] : c.found) {
      // The previous read replaced type with what it found, so the wanted value is set again.
      // Without this, a wanted 0 would have become 2 after the first record, and the next read
      // would skip the record of type 7.
      type = c.wanted;
      ASSERT_EQ(LOG1_Read(&h, &type, buffer, sizeof buffer, &length), LOG1_OK);
      EXPECT_EQ(type, want_type);
      EXPECT_EQ(std::string(buffer, length), want_data);
    }
    type = c.wanted;
    // Running out of records gives the same status as a handle that is not open. For the wanted
    // type 9 this is the first and only read.
    EXPECT_EQ(LOG1_Read(&h, &type, buffer, sizeof buffer, &length), LOG1_NOT_OPEN);
    LOG1_Close(&h);
  }
}

// A read refused for lack of room must not move past the record, or its data would be lost to the
// caller. The second read, with a buffer of exactly 10 bytes, has to return the same record whole.
TEST_F(LogFileTest, TooSmallBufferLeavesTheRecordForARetry) {
  std::string name = Name("small");
  LOG1_Handle w{};
  ASSERT_EQ(LOG1_Open(name.c_str(), LOG1_APPEND, &w), LOG1_OK);
  ASSERT_EQ(LOG1_Write(&w, 3, "0123456789", 10), LOG1_OK);
  LOG1_Close(&w);

  LOG1_Handle h{};
  ASSERT_EQ(LOG1_Open(name.c_str(), 1, &h), LOG1_OK);
  char buffer[10];
  uint32_t type = 0, length = 0;
  EXPECT_EQ(LOG1_Read(&h, &type, buffer, 4, &length), LOG1_TOO_SMALL);
  // Ask for any type again, whatever the refused read left in the variable.
  type = 0;
  ASSERT_EQ(LOG1_Read(&h, &type, buffer, 10, &length), LOG1_OK);
  EXPECT_EQ(type, 3u);
  EXPECT_EQ(std::string(buffer, length), "0123456789");
  LOG1_Close(&h);
}

// An incomplete header counts as the end of the log, while a complete header whose data is missing
// is a file error.
TEST_F(LogFileTest, DamagedFilesAnswerAStatus) {
  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t wanted;
    int32_t status;
  };
  // The third case announces 5 bytes and holds 2. The last announces 0x7fffffff and is of type 1
  // while type 4 is wanted, so the length must be checked on the path that skips a record as well
  // as on the one that copies it.
  const Case cases[] = {
      {"empty", {}, 0, LOG1_NOT_OPEN},
      {"half a header", {1, 0, 0, 0, 2}, 0, LOG1_NOT_OPEN},
      {"length past the end", {1, 0, 0, 0, 5, 0, 0, 0, 'a', 'b'}, 0, LOG1_FILE_ERROR},
      {"huge length, skipped", {1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f}, 4, LOG1_FILE_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = Name("damaged");
    WriteFile(name, c.bytes);
    LOG1_Handle h{};
    ASSERT_EQ(LOG1_Open(name.c_str(), 1, &h), LOG1_OK);
    char buffer[64];
    uint32_t type = c.wanted, length = 0;
    EXPECT_EQ(LOG1_Read(&h, &type, buffer, sizeof buffer, &length), c.status);
    LOG1_Close(&h);
  }
}

// A writer killed in the middle of appending leaves a torn last record: the next open for
// appending cuts it, so that every record appended afterwards reads back.
TEST_F(LogFileTest, ATornLastRecordIsCutSoThatLaterAppendsReadBack) {
  struct Case {
    const char* what;
    Bytes tail;
  };
  // Each tail is put after three whole records. The second one announces 40 bytes of data and
  // holds only 2.
  const Case cases[] = {
      {"half a header", {7, 0, 0}},
      {"a header without its data", {7, 0, 0, 0, 40, 0, 0, 0, 'x', 'y'}},
      {"a huge length", {7, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 'x'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = Name("torn");
    Bytes bytes = kThreeRecords;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    WriteFile(name, bytes);
    LOG1_Handle writer{};
    ASSERT_EQ(LOG1_Open(name.c_str(), LOG1_APPEND, &writer), LOG1_OK);
    // The cut belongs to the open itself: before anything is written the file is back to its 9 +
    // 11 + 8 = 28 bytes.
    EXPECT_EQ(FileBytes(name), kThreeRecords);
    // Each append is 12 bytes, an 8-byte header and the counter. Had the torn header asking for 40
    // bytes stayed, it would claim the 38 bytes after its "xy" as data: three new records and 2
    // bytes of a fourth, and reading would go on from the middle of a record.
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(LOG1_Write(&writer, 9, &i, sizeof i), LOG1_OK);
    LOG1_Close(&writer);
    LOG1_Handle reader{};
    ASSERT_EQ(LOG1_Open(name.c_str(), 1, &reader), LOG1_OK);
    char buffer[64];
    uint32_t length = 0;
    // The records from before the tear come first and must still be readable.
    for (int i = 0; i < 3; ++i) {
      uint32_t type = 0;
      ASSERT_EQ(LOG1_Read(&reader, &type, buffer, sizeof buffer, &length), LOG1_OK);
    }
    for (uint32_t i = 0; i < 100; ++i) {
      uint32_t type = 0;
      ASSERT_EQ(LOG1_Read(&reader, &type, buffer, sizeof buffer, &length), LOG1_OK) << i;
      EXPECT_EQ(type, 9u);
      uint32_t value = 0;
      // The counter was written as raw memory, so it is copied back the same way, which also
      // avoids reading a char buffer as an integer.
      std::memcpy(&value, buffer, sizeof value);
      EXPECT_EQ(value, i);
    }
    uint32_t type = 0;
    // Nothing follows the hundredth record, so the cut left no stray bytes behind.
    EXPECT_EQ(LOG1_Read(&reader, &type, buffer, sizeof buffer, &length), LOG1_NOT_OPEN);
    LOG1_Close(&reader);
  }
}

// A link planted at a log's name is never followed: the open fails and its target keeps
// what it held; a log file created is readable by its owner only.
TEST_F(LogFileTest, ALinkAtTheLogsNameIsRefused) {
  const std::string victim = dir_ + "/victim";
  // This file has no ".lg1" suffix, so Name cannot list it and it is entered by hand for TearDown.
  files_.push_back(victim);
  {
    // The enclosing block closes the stream, so the text is in the file before the link to it is
    // tried.
    std::ofstream out(victim);
    out << "kept";
  }
  std::string name = Name("linked");
  ASSERT_EQ(symlink(victim.c_str(), (name + ".lg1").c_str()), 0);
  LOG1_Handle h{};
  EXPECT_EQ(LOG1_Open(name.c_str(), LOG1_APPEND, &h), LOG1_FILE_ERROR);
  EXPECT_EQ(LOG1_Open(name.c_str(), 1, &h), LOG1_FILE_ERROR);
  // Read after both refused opens, this shows that neither one truncated the target or appended to
  // it.
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "kept");
  std::string fresh = Name("fresh");
  ASSERT_EQ(LOG1_Open(fresh.c_str(), LOG1_APPEND, &h), LOG1_OK);
  LOG1_Close(&h);
  struct stat info {};
  ASSERT_EQ(stat((fresh + ".lg1").c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogFileTest, OpenRefusals) {
  LOG1_Handle h{};
  // Opening for reading does not create a file that is missing.
  EXPECT_EQ(LOG1_Open((dir_ + "/missing").c_str(), 1, &h), LOG1_FILE_ERROR);
  EXPECT_EQ(LOG1_Open(std::string(256, 'n').c_str(), LOG1_APPEND, &h), LOG1_TOO_SMALL);
  // The log pointer is not null but points at the handle itself, which is no log. A null check
  // alone would let it through, yet the read has to answer with a status.
  LOG1_Handle forged{nullptr, reinterpret_cast<LOG1_Log*>(&h)};
  uint32_t type = 0, length = 0;
  EXPECT_EQ(LOG1_Read(&forged, &type, nullptr, 0, &length), LOG1_NOT_OPEN);
  // The status used for a short buffer also answers an overlong name and, here, a second argument
  // of 3.
  EXPECT_EQ(LOG1_Register(Name("writer").c_str(), 3, &h), LOG1_TOO_SMALL);
  EXPECT_EQ(LOG1_DeRegister(&h, 3), LOG1_TOO_SMALL);
}

// The record borrows the strings' storage and copies no text. Callers must pass named strings that
// outlive the record; with temporaries its pointers would dangle once the call's full expression
// ends. Lengths are in bytes, two for each UTF-16 unit.
qbsms_writer_record_t Message(const std::u16string& text, const std::u16string& explanation,
                              const std::u16string& parameters) {
  qbsms_writer_record_t r{};
  r.kind = 1;
  r.seconds = 0x11223344;
  r.nanoseconds = 500;
  // Nine characters, the trailing blank included, are copied without the literal's NUL.
  std::memcpy(r.id, "QBS0001E ", 9);
  r.severity = 8;
  r.text_bytes = static_cast<uint32_t>(text.size() * 2);
  r.text = text.c_str();
  r.explanation_bytes = static_cast<uint32_t>(explanation.size() * 2);
  r.explanation = explanation.c_str();
  r.parameter_bytes = static_cast<uint32_t>(parameters.size() * 2);
  r.parameters = parameters.c_str();
  return r;
}

TEST_F(LogFileTest, MessageRecordGoldenBytes) {
  std::string name = Name("message");
  LOG1_Handle h{};
  ASSERT_EQ(LOG1_Open(name.c_str(), LOG1_APPEND, &h), LOG1_OK);
  const std::u16string text = u"ab", explanation = u"c", parameters;
  qbsms_writer_record_t r = Message(text, explanation, parameters);
  // Odd lengths as handed: text 3 bytes of "ab", explanation 2, parameters 0.
  r.text_bytes = 3;
  LOG1_WriteToLog(&r, h.log);
  LOG1_Close(&h);
  // The header's 57 is the 52-byte block plus 3 and 2 bytes of text. The explanation starts at 52
  // + 3 = 55, an odd offset, so texts are not padded to whole units. Empty parameters still get an
  // offset, the end of the record. 500 nanoseconds is 0x01f4, stored as f4 01.
  Bytes expected = {2,   0,   0,   0,   57,   0,    0,    0,                    // header
                    1,   0,   0,   0,   0x44, 0x33, 0x22, 0x11, 0xf4, 1, 0, 0,  // kind, seconds, ns
                    'Q', 'B', 'S', '0', '0',  '0',  '1',  'E',  ' ',  0, 0, 0,  // id
                    8,   0,   0,   0,                                           // severity
                    3,   0,   0,   0,   52,   0,    0,    0,                    // text
                    2,   0,   0,   0,   55,   0,    0,    0,                    // explanation
                    0,   0,   0,   0,   57,   0,    0,    0,                    // parameters
                    'a', 0,   'b', 'c', 0};
  EXPECT_EQ(FileBytes(name), expected);
}

TEST_F(LogFileTest, MessageRecordLengths) {
  struct Case {
    size_t text, explanation, parameters;  // UTF-16 units
    uint32_t lengths[3];
  };
  // In the second case 3000 units are 6000 bytes, cut to 4664 - 52 = 4612, which leaves nothing
  // for the other two. In the third the text takes 4000, the explanation gets the remaining 612 of
  // its 1000, and the parameters get none.
  const Case cases[] = {
      {0, 0, 0, {0, 0, 0}},
      {3000, 10, 5, {4612, 0, 0}},  // cut to the record's room
      {2000, 500, 300, {4000, 612, 0}},
  };
  std::string name = Name("lengths");
  LOG1_Handle h{};
  ASSERT_EQ(LOG1_Open(name.c_str(), LOG1_APPEND, &h), LOG1_OK);
  for (const Case& c : cases) {
    std::u16string t(c.text, u'x'), e(c.explanation, u'y'), p(c.parameters, u'z');
    qbsms_writer_record_t r = Message(t, e, p);
    LOG1_WriteToLog(&r, h.log);
  }
  // Text parts of 9, 40 and 0 bytes: a record of 101 bytes.
  std::u16string t(5, u't'), e(20, u'e');
  const std::u16string none;
  qbsms_writer_record_t r = Message(t, e, none);
  // One byte short of the 10 the string holds: 52 + 9 + 40 + 0 = 101 shows that an odd length is
  // not rounded.
  r.text_bytes = 9;
  LOG1_WriteToLog(&r, h.log);
  LOG1_Close(&h);

  LOG1_Handle rd{};
  ASSERT_EQ(LOG1_Open(name.c_str(), 1, &rd), LOG1_OK);
  // Larger than any record allowed, so one that passed the limit would show up in the length
  // checks and not as a refused read.
  std::vector<uint8_t> buffer(8000);
  for (const Case& c : cases) {
    uint32_t type = 0, length = 0;
    ASSERT_EQ(LOG1_Read(&rd, &type, buffer.data(), 8000, &length), LOG1_OK);
    EXPECT_EQ(type, 2u);
    // Runs along as the offset expected for the next text, and after the third as the expected
    // length of the whole record.
    uint32_t sum = 52;
    for (int i = 0; i < 3; ++i) {
      // Two of the four bytes are enough, since lengths and offsets here stay at or below 4664.
      uint32_t len = buffer[28 + 8 * i] | buffer[29 + 8 * i] << 8;
      uint32_t off = buffer[32 + 8 * i] | buffer[33 + 8 * i] << 8;
      EXPECT_EQ(len, c.lengths[i]) << i;
      EXPECT_EQ(off, sum) << i;
      sum += len;
    }
    EXPECT_EQ(length, sum);
    EXPECT_LE(length, 4664u);
  }
  uint32_t type = 0, length = 0;
  ASSERT_EQ(LOG1_Read(&rd, &type, buffer.data(), 8000, &length), LOG1_OK);
  EXPECT_EQ(length, 101u);
  LOG1_Close(&rd);
}

TEST_F(LogFileTest, RegisterAndDeRegisterWithTheMessageService) {
  ASSERT_NE(qbsmsan(1), nullptr);  // the message service, as a program starts it
  std::string name = Name("registered");
  LOG1_Handle h{};
  ASSERT_EQ(LOG1_Register(name.c_str(), LOG1_MESSAGE_WRITER, &h), LOG1_OK);
  // Registering the same log twice is refused by the message service; the log stays open once.
  LOG1_Handle again{};
  EXPECT_EQ(LOG1_Register(name.c_str(), LOG1_MESSAGE_WRITER, &again), QBSMS_DUPLICATE_WRITER);
  EXPECT_EQ(LOG1_DeRegister(&h, LOG1_MESSAGE_WRITER), LOG1_OK);
  // Registering opened the log and deregistering closed it, so the handle no longer works.
  EXPECT_EQ(LOG1_Write(&h, 1, "x", 1), LOG1_NOT_OPEN);
}

}  // namespace

namespace {

// A message written by the message service itself lands in a registered log as type 2.
TEST_F(LogFileTest, MessageServiceWritesIntoRegisteredLog) {
  const std::string base = dir_ + "/KBSMSG";
  files_.push_back(base);
  msg_test::write_base(base,
                       {{"KBS0100I", 0, 2, u"User &1 has &2 sessions.", u"Sessions.", "%s\t%d"}});
  qbsms_token_t token{};
  // The message base has to be open before a message is written by its id; the token is what
  // closes it again at the end.
  ASSERT_EQ(qbsmsom(base.c_str(), 0, &token), 0);
  std::string name = Name("messages");
  LOG1_Handle h{};
  ASSERT_EQ(LOG1_Register(name.c_str(), LOG1_MESSAGE_WRITER, &h), LOG1_OK);
  EXPECT_EQ(qbsmswm("KBS0100I", 2, "alice", 3), 0);
  ASSERT_EQ(LOG1_DeRegister(&h, LOG1_MESSAGE_WRITER), LOG1_OK);
  EXPECT_EQ(qbsmswm("KBS0100I", 2, "bob", 1), 0);  // no longer reaches the log
  qbsmscm(token);

  LOG1_Handle rd{};
  ASSERT_EQ(LOG1_Open(name.c_str(), 1, &rd), LOG1_OK);
  // 4664 bytes is the most a message record holds, so no message can be refused for room.
  std::vector<uint8_t> buffer(4664);
  uint32_t type = 0, length = 0;
  ASSERT_EQ(LOG1_Read(&rd, &type, buffer.data(), 4664, &length), LOG1_OK);
  EXPECT_EQ(type, 2u);
  // The id was given with eight characters and is stored as nine, filled with a blank.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&buffer[12]), 9), "KBS0100I ");
  uint32_t text_length = buffer[28] | buffer[29] << 8;
  std::u16string text(text_length / 2, u'\0');
  // Copied rather than cast, because the bytes of the vector are not char16_t objects.
  std::memcpy(text.data(), &buffer[52], text_length);
  EXPECT_NE(text.find(u"alice"), std::u16string::npos);
  type = 0;
  // Only one record is there: the message for "bob" came after deregistering.
  EXPECT_EQ(LOG1_Read(&rd, &type, buffer.data(), 4664, &length), LOG1_NOT_OPEN);
  LOG1_Close(&rd);
}

}  // namespace
