// Matching a broker entry against the caller's annotation, and its address text.
#include "entry_match.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "qrp/qrp.h"

namespace qlbreq::lookup {
namespace {

constexpr size_t kHostNameRoom = 100;

std::string_view AnnotationOf(const lb__entry_t& entry) {
  return {entry.annotation, strnlen(entry.annotation, sizeof entry.annotation)};
}

}  // namespace

Match MatchAnnotation(const char* argument, const lb__entry_t& entry, bool partial) {
  if (argument == nullptr) return Match::kEqual;
  const std::string_view wanted(argument);
  const std::string_view have = AnnotationOf(entry);
  if (have == wanted) return Match::kEqual;
  if (!partial || have.size() <= wanted.size() || wanted.empty()) return Match::kNone;
  const size_t at = have.find(wanted);
  if (at == std::string_view::npos) return Match::kNone;
  const size_t end = at + wanted.size();
  const bool dotAfter = end < have.size() && have[end] == '.';
  if (at == 0) return dotAfter ? Match::kPartial : Match::kNone;
  if (have[at - 1] != '.') return Match::kNone;
  return end == have.size() || dotAfter ? Match::kPartial : Match::kNone;
}

void CopyAnnotation(const lb__entry_t& entry, char* slot, size_t slotSize) {
  const std::string_view have = AnnotationOf(entry);
  const size_t n = have.size() < slotSize ? have.size() : slotSize - 1;
  std::memcpy(slot, have.data(), n);
  slot[n] = '\0';
}

bool FormatAddress(const lb__entry_t& entry, char* slot, size_t slotSize) {
  slot[0] = '\0';
  if (entry.saddr_len > sizeof entry.saddr) return false;
  char host[kHostNameRoom + 1] = {};
  uint32_t length = kHostNameRoom;
  uint32_t port = 0;
  status__t status = 0;
  socket__to_numeric_name(entry.saddr, entry.saddr_len, host, &length, &port, &status);
  if (status != 0) return false;
  host[length < kHostNameRoom ? length : kHostNameRoom] = '\0';
  std::snprintf(slot, slotSize, "%s%s%04lu%s", host, "[", static_cast<unsigned long>(port), "]");
  return true;
}

}  // namespace qlbreq::lookup
