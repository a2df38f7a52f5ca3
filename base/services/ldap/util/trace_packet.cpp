// Packet trace of the BER layer, with secrets hidden.
//
// Bind passwords, SASL credentials and userPassword values (in any case) are
// replaced by "x" in the dumped copy; the bytes that are sent are untouched.
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

#include "client/client_internal.h"

namespace qbscore {

namespace {

struct Cursor {
  std::string& bytes;
  size_t pos;
  size_t end;
};

// Reads a one-octet tag and a definite length; false when it does not fit.
bool read_header(const std::string& b, size_t& pos, size_t end, unsigned char* tag, size_t* len) {
  if (pos + 2 > end) return false;
  *tag = static_cast<unsigned char>(b[pos++]);
  unsigned char first = static_cast<unsigned char>(b[pos++]);
  size_t value = first;
  if (first >= 0x80) {
    int n = first - 0x80;
    if (n > 4 || pos + static_cast<size_t>(n) > end) return false;
    value = 0;
    for (int i = 0; i < n; ++i) value = (value << 8) | static_cast<unsigned char>(b[pos++]);
  }
  if (value > end - pos) return false;
  *len = value;
  return true;
}

void mask(std::string& b, size_t pos, size_t len) {
  for (size_t i = 0; i < len; ++i) b[pos + i] = 'x';
}

void mask_bind_request(std::string& b) {
  size_t pos = 0, end = b.size(), len;
  unsigned char tag;
  if (!read_header(b, pos, end, &tag, &len) || tag != 0x30) return;
  end = pos + len;
  if (!read_header(b, pos, end, &tag, &len) || tag != 0x02) return;
  pos += len;
  if (!read_header(b, pos, end, &tag, &len) || tag != 0x60) return;
  size_t opend = pos + len;
  if (!read_header(b, pos, opend, &tag, &len)) return;  // version
  pos += len;
  if (!read_header(b, pos, opend, &tag, &len)) return;  // name
  pos += len;
  if (!read_header(b, pos, opend, &tag, &len)) return;
  if (tag == 0x80) {
    mask(b, pos, len);
  } else if (tag == 0xA3) {
    size_t send = pos + len;
    if (!read_header(b, pos, send, &tag, &len)) return;  // mechanism
    pos += len;
    if (read_header(b, pos, send, &tag, &len) && tag == 0x04) mask(b, pos, len);
  }
}

void mask_user_password(std::string& b) {
  static const char kName[] = "userpassword";
  const size_t n = sizeof kName - 1;
  for (size_t at = 0; at + n <= b.size(); ++at) {
    if (strncasecmp(b.c_str() + at, kName, n) != 0) continue;
    size_t pos = at + n;
    unsigned char tag;
    size_t len;
    size_t probe = pos;
    if (read_header(b, probe, b.size(), &tag, &len) && (tag == 0x31 || tag == 0x30)) {
      size_t end = probe + len;
      while (probe < end && read_header(b, probe, end, &tag, &len)) {
        mask(b, probe, len);
        probe += len;
      }
      continue;
    }
    // Not a value set (a filter or an attribute list): hide what follows as text.
    size_t start = pos + 4 > b.size() ? b.size() : pos + 4;
    for (size_t i = start; i < b.size() && isalnum(static_cast<unsigned char>(b[i])); ++i) b[i] = 'x';
  }
}

}  // namespace

std::string ldap_masked_packet(const char* bytes, long length) {
  std::string copy(bytes, static_cast<size_t>(length > 0 ? length : 0));
  mask_bind_request(copy);
  mask_user_password(copy);
  return copy;
}

void ldap_trace_packet(const char* bytes, long length) {
  if (!ldap_debug_on(LDBG_BER) || bytes == nullptr || length <= 0) return;
  std::string copy = ldap_masked_packet(bytes, length);
  ldap_hex_dump(copy.data(), static_cast<long>(copy.size()), nullptr);
}

}  // namespace qbscore
