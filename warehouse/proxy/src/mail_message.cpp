#include "qysware/mail_message.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "qys/platform.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next whitespace-separated word of text from *at, or empty.
std::string_view NextWord(std::string_view text, size_t* at) {
  while (*at < text.size() && IsBlank(text[*at])) ++*at;
  size_t start = *at;
  while (*at < text.size() && !IsBlank(text[*at])) ++*at;
  return text.substr(start, *at - start);
}

bool ParseNumber(std::string_view word, int64_t low, int64_t high, int64_t* out) {
  if (word.empty()) return false;
  int64_t value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return false;
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

bool ParseShort(std::string_view word, int16_t* out) {
  int64_t value = 0;
  if (!ParseNumber(word, 0, 32767, &value)) return false;
  *out = static_cast<int16_t>(value);
  return true;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The Base64 body of the part whose headers hold marker, searched from *at: from the
// empty line behind the marker to four characters before the next boundary.
JQXCode DecodePart(std::string_view message, std::string_view marker, const std::string& boundary,
                   size_t* at, std::vector<uint8_t>* out, std::string* name) {
  size_t found = message.find(marker, *at);
  if (found == std::string_view::npos) return JQX_MessageParseError;
  size_t after = found + marker.size();
  if (name != nullptr) {
    size_t close = message.find('"', after);
    if (close == std::string_view::npos) return JQX_MessageParseError;
    name->assign(message.substr(after, close - after));
    after = close + 1;
  }
  size_t body = message.find("\r\n\r\n", after);
  if (body == std::string_view::npos) return JQX_MessageParseError;
  body += 4;
  size_t next = message.find(boundary, body);
  if (next == std::string_view::npos) return JQX_MessageParseError;
  // The body ends before the delimiter line's CR LF and hyphens; a shorter one is empty.
  size_t end = next >= body + 4 ? next - 4 : body;
  uint8_t* bytes = nullptr;
  size_t length = 0;
  if (JQBase64::decode(message.data() + body, end - body, &bytes, &length) != 0 || bytes == nullptr)
    return JQX_NoMemory;
  // The decoder counts its terminating NUL.
  out->assign(bytes, bytes + (length > 0 ? length - 1 : 0));
  JQFree(bytes);
  *at = next;
  return 0;
}

}  // namespace

bool QYSParsePop3Pair(std::string_view reply, int64_t* first, int64_t* second) {
  if (reply.substr(0, 3) != "+OK") return false;
  size_t line = reply.find('\n');
  if (line != std::string_view::npos) reply = reply.substr(0, line);
  size_t at = 3;
  int64_t a = 0, b = 0;
  if (!ParseNumber(NextWord(reply, &at), 0, 2147483647, &a)) return false;
  if (!ParseNumber(NextWord(reply, &at), 0, 2147483647, &b)) return false;
  *first = a;
  *second = b;
  return true;
}

std::string_view QYSMailHeaders(std::string_view message) {
  size_t end = message.find("\r\n\r\n");
  if (end == std::string_view::npos) end = message.find("\n\n");
  return end == std::string_view::npos ? message : message.substr(0, end + 2);
}

bool QYSIsExporterMessage(std::string_view headers) {
  return headers.find("X-Jq-Exporter-Version") != std::string_view::npos;
}

std::string QYSMailFromAddress(std::string_view headers) {
  size_t at = 0;
  while (at < headers.size()) {
    size_t end = headers.find('\n', at);
    std::string_view line =
        headers.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? headers.size() : end + 1;
    if (line.size() < 5 || Lower(line.substr(0, 5)) != "from:") continue;
    std::string_view value = Trim(line.substr(5));
    size_t open = value.find('<');
    size_t close = value.find('>', open == std::string_view::npos ? 0 : open);
    if (open != std::string_view::npos && close != std::string_view::npos)
      value = Trim(value.substr(open + 1, close - open - 1));
    if (value.find_first_of(" \t") != std::string_view::npos) return "";
    return Lower(value);
  }
  return "";
}

bool QYSSenderAllowed(std::string_view list, std::string_view address) {
  if (address.empty()) return false;
  std::string wanted = Lower(address);
  size_t at = 0;
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    std::string_view entry = Trim(
        list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (!entry.empty() && Lower(entry) == wanted) return true;
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return false;
}

JQXCode QYSParseExportMessage(std::string_view message, QYSExportMessage* out) {
  constexpr std::string_view kBoundary = "boundary=\"";
  size_t found = message.find(kBoundary);
  if (found == std::string_view::npos) return JQX_MessageParseError;
  size_t start = found + kBoundary.size();
  size_t close = message.find('"', start);
  if (close == std::string_view::npos || close == start) return JQX_MessageParseError;
  out->boundary.assign(message.substr(start, close - start));
  size_t at = close + 1;
  std::vector<uint8_t> bytes;
  if (JQXCode status = DecodePart(message, "name=\"Schema\"", out->boundary, &at, &bytes, nullptr))
    return status;
  out->schema.assign(bytes.begin(), bytes.end());
  if (JQXCode status = DecodePart(message, "name=\"YOZCust\"", out->boundary, &at, &bytes, nullptr))
    return status;
  out->customer.assign(bytes.begin(), bytes.end());
  return DecodePart(message, "name=\"", out->boundary, &at, &out->rows, &out->partName);
}

JQXCode QYSParseSchemaPart(std::string_view text, size_t dataBytes, QYSSchemaPart* out) {
  *out = QYSSchemaPart{};
  size_t at = 0;
  bool header = true;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string_view line =
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (Trim(line).empty()) continue;
    size_t w = 0;
    std::string_view words[7];
    int count = 0;
    for (; count < 7; ++count) {
      words[count] = NextWord(line, &w);
      if (words[count].empty()) break;
    }
    if (header) {
      int64_t columns = 0, rowLength = 0;
      int16_t rows = 0;
      if (count != 5 || words[0].size() > kMaxSchemaObjectName ||
          !ParseNumber(words[2], 0, 32767, &columns) ||
          !ParseNumber(words[3], 1, 2147483647, &rowLength) || !ParseShort(words[4], &rows))
        return JQX_SchemaFormatError;
      if (static_cast<uint64_t>(rowLength) * static_cast<uint64_t>(rows) > dataBytes)
        return JQX_SchemaFormatError;
      out->object.assign(words[0]);
      out->columnCount = static_cast<int32_t>(columns);
      out->rowLength = static_cast<int32_t>(rowLength);
      out->rowCount = rows;
      header = false;
      continue;
    }
    QYSSchemaColumn column;
    if (count != 6 || words[0].size() > kMaxSchemaPropertyName ||
        !ParseShort(words[1], &column.dataLength) || !ParseShort(words[2], &column.dataType) ||
        !ParseShort(words[3], &column.scale) || !ParseShort(words[4], &column.precision) ||
        !ParseShort(words[5], &column.offset))
      return JQX_SchemaFormatError;
    if (static_cast<int64_t>(column.offset) + column.dataLength > out->rowLength)
      return JQX_SchemaFormatError;
    column.property.assign(words[0]);
    out->columns.push_back(std::move(column));
  }
  if (header || out->columns.empty()) return JQX_SchemaFormatError;
  return 0;
}

bool QYSValidCustomer(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

JQXCode QYSParseMailerLine(std::string_view line, std::string* table, std::string* statement) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t at = 0;
  std::string_view word = NextWord(line, &at);
  if (word.empty()) return JQX_MailerLineError;
  size_t select = line.find("SELECT", at);
  if (select == std::string_view::npos) return JQX_MailerLineError;
  table->assign(word);
  statement->assign(line.substr(select));
  return 0;
}
