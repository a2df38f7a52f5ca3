// The corpus archive reader against archives made byte by byte (each fault on its own)
// and against what scripts/fuzz-corpus.sh itself packs.
#include "qtest/tar_gz_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qtest/case_directory.h"

namespace {

namespace fs = std::filesystem;

// Field order matters because the tests fill this by position: {"a", "1", '0', "etc"} sets name,
// bytes, type and prefix. The magic holds a NUL in its middle, so it can't be handled as a C
// string; Block copies a fixed 8 bytes from it, and any replacement must be at least that long.
struct Member {
  std::string name;
  std::string bytes;
  char type = '0';
  std::string prefix;
  const char* magic =
      "ustar\0"
      "00";
};

// One ustar header block with a correct checksum, then the data padded to the block.
std::string Block(const Member& member, bool breakChecksum = false) {
  // Starting from zeros means that every field not written below, and the tail of a short name, is
  // already NUL-filled.
  std::string header(512, '\0');
  // A name of exactly 100 characters fills the field and leaves no terminating NUL, which the
  // full-width entry in the first test relies on.
  std::memcpy(&header[0], member.name.data(), std::min<size_t>(member.name.size(), 100));
  std::snprintf(&header[100], 8, "%07o", 0644);
  std::snprintf(&header[108], 8, "%07o", 0);
  std::snprintf(&header[116], 8, "%07o", 0);
  // Eleven octal digits and a NUL. The 70000-byte entry, for example, is stored as 00000210560.
  std::snprintf(&header[124], 12, "%011zo", member.bytes.size());
  std::snprintf(&header[136], 12, "%011o", 0);
  header[156] = member.type;
  std::memcpy(&header[257], member.magic, 8);
  std::memcpy(&header[345], member.prefix.data(), std::min<size_t>(member.prefix.size(), 155));
  // The tar checksum is taken with its own field read as eight spaces, so this comes after all
  // other fields are set and before the sum.
  std::memset(&header[148], ' ', 8);
  unsigned sum = 0;
  // Summed as unsigned char, so that bytes above 127 add their full value where plain char is
  // signed.
  for (unsigned char c : header) sum += c;
  if (breakChecksum) ++sum;
  // Writes six digits and a NUL; the eighth byte keeps its space from the fill above. The largest
  // possible sum, 512 * 255, still fits in six octal digits.
  std::snprintf(&header[148], 8, "%06o", sum);
  std::string data = member.bytes;
  // Rounds up to whole blocks: 1 byte becomes 512, 512 stays 512, and an empty member gets no data
  // block at all.
  data.resize((data.size() + 511) / 512 * 512, '\0');
  return header + data;
}

// Two zero blocks mark the end of a tar archive. Cases that need the marker absent call Block
// directly.
std::string Tar(const std::vector<Member>& members) {
  std::string tar;
  for (const Member& member : members) tar += Block(member);
  return tar + std::string(1024, '\0');
}

std::string WriteGz(const std::string& name, const std::string& content) {
  std::string path = qtest::NamedDirectory("archives", false) + "/" + name;
  gzFile file = gzopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr) << path;
  // The helper returns a value, so it can't use ASSERT; it records the failure and still hands
  // back the path.
  if (file == nullptr) return path;
  if (!content.empty()) {
    EXPECT_EQ(gzwrite(file, content.data(), static_cast<unsigned>(content.size())),
              static_cast<int>(content.size()));
  }
  gzclose(file);
  return path;
}

