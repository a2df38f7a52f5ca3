// Status lookups: the reporting helper and the two status exports.
#include <cstring>

#include "qfn/bss1.h"
#include "qwb/qwb.h"
#include "status_table.h"

namespace qwb {

// Turns layer status values into table rows, HTTP reason phrases, trace lines and caller-filled
// records. The low 12 bits of a status are its row index, and a set sign bit rules the value out;
// the bits between are ignored, so 0x1005 finds row 5. This lookup never fails: index 105 or a
// negative value yields row 37, which lets QWB0_Code print some text for whatever it is given.
// QWB1_QueryStatus repeats the same test but reports not found instead of substituting a row. The
// table is constant, so the lookups share no changing state.
const StatusRow& StatusRowOf(QWB1_stc_t status) {
  uint32_t index = status & 0xFFF;
  if ((status & 0x80000000u) || index >= kStatusCount) return kStatusRows[kDefaultStatusRow];
  return kStatusRows[index];
}

// Scans from row 0, so when several rows carry one HTTP number the lowest index wins and the order
// of the table matters.
const StatusRow* StatusRowForHttp(uint32_t http) {
  for (const StatusRow& row : kStatusRows)
    if (row.http == http) return &row;
  return nullptr;
}

// Works from its own list, not from kStatusRows, so a number added to the table still reads
// "Unknown Status" until it gets a case here; 402 does so now. The result is a string literal:
// never null and not to be freed.
const char* ReasonPhrase(uint32_t http) {
  switch (http) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown Status";
  }
}

}  // namespace qwb

using namespace qwb;

extern "C" QWB1_stc_t QWB0_Code(RAS1_EPB* block, int line, QWB1_stc_t status) {
  if (RAS1_Sync(block) & RAS1_ERROR) {
    const StatusRow& row = StatusRowOf(status);
    // The explanation may be null, the name is the fallback. For a status outside the table both
    // come from row 37, while the number printed stays the caller's own.
    const char* text = row.explanation ? row.explanation : row.name;
    RAS1_Printf(block, line, "Status 0x%lX, %.*s\n", static_cast<unsigned long>(status),
                static_cast<int>(strlen(text)), text);
  }
  return status;
}

extern "C" QWB1_stc_t QWB1_QueryStatus(uint32_t length, void* record, QWB1_stc_t status) {
  RAS1_FUNCTION("QWB");
  // Four bytes is the least that can hold the size field, which is written below without a further
  // check.
  if (length < 4 || record == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_BUFTOOSMALL));
  // A substitute row would mislead a caller who asks about one particular status, so StatusRowOf
  // is not used here.
  uint32_t index = status & 0xFFF;
  if ((status & 0x80000000u) || index >= kStatusCount)
    RAS1_RETURN(QWB_QUIET_CODE(QWB1_STC_STATUSNOTFOUND));
  const StatusRow& row = kStatusRows[index];
  QWB1_statusinfo_t info{};
  info.size = sizeof(QWB1_statusinfo_t);
  // The record gets pointers into the constant table, not copies of the text, so the caller must
  // not free or change them.
  info.name = row.name;
  info.name_length = static_cast<uint32_t>(strlen(row.name));
  info.explanation = row.explanation;
  info.explanation_length = row.explanation ? static_cast<uint32_t>(strlen(row.explanation)) : 0;
  info.http = row.http;
  // Clears no more than the caller's length and no more than the structure. A field that fits only
  // in part therefore stays zero, and bytes past the structure are left alone.
  size_t count = length < sizeof info ? length : sizeof info;
  memset(record, 0, count);
  // Each field only when the caller's length covers it whole.
  auto* out = static_cast<QWB1_statusinfo_t*>(record);
  auto covers = [&](size_t offset, size_t size) { return offset + size <= length; };
  // Holds the full structure size even when less was filled in, so a caller passing a length of 4
  // learns how much room the whole record takes.
  out->size = info.size;
  if (covers(offsetof(QWB1_statusinfo_t, name), sizeof info.name)) out->name = info.name;
  if (covers(offsetof(QWB1_statusinfo_t, name_length), 4)) out->name_length = info.name_length;
  if (covers(offsetof(QWB1_statusinfo_t, explanation), sizeof info.explanation))
    out->explanation = info.explanation;
  if (covers(offsetof(QWB1_statusinfo_t, explanation_length), 4))
    out->explanation_length = info.explanation_length;
  if (covers(offsetof(QWB1_statusinfo_t, http), 4)) out->http = info.http;
  RAS1_RETURN(QWB1_STC_OK);
}

// The reverse of QWB1_QueryStatus, from name to value. On failure *status keeps what it held.
extern "C" QWB1_stc_t QWB1_ConvertStatus(QWB1_stc_t* status, const char* name, uint32_t length) {
  RAS1_FUNCTION("QWB");
  for (const StatusRow& row : kStatusRows) {
    // The lengths are compared first, so a mere prefix of a row's name does not match. A null name
    // matches no row and ends as not found.
    if (strlen(row.name) == length && name && BSS1_Match(row.name, name, length) == 0) {
      *status = row.value;
      RAS1_RETURN(QWB1_STC_OK);
    }
  }
  RAS1_RETURN(QWB_QUIET_CODE(QWB1_STC_STATUSNOTFOUND));
}
