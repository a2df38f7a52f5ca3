/*
 * Builds a message base image as zero-filled records of fixed size, with each field stored at a
 * literal offset, and streams them to disk behind a header record whose severity field carries the
 * language number. write_base calls record for the header and again for each definition, and
 * record places integers and UTF-16 text through put32 and put_utf16. The remaining functions give
 * the tests a ready message table, a UTF-16 to UTF-8 conversion and a whole-file read.
 */
#include "msgbase_writer.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace msg_test {

namespace {

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put32(std::string& out, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

void put_utf16(std::string& out, std::size_t at, const std::u16string& text, std::size_t max_units) {
  for (std::size_t i = 0; i < text.size() && i < max_units; ++i) {
    out[at + 2 * i] = static_cast<char>(text[i] & 0xFF);
    out[at + 2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
}

}  // namespace

std::string record(const Definition& d) {
  std::string out(4788, '\0');
  put32(out, 0, d.severity);
  put32(out, 4, d.parameters);
  std::string id = d.id;
  id.resize(9, ' ');
  out.replace(8, 9, id);
  // 239 units fill bytes 17 to 494, so a zero unit remains before the explanation at 497.
  put_utf16(out, 17, d.text, 239);
  put_utf16(out, 497, d.explanation, 2079);
  // Replacing exactly as many bytes as are inserted keeps the record at 4,788 bytes.
  out.replace(4657, std::min<std::size_t>(d.formats.size(), 59), d.formats.substr(0, 59));
  return out;
}

void write_base(const std::string& path, const std::vector<Definition>& definitions, uint32_t language) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  Definition header{"MSGBASEID", language, 0, u"", u"", ""};
  file << record(header);
  for (const Definition& d : definitions) file << record(d);
}

std::vector<Definition> security_messages() {
  return {
      {"QBS0004", 20, 2, u"Load failed for user defined &1 exit &2.", u"", "%s\t%s"},
      {"QBS0005", 20, 1, u"Invalid parameter &1 ignored.", u"", "%s"},
      {"QBS0006", 20, 1, u"Invalid resource class mapping &1 ignored.", u"", "%s"},
      {"QBS0007", 40, 1, u"Program violation in user exit &1.", u"", "%s"},
      {"QBS0008", 20, 1, u"Exit or program name missing for &1.", u"", "%s"},
      {"QBS0009", 0, 2, u"Command validation: user &1, command &2.", u"", "%s\t%s"},
  };
}

std::string utf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace msg_test