std::string WritePlain(const std::string& name, const std::string& content) {
  std::string path = qtest::NamedDirectory("archives", false) + "/" + name;
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before the path is returned.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// A file that can't be opened reads as an empty string, with no failure reported here.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TarGzReader, ReadsPlainFilesInArchiveOrder) {
  // Not a multiple of 512: the data takes 137 blocks, or 70144 bytes, so the comparison below also
  // shows that the 144 padding bytes are left out.
  std::string wide(70000, 'w');
  std::string path = WriteGz("good.tar.gz", Tar({{"short_header", "\x01\x02"},
                                                 {"empty", ""},
                                                 {"wide.xml", wide},
                                                 {std::string(100, 'n'), "full-width name"}}));
  qtest::TarContents contents = qtest::ReadTarGz(path);
  ASSERT_EQ(contents.error, "");
  ASSERT_EQ(contents.entries.size(), 4u);
  EXPECT_EQ(contents.entries[0].name, "short_header");
  EXPECT_EQ(contents.entries[0].bytes, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(contents.entries[1].name, "empty");
  EXPECT_TRUE(contents.entries[1].bytes.empty());
  EXPECT_EQ(std::string(contents.entries[2].bytes.begin(), contents.entries[2].bytes.end()), wide);
  EXPECT_EQ(contents.entries[3].name, std::string(100, 'n'));
}

TEST(TarGzReader, RefusesWhatNoCorpusHolds) {
  // The caps are set so that each can be exceeded alone: 17 bytes in one entry breaks 16, three
  // 1-byte entries break 2, and 16 + 5 = 21 breaks the total of 20 with both entries within their
  // own cap.
  qtest::TarLimits small;
  small.maxEntryBytes = 16;
  small.maxEntries = 2;
  small.maxTotalBytes = 20;
  std::string good = Tar({{"a", "1"}});
  std::string noEnd = Block({"a", "1"});
  // The header promises 12 bytes, but the stream ends after 5 of them.
  std::string tornEntry = Block({"a", std::string(12, 'x')}).substr(0, 512 + 5);
  struct Case {
    const char* what;
    std::string content;
    const char* expected;  // a part of the error
  } cases[] = {
      {"a path", Tar({{"sub/a", "1"}}), "not a plain file name"},
      {"a walk up", Tar({{"..", "1"}}), "not a plain file name"},
      {"the directory itself", Tar({{".", ""}}), "not a plain file name"},
      {"an empty name", Tar({{"", "1"}}), "not a plain file name"},
      {"a path in the prefix field", Tar({{"a", "1", '0', "etc"}}), "not a plain file name"},
      {"a symbolic link", Tar({{"a", "", '2'}}), "not a regular file"},
      {"a hard link", Tar({{"a", "", '1'}}), "not a regular file"},
      {"a directory", Tar({{"d", "", '5'}}), "not a regular file"},
      {"an extended header", Tar({{"x", "30 path=../../etc/passwd\n", 'x'}}), "not a regular file"},
      {"an entry over the size cap", Tar({{"a", std::string(17, 'x')}}), "over the cap of 16"},
      {"more entries than the cap", Tar({{"a", "1"}, {"b", "2"}, {"c", "3"}}),
       "more than 2 entries"},
      {"more bytes than the total cap",
       Tar({{"a", std::string(16, 'x')}, {"b", std::string(5, 'y')}}), "total cap of 20"},
      {"a name twice", Tar({{"a", "1"}, {"a", "2"}}), "appears twice"},
      {"a bad checksum", Block({"a", "1"}, true) + std::string(1024, '\0'), "bad header checksum"},
      {"an old GNU header", Tar({{"a", "1", '0', "", "ustar  \0"}}), "not a ustar header"},
      {"no end block", noEnd, "without its end block"},
      {"an entry cut short", tornEntry, "inside an entry"},
      {"data after the end", good + "trailing", "data after the end"},
      {"an endless trailer", good + std::string(128 * 1024, '\0'), "bytes after the end"},
      {"nothing at all", "", "without its end block"},
  };
  for (const Case& c : cases) {
    // Each round overwrites the same file, so the row's text in the failure message is what
    // identifies the case.
    qtest::TarContents contents = qtest::ReadTarGz(WriteGz("refused.tar.gz", c.content), small);
    EXPECT_NE(contents.error.find(c.expected), std::string::npos)
        << c.what << ": " << contents.error;
    // A refusal must also drop entries read before the fault, such as the first "a" of the
    // repeated name.
    EXPECT_TRUE(contents.entries.empty()) << c.what;
  }
}

TEST(TarGzReader, RefusesABrokenOrMissingGzipStream) {
  std::string whole = ReadFile(WriteGz("whole.tar.gz", Tar({{"a", std::string(4000, 'a')}})));
  // A gzip stream ends with four CRC bytes and then four length bytes, so the sixth byte from the
  // end lies in the CRC. The compressed data and the length stay intact.
  std::string flipped = whole;
  flipped[flipped.size() - 6] ^= 0x55;  // the stored CRC
  // The tar inside the first row is well formed, so only the absent gzip wrapper can cause its
  // refusal.
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"a plain tar", WritePlain("plain.tar", Tar({{"a", "1"}}))},
      {"a stream cut short", WritePlain("cut.tar.gz", whole.substr(0, whole.size() / 2))},
      {"a wrong CRC", WritePlain("crc.tar.gz", flipped)},
      {"no file", qtest::NamedDirectory("archives", false) + "/missing.tar.gz"},
  };
  for (const Case& c : cases) {
    qtest::TarContents contents = qtest::ReadTarGz(c.path);
    EXPECT_NE(contents.error, "") << c.what;
    EXPECT_TRUE(contents.entries.empty()) << c.what;
  }
}

