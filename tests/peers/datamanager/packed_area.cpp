/*
 * Builds a packed variable area in the byte form of a big-endian EBCDIC server. Numbers are
 * written high byte first, and the identifier, names and values go through iconv to CP037. The
 * header comes first, then the fixed-size entries, then, if asked for, the values end to end. A
 * text that cannot be converted ends the build with an exception.
 */
#include "packed_area.h"

#include <iconv.h>

#include <cstring>
#include <stdexcept>

namespace datamanager::packed {
namespace {

void PutBE16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

void PutBE32(unsigned char* p, uint32_t v) {
  PutBE16(p, static_cast<uint16_t>(v >> 16));
  PutBE16(p + 2, static_cast<uint16_t>(v));
}

// The server's code page through the C library's converter, not the suite's own tables,
// so that a mistake in those cannot pass both sides.
std::string Ebcdic(const std::string& ascii) {
  iconv_t converter = iconv_open("CP037", "ISO-8859-1");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP037 converter");
  // A copy, because iconv takes a pointer to writable input. Both code pages use one byte per
  // character, so the output needs the same size.
  std::string in(ascii), out(ascii.size(), '\0');
  char* from = in.data();
  char* to = out.data();
  size_t left = in.size(), room = out.size();
  size_t done = iconv(converter, &from, &left, &to, &room);
  iconv_close(converter);
  if (done == static_cast<size_t>(-1) || left != 0)
    throw std::runtime_error("not convertible to CP037");
  return out;
}

}  // namespace

std::vector<unsigned char> BigEndianEbcdicArea(const std::vector<WireEntry>& entries,
                                               bool withValues) {
  const uint32_t total = kHeaderSize + static_cast<uint32_t>(entries.size()) * kEntrySize;
  size_t size = total;
  if (withValues)
    for (const WireEntry& e : entries) size += e.value.size();
  std::vector<unsigned char> area(size, 0);
  unsigned char* p = area.data();
  const std::string id = Ebcdic("SQLDA");
  std::memcpy(p, id.data(), id.size());
  // Leaves out the values, so it also marks where they begin.
  PutBE32(p + kTotalLength, total);
  PutBE16(p + kEntries, static_cast<uint16_t>(entries.size()));
  PutBE16(p + kEntriesInUse, static_cast<uint16_t>(entries.size()));
  // Counted from the end of the entries: values "AB" and "CDE" get offsets 0 and 2.
  uint32_t offset = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    unsigned char* entry = p + kHeaderSize + i * kEntrySize;
    const WireEntry& e = entries[i];
    const std::string name = Ebcdic(e.name.substr(0, kNameSize));
    PutBE16(entry + kType, e.type);
    PutBE16(entry + kLength, withValues ? static_cast<uint16_t>(e.value.size()) : e.length);
    PutBE32(entry + kOffset, offset);
    PutBE16(entry + kNameLength, static_cast<uint16_t>(name.size()));
    std::memcpy(entry + kName, name.data(), name.size());
    if (withValues) {
      const std::string value = Ebcdic(e.value);
      std::memcpy(p + total + offset, value.data(), value.size());
      offset += static_cast<uint32_t>(value.size());
    }
  }
  return area;
}

}  // namespace datamanager::packed
