#include "xdpudp/text_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qlctext/nls2.h"
#include "qtest/child_process.h"
#include "qtest/hex_fixture.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "xdpudp/files.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char kText[] =
    "first line\n"
    "caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC 100\n"
    "a record that is longer than one block of sixty-four bytes read at a time, surely\n"
    "\n"
    "last line without newline";

std::string WriteBytes(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Every record of the file through QAV0_Fgets, converted to UTF-8.
std::vector<std::string> ReadAll(const std::string& path, const char* encoding, int type,
                                 int buffer_size, std::vector<int>* lengths) {
  FILE* stream = nullptr;
  EXPECT_EQ(QAV0_DynamicOpenFile(&stream, path.c_str(), "rb"), 0);
  std::vector<std::string> records;
  std::vector<char> buffer(static_cast<size_t>(buffer_size));
  int length = 0;
  while (QAV0_Fgets(buffer.data(), buffer_size, stream, &length, encoding, type, 1, &stream) != nullptr) {
    records.emplace_back(buffer.data());
    lengths->push_back(length);
    if (records.size() > 100) break;
  }
  QAV0_CloseFile(&stream);
  return records;
}

TEST(TextRecords, FgetsOverIconvMadeFiles) {
  std::string dir = qtest::FreshDirectory("fgets");
  ASSERT_FALSE(dir.empty());
  const std::vector<std::string> expected = {
      "first line\n", "caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC 100\n",
      "a record that is longer than one block of sixty-four bytes read at a time, surely\n", "\n",
      "last line without newline"};
  struct Case {
    const char* encoding;
    int type;
    int unit;
  } cases[] = {{"UTF-16LE", 10, 2}, {"UTF-16BE", 18, 2}, {"UTF-32LE", 12, 4}, {"UTF-32BE", 20, 4}};
  for (const Case& c : cases) {
    std::optional<std::string> bytes = qtest::RunProgram({"iconv", "-f", "UTF-8", "-t", c.encoding}, kText);
    ASSERT_TRUE(bytes.has_value()) << "iconv did not run (is it installed?)";
    std::string path = WriteBytes(dir, c.encoding, *bytes);
    std::vector<int> lengths;
    EXPECT_EQ(ReadAll(path, c.encoding, c.type, 512, &lengths), expected) << c.encoding;
    ASSERT_EQ(lengths.size(), 5u);
    EXPECT_EQ(lengths[0], 11 * c.unit) << c.encoding;  // bytes read, before conversion
    EXPECT_EQ(lengths[3], c.unit) << c.encoding;
  }
  // UTF-32 in a 30-byte buffer: blocks of 28 bytes; a long record comes in pieces.
  std::optional<std::string> utf32 = qtest::RunProgram({"iconv", "-f", "UTF-8", "-t", "UTF-32BE"}, "abcdefghij\nxy\n");
  ASSERT_TRUE(utf32.has_value());
  std::string path = WriteBytes(dir, "small", *utf32);
  std::vector<int> lengths;
  FILE* stream = nullptr;
  ASSERT_EQ(QAV0_DynamicOpenFile(&stream, path.c_str(), "rb"), 0);
  char buffer[30];
  int length = 0;
  std::vector<int> got;
  while (QAV0_Fgets(buffer, sizeof buffer, stream, &length, "UTF-32BE", 20, 0, &stream) != nullptr)
    got.push_back(length);
  QAV0_CloseFile(&stream);
  EXPECT_EQ(got, (std::vector<int>{28, 16, 12}));  // 7 units, 4 units (the rest and newline), "xy\n"
}

// The records of UTF-16 text as the reader cuts them: after each newline unit, and a
// record without one at the whole blocks of 64 bytes (or of the buffer's size rounded down
// to four bytes) that fit the buffer.
std::vector<std::string> ReferenceRecords(const std::string& bytes, const std::string& newline,
                                          int buffer_size) {
  const int block = buffer_size < 64 ? (buffer_size & ~3) : 64;
  const size_t limit = static_cast<size_t>(buffer_size / block * block);
  std::vector<std::string> records;
  std::string record;
  for (size_t at = 0; at < bytes.size(); at += 2) {
    record += bytes.substr(at, 2);
    if (record.size() % 2 == 0 && record.compare(record.size() - 2, 2, newline) == 0) {
      records.push_back(record);
      record.clear();
    } else if (record.size() == limit) {
      records.push_back(record);
      record.clear();
    }
  }
  if (!record.empty()) records.push_back(record);
  return records;
}

// Generated UTF-16 text of both byte orders, with characters of one, two and three UTF-8
// bytes, surrogate pairs, lone surrogates and U+0000: every record comes whole and cut as
// the reference says, and its UTF-8 is byte for byte what the converter makes of it, in
// buffers that hold the whole record and in buffers too small for its UTF-8. Text of long
// ASCII runs broken by single other units goes through the wide ASCII steps and out of
// them at every place in a step.
class Utf16Records : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Mixes, Utf16Records, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MostlyAscii" : "Mixed"; });

TEST_P(Utf16Records, MatchTheConverterByteForByte) {
  const bool mostly_ascii = GetParam();
  std::string dir = qtest::FreshDirectory(mostly_ascii ? "utf16ascii" : "utf16gen");
  std::mt19937 random(56);
  const char16_t kUnits[] = {u'a',
                             u' ',
                             u'7',
                             0x00E9,
                             0x07FF,
                             0x0800,
                             0x20AC,
                             0xFFFD,
                             0xFEFF,
                             0x0000,
                             0xD83D /* pair ... */,
                             0xDE00 /* ... or alone */,
                             u'\n'};
  std::vector<char16_t> units;
  for (int i = 0; i < 40000; ++i) {
    char16_t unit = kUnits[random() % (sizeof kUnits / sizeof kUnits[0])];
    // 0x7F is the last unit of one UTF-8 byte, 0x80 and 0x100 the first after it.
    const char16_t kAscii[] = {u'a', u'Z', u'0', u' ', 0x7F};
    if (mostly_ascii && random() % 24 != 0)
      unit = kAscii[random() % 5];
    else if (mostly_ascii && random() % 3 == 0)
      unit = random() % 2 == 0 ? 0x80 : 0x100;
    // Most high surrogates are followed by their low one; some stand alone.
    units.push_back(unit);
    if (unit == 0xD83D && random() % 4 != 0) units.push_back(0xDE00);
    if (random() % 40 == 0) units.push_back(u'\n');
  }
  struct Case {
    const char* encoding;
    int type;
    bool big;
  } cases[] = {{"UTF-16LE", 10, false}, {"UTF-16BE", 18, true}};
  for (const Case& c : cases) {
    std::string bytes;
    for (char16_t unit : units) {
      char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      bytes += c.big ? std::string{high, low} : std::string{low, high};
    }
    const std::string newline = c.big ? std::string("\0\n", 2) : std::string("\n\0", 2);
    std::string path = WriteBytes(dir, c.encoding, bytes);
    uint32_t codepage = 0;
    int32_t status = 0;
    codepage = NLS2_GetCodepageId(c.encoding, &status);
    ASSERT_EQ(status, 0);
    int exact = 0;  // records whose UTF-8 filled the target exactly
    for (int buffer_size : {512, 64, 30}) {
      SCOPED_TRACE(std::string(c.encoding) + " in " + std::to_string(buffer_size) + " bytes");
      const std::vector<std::string> expected = ReferenceRecords(bytes, newline, buffer_size);
      FILE* stream = nullptr;
      ASSERT_EQ(QAV0_DynamicOpenFile(&stream, path.c_str(), "rb"), 0);
      std::vector<char> buffer(static_cast<size_t>(buffer_size));
      int failed = 0;
      for (size_t index = 0; index < expected.size(); ++index) {
        const std::string& record = expected[index];
        // What the converter writes for the record, into zeros, as many bytes as are compared.
        const int32_t target = buffer_size - 1;
        std::vector<char> converted(static_cast<size_t>(target + 1), 0);
        int32_t consumed = 0, converted_status = 0;
        NLS2_TranslateString(1208, converted.data(), target, codepage, record.data(),
                             static_cast<int32_t>(record.size()), &consumed, 0, &converted_status);
        int length = 0;
        char* got =
            QAV0_Fgets(buffer.data(), buffer_size, stream, &length, c.encoding, c.type, 1, &stream);
        if (converted_status > 0 && converted_status != NLS2_BUFFER_OVERFLOW) {
          // A record the converter refuses (a pair cut at the record's end) is refused; one
          // whose UTF-8 fills the target exactly (a warning) is taken.
          EXPECT_EQ(got, nullptr) << "record " << index << " status " << converted_status
                                  << " length " << length << " of " << record.size();
          ++failed;
          continue;
        }
        ASSERT_NE(got, nullptr) << "record " << index;
        ASSERT_EQ(length, static_cast<int>(record.size())) << "record " << index;
        exact += converted_status < 0;
        ASSERT_EQ(std::string(buffer.data(), buffer.size()),
                  std::string(converted.data(), converted.size()))
            << "record " << index;
      }
      int length = 0;
      EXPECT_EQ(
          QAV0_Fgets(buffer.data(), buffer_size, stream, &length, c.encoding, c.type, 1, &stream),
          nullptr);
      EXPECT_LT(failed, static_cast<int>(expected.size()) / 10);
      QAV0_CloseFile(&stream);
    }
    // ASCII records never fill the target: a record has half as many characters as bytes.
    if (!mostly_ascii) EXPECT_GT(exact, 0) << c.encoding;
  }
}

// What one read of a record leaves: whether it came, its length and every byte of the
// buffer.
struct RecordRead {
  bool came;
  int length;
  std::string buffer;
  bool operator==(const RecordRead&) const = default;
};

std::vector<RecordRead> ReadWithStreamBuffer(const std::string& path, const char* encoding,
                                             int type, int buffer_size, int mode, size_t size) {
  FILE* stream = nullptr;
  EXPECT_EQ(QAV0_DynamicOpenFile(&stream, path.c_str(), "rb"), 0);
  std::vector<char> stream_buffer(size + 1);
  EXPECT_EQ(setvbuf(stream, mode == _IONBF ? nullptr : stream_buffer.data(), mode, size), 0);
  std::vector<RecordRead> reads;
  std::vector<char> buffer(static_cast<size_t>(buffer_size), '\x55');
  for (int ends = 0; ends < 3;) {
    int length = -1;
    const bool came = QAV0_Fgets(buffer.data(), buffer_size, stream, &length, encoding, type, 1,
                                 &stream) != nullptr;
    reads.push_back({came, length, std::string(buffer.data(), buffer.size())});
    // A refused record is not the end of the file; three refusals in a row are.
    ends = came ? 0 : ends + 1;
  }
  QAV0_CloseFile(&stream);
  return reads;
}

// UTF-16 records come the same however the stream's own buffer cuts the file: whole in
// it, across its end, with a unit split by it, or with no buffer at all (every byte read
// alone): records of ASCII, of two- and three-byte characters, with surrogate pairs and
// lone surrogates (left to the converter), longer than the record buffer, and a last one
// without newline and with half a unit.
TEST(TextRecords, Utf16RecordsAreTheSameAtAnyStreamBufferEnd) {
  std::string dir = qtest::FreshDirectory("utf16ends");
  ASSERT_FALSE(dir.empty());
  std::mt19937 random(5);
  const char16_t kUnits[] = {u'a', u'7', u' ', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0x0000};
  std::u16string text;
  for (int i = 0; i < 30000; ++i) {
    const unsigned pick = random() % 40;
    if (pick < 28)
      text.push_back(u'a' + static_cast<char16_t>(random() % 26));
    else if (pick < 30)
      text.push_back(u'\n');
    else
      text.push_back(kUnits[random() % (sizeof kUnits / sizeof kUnits[0])]);
    if (random() % 500 == 0) text.append(300, u'x');  // longer than the record buffer
  }
  for (const bool big : {false, true}) {
    std::string bytes;
    for (char16_t unit : text) {
      const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      bytes += big ? std::string{high, low} : std::string{low, high};
    }
    bytes += "z";  // half a unit at the end
    const char* encoding = big ? "UTF-16BE" : "UTF-16LE";
    const int type = big ? 18 : 10;
    const std::string path = WriteBytes(dir, encoding, bytes);
    for (int buffer_size : {512, 64}) {
      SCOPED_TRACE(std::string(encoding) + " in " + std::to_string(buffer_size) + " bytes");
      const std::vector<RecordRead> alone =
          ReadWithStreamBuffer(path, encoding, type, buffer_size, _IONBF, 0);
      int came = 0;
      for (const RecordRead& read : alone) came += read.came;
      EXPECT_GT(came, 1000);
      for (size_t size : {size_t{61}, size_t{4096}, size_t{65536}})
        EXPECT_EQ(ReadWithStreamBuffer(path, encoding, type, buffer_size, _IOFBF, size), alone)
            << "stream buffer of " << size;
    }
  }
}

TEST(TextRecords, HandWrittenUtf16Record) {
  std::string dir = qtest::FreshDirectory("utf16");
  Bytes bytes = qtest::ParseFixture("41 00 42 00 0A 00  43 00 0A 00");
  std::string path = WriteBytes(dir, "ab", std::string(bytes.begin(), bytes.end()));
  FILE* stream = nullptr;
  ASSERT_EQ(QAV0_DynamicOpenFile(&stream, path.c_str(), "rb"), 0);
  char buffer[64];
  int length = 0;
  ASSERT_NE(QAV0_Fgets(buffer, sizeof buffer, stream, &length, "UTF-16LE", 10, 0, &stream), nullptr);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(Bytes(buffer, buffer + 6), qtest::ParseFixture("41 00 42 00 0A 00"));
  ASSERT_NE(QAV0_Fgets(buffer, sizeof buffer, stream, &length, "UTF-16LE", 10, 0, &stream), nullptr);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(QAV0_Fgets(buffer, sizeof buffer, stream, &length, "UTF-16LE", 10, 0, &stream), nullptr);
  QAV0_CloseFile(&stream);

  // 20 ASCII characters and a newline in UTF-16BE become 21 bytes of UTF-8.
  std::string record;
  for (int i = 0; i < 20; ++i) record += std::string("\0a", 2);
  record += std::string("\0\n", 2);
  path = WriteBytes(dir, "be", record);
  ASSERT_EQ(QAV0_DynamicOpenFile(&stream, path.c_str(), "rb"), 0);
  ASSERT_NE(QAV0_Fgets(buffer, sizeof buffer, stream, &length, "UTF-16BE", 18, 1, &stream), nullptr);
  EXPECT_EQ(length, 42);
  EXPECT_EQ(strlen(buffer), 21u);
  EXPECT_EQ(std::string(buffer), std::string(20, 'a') + "\n");
  QAV0_CloseFile(&stream);
}

TEST(TextRecords, ByteOrderMarks) {
  std::string dir = qtest::FreshDirectory("bom");
  std::string utf8 = WriteBytes(dir, "utf8", "\xEF\xBB\xBFhello\nworld\n");
  FILE* file = fopen(utf8.c_str(), "r");
  ASSERT_NE(file, nullptr);
  char buffer[64];
  EXPECT_STREQ(QAV0_fgets(buffer, sizeof buffer, file), "hello\n");
  EXPECT_STREQ(QAV0_fgets(buffer, sizeof buffer, file), "world\n");
  EXPECT_EQ(QAV0_fgets(buffer, sizeof buffer, file), nullptr);
  fclose(file);

  std::string utf16 = WriteBytes(dir, "utf16", std::string("\xFF\xFEh\0i\0\n\0", 8));
  file = fopen(utf16.c_str(), "r");
  qtest::TraceCapture trace("ALL");
  EXPECT_EQ(QAV0_fgets(buffer, sizeof buffer, file), nullptr);
  EXPECT_TRUE(trace.Has("only UTF-8 is supported"));
  fclose(file);

  struct Case {
    const char* name;
    std::string bytes;
    const char* encoding;  // null: none
    int bom_length;
  } cases[] = {
      {"u8", "\xEF\xBB\xBFx", "UTF-8", 3},
      {"u16le", std::string("\xFF\xFEx\0", 4), "UTF-16LE", 2},
      {"u16be", std::string("\xFE\xFF\0x", 4), "UTF-16BE", 2},
      {"u32be", std::string("\0\0\xFE\xFF\0\0\0x", 8), "UTF-32BE", 4},
      {"plain", "plain text", nullptr, 0},
      {"empty", "", nullptr, 0},
  };
  for (const Case& c : cases) {
    std::string path = WriteBytes(dir, c.name, c.bytes);
    int bom_length = -1;
    char bom[4] = {9, 9, 9, 9};
    const char* name = QAV0_NLS2_GetFileEncoding(path.c_str(), &bom_length, bom);
    EXPECT_STREQ(name, c.encoding) << c.name;
    EXPECT_EQ(bom_length, c.bom_length) << c.name;
    EXPECT_EQ(memcmp(bom, c.bytes.data(), static_cast<size_t>(c.bom_length)), 0) << c.name;
  }
  EXPECT_EQ(QAV0_NLS2_GetFileEncoding((dir + "/missing").c_str(), nullptr, nullptr), nullptr);
}

// Byte text comes in the records fgets cuts, with the length strlen gives (a zero byte
// ends a record's length), and leaves the stream where fgets leaves it: over records that
// cross the stream's own buffer, a last record without newline, records longer than the
// buffer and buffers of one and two bytes; with the process single-threaded and not.
TEST(TextRecords, ByteRecordsAreTheRecordsOfFgets) {
  std::string dir = qtest::FreshDirectory("bytes");
  ASSERT_FALSE(dir.empty());
  std::mt19937 random(7);
  std::string large;
  while (large.size() < 300000) {
    large.append(random() % 9000, static_cast<char>('a' + random() % 26));
    if (random() % 50 == 0) large += '\0';
    large += '\n';
  }
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"lines", "first\nsecond\n\nlast without newline"},
      {"zero", std::string("ab\0cd\nef\n", 9)},
      {"empty", ""},
      {"large", large},
  };
  auto compare = [&](const char* phase) {
    for (const auto& f : files) {
      const std::string path = WriteBytes(dir, f.name, f.bytes);
      for (int size : {1, 2, 3, 16, 512, 8192}) {
        FILE* ours = nullptr;
        ASSERT_EQ(QAV0_DynamicOpenFile(&ours, path.c_str(), "rb"), 0);
        FILE* theirs = fopen(path.c_str(), "rb");
        ASSERT_NE(theirs, nullptr);
        std::vector<char> got(static_cast<size_t>(size), 'x'), want(static_cast<size_t>(size), 'x');
        const int most = size == 1 ? 3 : 100000;
        for (int record = 0; record < most; ++record) {
          int length = -1;
          char* a = QAV0_Fgets(got.data(), size, ours, &length, "UTF-8", 0, 1, &ours);
          char* b = fgets(want.data(), size, theirs);
          ASSERT_EQ(a == nullptr, b == nullptr)
              << phase << " " << f.name << " " << size << " #" << record;
          if (b == nullptr) break;
          ASSERT_EQ(length, static_cast<int>(strlen(want.data()))) << f.name << " " << size;
          ASSERT_EQ(memcmp(got.data(), want.data(), static_cast<size_t>(length) + 1), 0)
              << f.name << " " << size << " #" << record;
          ASSERT_EQ(ftell(ours), ftell(theirs)) << f.name << " " << size << " #" << record;
        }
        EXPECT_EQ(feof(ours) != 0, feof(theirs) != 0) << f.name << " " << size;
        fclose(theirs);
        QAV0_CloseFile(&ours);
      }
    }
  };
  compare("single-threaded");
  std::promise<void> stop;
  std::thread second([done = stop.get_future()]() mutable { done.wait(); });
  compare("two threads");
  stop.set_value();
  second.join();
}

