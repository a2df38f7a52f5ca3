#include "qtest/tar_gz_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <set>

namespace qtest {
namespace {

constexpr size_t kBlock = 512;
// What may follow the end-of-archive block: the rest of tar's last record (10 KiB by
// default) and no more.
constexpr size_t kMaxTrailer = 64 * 1024;
constexpr const char* kInsideEntry = "archive ends inside an entry";

struct GzCloser {
  void operator()(gzFile_s* file) const { gzclose(file); }
};
using GzFile = std::unique_ptr<gzFile_s, GzCloser>;

// Reads exactly size bytes; false with the reason in error on a bad read, or with
// shortReason when the stream ends first.
bool ReadExactly(gzFile file, uint8_t* into, size_t size, const char* shortReason,
                 std::string& error) {
  size_t done = 0;
  while (done < size) {
    unsigned chunk = static_cast<unsigned>(std::min<size_t>(size - done, size_t{1} << 20));
    int got = gzread(file, into + done, chunk);
    if (got < 0) {
      int code = 0;
      error = std::string("gzip stream: ") + gzerror(file, &code);
      return false;
    }
    if (got == 0) {
      error = shortReason;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

// An octal number field: digits, then NUL or space padding. False for anything else
// (base-256 sizes included: no corpus input comes near 8 GB).
bool ParseOctal(const uint8_t* field, size_t width, uint64_t& value) {
  value = 0;
  size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  size_t digits = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i, ++digits)
    value = value * 8 + (field[i] - '0');
  for (; i < width; ++i)
    if (field[i] != '\0' && field[i] != ' ') return false;
  return digits > 0;
}

bool ChecksumMatches(const std::array<uint8_t, kBlock>& header) {
  uint64_t stored = 0;
  if (!ParseOctal(header.data() + 148, 8, stored)) return false;
  uint64_t sum = 0;
  for (size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : header[i];
  return sum == stored;
}

std::string FieldText(const uint8_t* field, size_t width) {
  const auto* begin = reinterpret_cast<const char*>(field);
  return std::string(begin, strnlen(begin, width));
}

// A corpus entry is one plain name: no directory part, nothing that walks up.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// After the end-of-archive block only zeros may follow, up to the end of the stream; the
// read to the end also checks the gzip trailer's length and CRC.
bool TrailerIsClean(gzFile file, std::string& error) {
  std::array<uint8_t, kBlock> block{};
  size_t seen = 0;
  for (;;) {
    int got = gzread(file, block.data(), kBlock);
    if (got < 0) {
      int code = 0;
      error = std::string("gzip stream: ") + gzerror(file, &code);
      return false;
    }
    if (got == 0) return true;
    seen += static_cast<size_t>(got);
    if (seen > kMaxTrailer) {
      error = "more than " + std::to_string(kMaxTrailer) + " bytes after the end of the archive";
      return false;
    }
    if (std::any_of(block.begin(), block.begin() + got, [](uint8_t b) { return b != 0; })) {
      error = "data after the end of the archive";
      return false;
    }
  }
}

}  // namespace

TarContents ReadTarGz(const std::string& path, const TarLimits& limits) {
  TarContents contents;
  std::string& error = contents.error;
  GzFile file(gzopen(path.c_str(), "rb"));
  if (!file) {
    error = "cannot open " + path;
    return contents;
  }
  if (gzdirect(file.get()) != 0) {
    error = path + " is not gzip-compressed";
    return contents;
  }
  std::set<std::string> names;
  size_t total = 0;
  for (;;) {
    std::array<uint8_t, kBlock> header{};
    if (!ReadExactly(file.get(), header.data(), kBlock, "archive ends without its end block",
                     error))
      break;
    if (std::all_of(header.begin(), header.end(), [](uint8_t b) { return b == 0; })) {
      TrailerIsClean(file.get(), error);
      break;
    }
    if (!ChecksumMatches(header)) {
      error = "bad header checksum after " + std::to_string(contents.entries.size()) + " entries";
      break;
    }
    if (std::memcmp(header.data() + 257, "ustar\0", 6) != 0) {
      error = "not a ustar header after " + std::to_string(contents.entries.size()) + " entries";
      break;
    }
    std::string name = FieldText(header.data(), 100);
    if (header[345] != '\0' || !IsPlainName(name)) {
      error = "entry '" + name + "' is not a plain file name";
      break;
    }
    char type = static_cast<char>(header[156]);
    if (type != '0' && type != '\0') {
      error = "entry '" + name + "' is not a regular file";
      break;
    }
    uint64_t size = 0;
    if (!ParseOctal(header.data() + 124, 12, size)) {
      error = "entry '" + name + "' has a bad size field";
      break;
    }
    if (size > limits.maxEntryBytes) {
      error = "entry '" + name + "' is " + std::to_string(size) + " bytes, over the cap of " +
              std::to_string(limits.maxEntryBytes);
      break;
    }
    if (contents.entries.size() >= limits.maxEntries) {
      error = "more than " + std::to_string(limits.maxEntries) + " entries";
      break;
    }
    if (total + size > limits.maxTotalBytes) {
      error = "entries over the total cap of " + std::to_string(limits.maxTotalBytes) + " bytes";
      break;
    }
    if (!names.insert(name).second) {
      error = "entry '" + name + "' appears twice";
      break;
    }
    TarEntry entry{name, std::vector<uint8_t>(size)};
    if (!ReadExactly(file.get(), entry.bytes.data(), size, kInsideEntry, error)) break;
    size_t padding = (kBlock - size % kBlock) % kBlock;
    std::array<uint8_t, kBlock> skipped{};
    if (!ReadExactly(file.get(), skipped.data(), padding, kInsideEntry, error)) break;
    total += size;
    contents.entries.push_back(std::move(entry));
  }
  if (!error.empty()) contents.entries.clear();
  return contents;
}

}  // namespace qtest
