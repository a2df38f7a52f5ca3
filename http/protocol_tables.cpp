// The fixed protocol tables: methods, versions, header fields, schemes, listen rows; and
// the two header exports.
#include <cstring>

#include "base_block.h"
#include "status_table.h"

namespace qwb {

#define ROW(text) {text, sizeof(text) - 1}

const NamedRow kMethods[kMethodCount] = {ROW("GET"),   ROW("HEAD"),  ROW("POST"),   ROW("PUT"),
                                         ROW("DELETE"), ROW("TRACE"), ROW("OPTIONS")};

const NamedRow kVersions[kVersionCount] = {ROW("HTTP/0.9"), ROW("HTTP/1.0"), ROW("HTTP/1.1")};

#undef ROW
#define H(text, cls) {text, sizeof(text) - 1, cls}

const HeaderRow kHeaders[kHeaderCount] = {
    H(":SYS:Unknown", 4),
    H("Connection", 0),
    H("Date", 0),
    H("Pragma", 0),
    H("Transfer-Encoding", 0),
    H("Upgrade", 0),
    H("Via", 0),
    H("Allow", 1),
    H("Content-Base", 1),
    H("Content-Encoding", 1),
    H("Content-Language", 1),
    H("Content-Length", 1),
    H("Content-Location", 1),
    H("Content-MD5", 1),
    H("Content-Range", 1),
    H("Content-Type", 1),
    H("ETag", 1),
    H("Expires", 1),
    H("Last-Modified", 1),
    H("Accept", 2),
    H("Accept-Charset", 2),
    H("Accept-Encoding", 2),
    H("Accept-Language", 2),
    H("Authorization", 2),
    H("From", 2),
    H("Host", 2),
    H("If-Modified-Since", 2),
    H("If-Match", 2),
    H("If-None-Match", 2),
    H("If-Range", 2),
    H("If-Unmodified-Since", 2),
    H("Max-Forwards", 2),
    H("Proxy-Authorization", 2),
    H("Range", 2),
    H("Referer", 2),
    H("User-Agent", 2),
    H("Accept-Ranges", 3),
    H("Age", 3),
    H("Location", 3),
    H("Proxy-Authenticate", 3),
    H("Public", 3),
    H("Retry-After", 3),
    H("Server", 3),
    H("Vary", 3),
    H("Warning", 3),
    H("WWW-Authenticate", 3),
    H(":SYS:URI", 4),
    H(":SYS:Parameters", 4),
    H(":SYS:Query", 4),
    H(":SYS:Fragment", 4),
    H(":SYS:Method", 4),
    H(":SYS:Version", 4),
    H(":SYS:Client", 4),
    H(":SYS:Server", 4),
    H(":SYS:Path", 4),
    H("Cookie", 2),
    H("Set-Cookie", 3),
    H("Cookie2", 2),
    H("Set-Cookie2", 3),
    H("Cache-Control", 0),
    H(":SYS:Response-Version", 4),
    H(":SYS:Response-Status", 4),
    H(":SYS:Response-Reason", 4),
    H(":SYS:Proxy-Scheme", 4),
    H(":SYS:Proxy-Auth", 4),
    H(":SYS:Proxy-Path", 4),
    H(":SYS:Proxy-Endpoint", 4),
    H(":SYS:Raw-URI", 4),
    H(":SYS:Service", 4),
    H(":SYS:Service-Point", 4),
    H("SoapAction", 0),
    H("CIMProtocolVersion", 0),
    H("CIMOperation", 2),
    H("CIMMethod", 2),
    H("CIMObject", 2),
    H("PegasusAuthorization", 2),
    H("CIMExport", 0),
};

#undef H

const SchemeRow kSchemeRows[kSchemeCount] = {
    {"http", 4, "QWB1_SCHEME_HTTP", 80, 0x10},    {"https", 5, "QWB1_SCHEME_HTTPS", 443, 0x30},
    {"http4", 5, "QWB1_SCHEME_HTTP4", 80, 0x12},  {"https4", 6, "QWB1_SCHEME_HTTPS4", 443, 0x32},
    {"http6", 5, "QWB1_SCHEME_HTTP6", 80, 0x14},  {"https6", 6, "QWB1_SCHEME_HTTPS6", 443, 0x34},
};

const ListenRow kListenRows[kListenCount] = {
    {"https", true, "localhost", 0x32},
    {"https", true, "[::1]", 0x34},
    {"http", false, "localhost", 0x12},
    {"http", false, "[::1]", 0x14},
};

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;  // most characters match as they are
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

size_t FindEither(std::string_view text, char a, char b, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (text[i] == a || text[i] == b) return i;
  return std::string_view::npos;
}

size_t FindNeither(std::string_view text, char a, char b, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (text[i] != a && text[i] != b) return i;
  return std::string_view::npos;
}

namespace {
template <size_t N, typename Row>
int FindRow(const Row (&rows)[N], std::string_view name) {
  // The length first: most rows differ in it, and the comparison is not inlined.
  for (size_t i = 0; i < N; ++i)
    if (rows[i].length == name.size() &&
        SameText(std::string_view(rows[i].name, rows[i].length), name))
      return static_cast<int>(i);
  return -1;
}
}  // namespace

int FindMethod(std::string_view name) { return FindRow(kMethods, name); }
int FindVersion(std::string_view name) { return FindRow(kVersions, name); }
int FindHeader(std::string_view name) { return FindRow(kHeaders, name); }

}  // namespace qwb

using namespace qwb;

extern "C" QWB1_stc_t QWB1_QueryHeader(uint32_t length, void* record, QWB1_hdr_t code) {
  RAS1_FUNCTION("QWB");
  if (length <= 3 || record == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_BUFTOOSMALL));
  if (code >= kHeaderCount) RAS1_RETURN(QWB_CODE(QWB1_STC_HEADERCODEINVALID));
  Base();
  memset(record, 0, length < sizeof(QWB1_headerinfo_t) ? length : sizeof(QWB1_headerinfo_t));
  auto* out = static_cast<QWB1_headerinfo_t*>(record);
  out->size = sizeof(QWB1_headerinfo_t);
  const HeaderRow& row = kHeaders[code];
  if (length >= offsetof(QWB1_headerinfo_t, name) + sizeof(out->name)) out->name = row.name;
  if (length >= offsetof(QWB1_headerinfo_t, name_length) + 4) out->name_length = row.length;
  if (length >= offsetof(QWB1_headerinfo_t, header_class) + 4) out->header_class = row.header_class;
  RAS1_RETURN(QWB1_STC_OK);
}

extern "C" QWB1_stc_t QWB1_ConvertHeader(QWB1_hdr_t* code, const char* name, uint32_t length) {
  RAS1_FUNCTION("QWB");
  int row = name ? FindHeader(std::string_view(name, length)) : -1;
  if (row < 0) RAS1_RETURN(QWB_QUIET_CODE(QWB1_STC_HEADERNOTFOUND));
  *code = static_cast<QWB1_hdr_t>(row);
  RAS1_RETURN(QWB1_STC_OK);
}
