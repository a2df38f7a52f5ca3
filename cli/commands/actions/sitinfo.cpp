/*
 * Reads and rewrites the TDST entry in a text of parts separated by semicolons. WithoutDestination
 * uses DestinationIds to test for the id before it rebuilds the text.
 */
#include "qclsink/sitinfo.h"

#include <algorithm>

namespace qcl::sink {
namespace {

// The pieces of text between the separator, empty ones dropped.
std::vector<std::string_view> Pieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(separator, at);
    if (end == std::string_view::npos) end = text.size();
    if (end > at) pieces.push_back(text.substr(at, end - at));
    // Stepping past the separator also ends the loop: after the last piece, at is size + 1.
    at = end + 1;
  }
  return pieces;
}

}  // namespace

std::vector<std::string> DestinationIds(std::string_view sitinfo) {
  std::vector<std::string> ids;
  const size_t key = sitinfo.find("TDST");
  if (key == std::string_view::npos) return ids;
  const size_t equal = sitinfo.find('=', key);
  if (equal == std::string_view::npos) return ids;
  const size_t start = equal + 1;
  // The list also ends at an equal sign, not only at a semicolon.
  size_t end = sitinfo.find_first_of(";=", start);
  if (end == std::string_view::npos) end = sitinfo.size();
  for (std::string_view id : Pieces(sitinfo.substr(start, end - start), ',')) ids.emplace_back(id);
  return ids;
}

std::optional<std::string> WithoutDestination(std::string_view sitinfo, std::string_view id) {
  const std::vector<std::string> ids = DestinationIds(sitinfo);
  // No value means the id was not listed, so there is nothing to rewrite.
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) return std::nullopt;
  std::string list;
  for (const std::string& other : ids) {
    if (other == id) continue;
    if (!list.empty()) list += ',';
    list += other;
  }
  std::string rewritten;
  rewritten.reserve(sitinfo.size() + 1);
  for (std::string_view part : Pieces(sitinfo, ';')) {
    // Other parts are copied in order, each closed by a semicolon. Removing 3 from
    // "SEV=2;TDST=3,7" gives "SEV=2;TDST=7;", and removing the only id drops the TDST part
    // entirely.
    if (part.find("TDST") == std::string_view::npos) {
      rewritten.append(part).append(";");
    } else if (!list.empty()) {
      rewritten.append("TDST=").append(list).append(";");
    }
  }
  return rewritten;
}

}  // namespace qcl::sink