// The pack script in a tree of its own: the archive it writes reads back entry for entry
// in name order, a re-pack of what unpack gives is byte-identical, and files added loose
// beside an archive are folded into it.
TEST(CorpusScript, PacksWhatTheReaderReadsAndRepacksTheSameBytes) {
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "QUENDAL_SOURCE_DIR is not set";
  fs::path tree = qtest::NamedDirectory("tree", true);
  fs::create_directories(tree / "scripts");
  fs::copy_file(fs::path(source) / "scripts/fuzz-corpus.sh", tree / "scripts/fuzz-corpus.sh");
  fs::path loose = tree / "fuzz/demo/corpus";
  fs::create_directories(loose);
  // The explicit length is needed because the leading NUL would otherwise end the string. The
  // files are created out of name order, so the sorted result below can't come from creation
  // order.
  std::ofstream(loose / "zeta_frame", std::ios::binary) << std::string("\0\x01z", 3);
  std::ofstream(loose / "alpha_frame", std::ios::binary) << "alpha";
  std::ofstream(loose / "crash-0123abcd", std::ios::binary) << "";
  std::string script = (tree / "scripts/fuzz-corpus.sh").string();
  // Gives the status from std::system, 0 on success. Standard output is discarded, which is why
  // the count at the end goes through popen.
  auto run = [&](const std::string& arguments) {
    return std::system((script + " " + arguments + " >/dev/null").c_str());
  };

  ASSERT_EQ(run("pack demo"), 0);
  fs::path archive = tree / "fuzz/demo/corpus.tar.gz";
  EXPECT_FALSE(fs::exists(loose)) << "pack leaves the loose corpus";
  qtest::TarContents contents = qtest::ReadTarGz(archive.string());
  ASSERT_EQ(contents.error, "");
  std::vector<std::string> names;
  for (const auto& entry : contents.entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha_frame", "crash-0123abcd", "zeta_frame"}));
  EXPECT_EQ(contents.entries[2].bytes, (std::vector<uint8_t>{0, 1, 'z'}));

  std::string first = ReadFile(archive.string());
  fs::path out = tree / "unpacked";
  ASSERT_EQ(run("unpack demo " + out.string()), 0);
  // Moved aside only after unpack has read it, so the next pack has just the loose files to work
  // from and can't fold in the old archive.
  fs::rename(archive, tree / "first.tar.gz");
  fs::rename(out, loose);
  ASSERT_EQ(run("pack demo"), 0);
  // Comparing whole files covers the tar and gzip headers too, so a file time that differed
  // between the two packs would show up here.
  EXPECT_EQ(ReadFile(archive.string()), first) << "a re-pack of the same inputs differs";

  // The last pack removed this directory. It now holds only the new file, so the other three
  // entries must come from the archive.
  fs::create_directories(loose);
  std::ofstream(loose / "beta_frame", std::ios::binary) << "beta";
  ASSERT_EQ(run("pack demo"), 0);
  contents = qtest::ReadTarGz(archive.string());
  ASSERT_EQ(contents.error, "");
  ASSERT_EQ(contents.entries.size(), 4u);
  // Name order puts it between alpha_frame and crash-0123abcd, not at the end where an append
  // would leave it.
  EXPECT_EQ(contents.entries[1].name, "beta_frame");
  FILE* count = popen((script + " count demo").c_str(), "r");
  ASSERT_NE(count, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, count), nullptr);
  pclose(count);
  // fgets keeps the newline, so it is part of the expected text.
  EXPECT_STREQ(line, "4\n");
}

}  // namespace
