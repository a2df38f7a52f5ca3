// Converter handles in the manner of iconv: UTF-8 (or UCS-2 units) on one side,
// a codeset on the other.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "client/client_internal.h"
#include "codeset/codeset.h"
#include "codeset/codeset_lib.h"

namespace qbscore {

namespace {

// A name may carry a modifier after "@" ("UTF-8@path=yes"); the codeset is named before it.
std::string base_name(const char* name) {
  // "UTF-8@path=yes" has its "@" at index 5 and gives "UTF-8". A null name becomes an empty one.
  std::string n(name ? name : "");
  size_t at = n.find('@');
  return at == std::string::npos ? n : n.substr(0, at);
}

bool is_named(const std::string& name, const char* wanted) { return strcasecmp(name.c_str(), wanted) == 0; }

// Table files take precedence over ICU. None is a valid answer: the dispatchers then use the
// process codeset.
Codeset* open_side(const std::string& name) {
  if (Codeset* cs = codeset_open(name.c_str())) return cs;
  return codeset_open_icu(name.c_str());
}

// Shrinks the input count to what was used; the rest of the input stays.
int finish(int rc, uint32_t used_bytes, const char** in, uint32_t* inleft) {
  *in += used_bytes;
  *inleft -= used_bytes;
  // The caller's input has already been advanced, on errors too, so a call that fails with E2BIG
  // or EINVAL can be continued from where it stopped.
  if (rc == 1) {
    errno = E2BIG;
    return -1;
  }
  if (rc == 2) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

}  // namespace

IconvHandle* iconv_open(const char* target, const char* source) {
  if (target == nullptr || source == nullptr) return nullptr;
  auto* h = static_cast<IconvHandle*>(calloc(1, sizeof(IconvHandle)));
  if (h == nullptr) return nullptr;
  h->target = strdup(target);
  h->source = strdup(source);
  if (h->target == nullptr || h->source == nullptr) {
    // calloc left the fields not yet set at null, so the ordinary close can release a half-built
    // handle.
    iconv_close(h);
    return nullptr;
  }
  std::string t = base_name(target), s = base_name(source);
  // Searched in the full names, because base_name has cut the modifier off.
  h->path_mode = strstr(target, "@path=yes") != nullptr || strstr(source, "@path=yes") != nullptr;
  std::string side;
  // The target decides first, and the source is looked at only when the target is neither UTF-8
  // nor UCS-2. The last branch reads the input as UTF-8 without checking the source name.
  if (is_named(t, "UTF-8")) {
    h->kind = kToUtf8;
    side = s;
  } else if (is_named(t, "UCS-2")) {
    h->kind = kToUcs2;
    side = s;
  } else if (is_named(s, "UCS-2")) {
    h->kind = kFromUcs2;
    side = t;
  } else {
    h->kind = kFromUtf8;
    side = t;
  }
  // An unknown name does not make the open fail; the handle is returned with no codeset.
  h->codeset = open_side(side);
  return h;
}

// The handle owns both name copies and its codeset. A null handle is accepted and counts as
// success.
int iconv_close(IconvHandle* h) {
  if (h == nullptr) return 0;
  free(h->source);
  free(h->target);
  codeset_close(h->codeset);
  free(h);
  return 0;
}

int iconv(IconvHandle* h, const char** in, uint32_t* inleft, char** out, uint32_t* outleft) {
  if (h == nullptr || in == nullptr || *in == nullptr || inleft == nullptr || out == nullptr || outleft == nullptr) {
    errno = EBADF;
    return -1;
  }
  Codeset* cs = h->codeset;
  const auto* ip = reinterpret_cast<const uint8_t*>(*in);
  size_t ileft = *inleft;
  auto* op = reinterpret_cast<uint8_t*>(*out);
  size_t oleft = *outleft;
  int rc = 0;
  switch (h->kind) {
    case kToUtf8:
      rc = cs_to_utf8(cs, &ip, &ileft, &op, &oleft);
      break;
    case kFromUtf8:
      rc = cs_from_utf8(cs, &ip, &ileft, &op, &oleft);
      // Closes an open double-byte run once all input is used, so the output of a completed call
      // stands by itself. If the closing bytes do not fit, the call reports E2BIG with no input
      // left, and another call with empty input writes them.
      if (rc == 0) rc = cs_from_utf8(cs, nullptr, nullptr, &op, &oleft);
      break;
    case kToUcs2: {
      // Units are written most significant byte first.
      std::vector<uint16_t> units(oleft / 2);
      uint16_t* up = units.data();
      size_t uleft = units.size();
      rc = cs_to_ucs2(cs, &ip, &ileft, &up, &uleft);
      for (uint16_t* u = units.data(); u < up; ++u) {
        *op++ = static_cast<uint8_t>(*u >> 8);
        *op++ = static_cast<uint8_t>(*u);
      }
      // Room is counted in whole units: 7 bytes hold 3 units, and the odd byte stays free.
      oleft -= 2 * static_cast<size_t>(up - units.data());
      break;
    }
    case kFromUcs2: {
      std::vector<uint16_t> units(ileft / 2);
      // Bytes 20 AC become the unit 0x20AC. Of 5 input bytes, 2 units are built and the fifth byte
      // stays in ileft.
      for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<uint16_t>((ip[2 * i] << 8) | ip[2 * i + 1]);
      const uint16_t* up = units.data();
      size_t uleft = units.size();
      rc = cs_from_ucs2(cs, &up, &uleft, &op, &oleft);
      if (rc == 0) rc = cs_from_ucs2(cs, nullptr, nullptr, &op, &oleft);
      size_t used_units = static_cast<size_t>(up - units.data());
      ip += 2 * used_units;
      ileft -= 2 * used_units;
      // A half unit at the end waits for its other byte.
      if (rc == 0 && ileft == 1) rc = 2;
      break;
    }
    default:
      break;
  }
  // Both counts are differences against the caller's values, so they must be taken before those
  // are changed below.
  uint32_t used = *inleft - static_cast<uint32_t>(ileft);
  uint32_t written = *outleft - static_cast<uint32_t>(oleft);
  *out += written;
  *outleft -= written;
  return finish(rc, used, in, inleft);
}

char* ldap_get_os_codeset_name() {
  // The caller owns the returned text and releases it with free.
  auto* name = static_cast<char*>(calloc(33, 1));
  if (name == nullptr) return nullptr;
  codeset_os_name(name, 33);
  return name;
}

}  // namespace qbscore