// Byte records are found a run of bytes at a time: a newline and a zero byte at every
// offset of a run, both in one run and the zero behind the newline, records cut by the
// stream's own buffer (given at its exact size, so a look past its end is caught) and by
// the record buffer, and a last record without newline leave every byte of the buffer,
// the length and the position as fgets and strlen do.
TEST(TextRecords, ByteRecordsAtEveryOffsetOfARun) {
  std::string dir = qtest::FreshDirectory("byteruns");
  ASSERT_FALSE(dir.empty());
  std::string bytes;
  for (int size = 1; size <= 70; ++size) {
    for (int zero = -1; zero < size; ++zero) {
      std::string record(static_cast<size_t>(size - 1), 'r');
      if (zero >= 0 && zero < size - 1) record[static_cast<size_t>(zero)] = '\0';
      bytes += record + '\n';
      if (zero == size - 1) bytes += '\0';  // the zero just behind the newline
    }
  }
  bytes += std::string("tail\0 without newline", 21);
  const std::string path = WriteBytes(dir, "runs", bytes);
  for (size_t stream_size : {size_t{0}, size_t{13}, size_t{16}, size_t{33}, size_t{4096}}) {
    for (int size : {2, 17, 33, 64, 512}) {
      SCOPED_TRACE("stream buffer " + std::to_string(stream_size) + ", record buffer " +
                   std::to_string(size));
      FILE* ours = nullptr;
      ASSERT_EQ(QAV0_DynamicOpenFile(&ours, path.c_str(), "rb"), 0);
      std::vector<char> stream_buffer(stream_size);
      ASSERT_EQ(setvbuf(ours, stream_size == 0 ? nullptr : stream_buffer.data(),
                        stream_size == 0 ? _IONBF : _IOFBF, stream_size),
                0);
      FILE* theirs = fopen(path.c_str(), "rb");
      ASSERT_NE(theirs, nullptr);
      std::vector<char> got(static_cast<size_t>(size), 'x'), want(static_cast<size_t>(size), 'x');
      int records = 0;
      for (;; ++records) {
        int length = -1;
        char* a = QAV0_Fgets(got.data(), size, ours, &length, "UTF-8", 0, 1, &ours);
        char* b = fgets(want.data(), size, theirs);
        ASSERT_EQ(a == nullptr, b == nullptr) << "#" << records;
        if (b == nullptr) break;
        ASSERT_EQ(length, static_cast<int>(strlen(want.data()))) << "#" << records;
        ASSERT_EQ(got, want) << "#" << records;
        ASSERT_EQ(ftell(ours), ftell(theirs)) << "#" << records;
      }
      EXPECT_GT(records, 2500);
      EXPECT_NE(feof(ours), 0);
      fclose(theirs);
      QAV0_CloseFile(&ours);
    }
  }
}

TEST(TextRecords, EncodingTypeCodes) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {{"UTF-16", 2}, {"UTF-16BE", 18}, {"UTF-16LE", 10}, {"UTF-32", 4},
               {"UTF-32BE", 20}, {"UTF-32LE", 12}, {"UTF-8", 0}, {"ISO-8859-1", 0}, {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(QAV0_NLS2_GetFileEncodingType(c.name), c.code) << (c.name ? c.name : "null");
}

}  // namespace
