/*
 * Writes and reads the XML messages that the host and its client programs exchange, one message to
 * a line. The builder functions return finished text with values escaped and a line feed at the
 * end. In the other direction LineSplitter cuts received bytes into lines, KindOf sorts a line by
 * its opening tag, and one of two handlers parses it. The handlers fill their fields from
 * startElement while parse runs, so their accessors are to be used after parse has returned.
 */
#include "gnxhost_custom/cpci_messages.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "gnxhost_runtime/trace.h"
#include "qfn/settings.h"
#include "qfn/xml_text.h"

namespace gnxhost::cpci {
namespace {

const char* Attribute(const StringHashtable& attributes, const char* name) {
  return static_cast<const char*>(attributes.get(name));
}

// One attribute, name="escaped value", preceded by a blank.
void AppendAttribute(std::string& out, const char* name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += substituteEntries(value);
  out += '"';
}

void AppendFilters(std::string& out, const std::vector<RequestInfoEntry>& filters) {
  for (const RequestInfoEntry& f : filters) {
    out += "<requestInfo";
    AppendAttribute(out, "name", f.name);
    AppendAttribute(out, "value", f.value);
    if (f.comparison) AppendAttribute(out, "op", *f.comparison);
    if (f.logical) AppendAttribute(out, "logOp", *f.logical);
    out += "/>";
  }
}

}  // namespace

// Line feeds are escaped along with both kinds of quote because a raw one inside a value would end
// the message early: the line feed is what separates messages on the stream.
std::string substituteEntries(std::string_view text) {
  return qfn::XmlEscaped(text, qfn::kXmlQuote | qfn::kXmlApostrophe | qfn::kXmlLineFeed);
}

std::string DataRequest(int32_t id, std::string_view request_started_id, const char* subnode,
                        std::string_view group, const std::vector<RequestInfoEntry>* filters) {
  std::string out = "<dataRequest";
  AppendAttribute(out, "id", std::to_string(id));
  AppendAttribute(out, "requestStartedID", request_started_id);
  if (subnode) AppendAttribute(out, "subnode", subnode);
  // A filter list that is given but empty still adds this blank, though no requestInfo element
  // follows; a null pointer adds neither.
  if (filters) out += ' ';
  out += "><attrGroup";
  AppendAttribute(out, "name", group);
  out += "/>";
  if (filters) AppendFilters(out, *filters);
  out += "</dataRequest>\n";
  return out;
}

std::string StartRequestInfo(std::string_view group, std::string_view request_started_id,
                             const std::vector<RequestInfoEntry>& filters, const char* subnode) {
  std::string out = "<startRequestInfo";
  AppendAttribute(out, "ag", group);
  AppendAttribute(out, "requestStartedID", request_started_id);
  if (subnode) AppendAttribute(out, "subnode", subnode);
  out += '>';
  AppendFilters(out, filters);
  out += "</startRequestInfo>\n";
  return out;
}

std::string StopRequestInfo(std::string_view group, std::string_view request_started_id,
                            bool shutting_down, const char* subnode) {
  std::string out = "<stopRequestInfo";
  AppendAttribute(out, "ag", group);
  AppendAttribute(out, "requestStartedID", request_started_id);
  AppendAttribute(out, "shuttingDown", shutting_down ? "true" : "false");
  if (subnode) AppendAttribute(out, "subnode", subnode);
  out += "/>\n";
  return out;
}

std::string TaskRequest(int32_t id, std::string_view command, const char* user,
                        const char* subnode) {
  std::string out = "<taskRequest";
  AppendAttribute(out, "id", std::to_string(id));
  if (subnode) AppendAttribute(out, "subnode", subnode);
  out += "><task";
  AppendAttribute(out, "command", command);
  if (user)
    AppendAttribute(out, "user", user);
  else
    out += ' ';
  out += "/></taskRequest>\n";
  return out;
}

std::string Shutdown() { return "<shutdown/>\n"; }

// The test is on the very first bytes, so a line with a leading blank comes out as kUnrecognized.
// The full parse is left to the handler chosen from the result.
LineKind KindOf(std::string_view line) {
  if (line.starts_with("<cpciRegister")) return LineKind::kRegister;
  if (line.starts_with("<pureEvent")) return LineKind::kPureEvent;
  if (line.starts_with("<dataResponse")) return LineKind::kDataResponse;
  if (line.starts_with("<taskResponse")) return LineKind::kTaskResponse;
  return LineKind::kUnrecognized;
}

// Bytes after the last line feed stay in partial_ and are joined with the next piece: fed ab, then
// c, a line feed and de, it hands out abc and keeps de. False means a line would exceed limit_,
// its line feed not counted; lines completed earlier in the piece have been handed out by then,
// and the rest of the piece is not kept.
bool LineSplitter::feed(const char* data, size_t length,
                        const std::function<void(std::string&)>& on_line) {
  size_t start = 0;
  for (;;) {
    const void* found = std::memchr(data + start, '\n', length - start);
    if (found == nullptr) break;
    size_t end = static_cast<const char*>(found) - data;
    if (partial_.size() + (end - start) > limit_) return false;
    partial_.append(data + start, end - start);
    std::string line;
    line.swap(partial_);
    on_line(line);
    start = end + 1;
  }
  if (partial_.size() + (length - start) > limit_) return false;
  partial_.append(data + start, length - start);
  return true;
}

// The range passed to ParseInteger makes the narrowing cast below lossless. Missing text and text
// that ParseInteger rejects both give nullopt, so callers treat a malformed number as an absent
// one.
std::optional<int32_t> ParseDecimal(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::optional<int64_t> n = qfn::ParseInteger(text, INT32_MIN, INT32_MAX);
  if (!n) return std::nullopt;
  return static_cast<int32_t>(*n);
}

// The line is taken by value because the parser gets a writable pointer into it; the caller's
// string stays as it was and can still be traced afterwards.
bool CPCRegisterXMLHandler::parse(std::string line) {
  SimpleXMLParser parser(this);
  return parser.parse(line.data());
}

void CPCRegisterXMLHandler::startElement(const char* name, const StringHashtable& attributes) {
  if (std::strcmp(name, "cpciRegister") == 0) {
    if (const char* v = Attribute(attributes, "ver")) version_ = v;
    if (const char* t = Attribute(attributes, "threaded")) threaded_ = t;
    if (const char* token = Attribute(attributes, "token")) token_ = token;
  } else if (std::strcmp(name, "attrGroup") == 0) {
    const char* group = Attribute(attributes, "name");
    // A group without a name is skipped, so a registration can end up with no groups at all, which
    // handleRegistration answers by closing the connection.
    if (group == nullptr || *group == '\0') return;
    const char* v = Attribute(attributes, "ver");
    groups_.push_back({group, v ? v : ""});
  }
}

void CPCRegisterXMLHandler::fatalError(const char* message) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kError, "CPCI registration parse error found: %s", message);
}

// No ver attribute counts as version 1, whereas text that does not start with a number gives 0
// through strtol, which handleRegistration traces as unknown.
int32_t CPCRegisterXMLHandler::version() const {
  if (!version_) return 1;
  return static_cast<int32_t>(std::strtol(version_->c_str(), nullptr, 10));
}

bool CPCDataResponseXMLHandler::parse(std::string line) {
  SimpleXMLParser parser(this);
  return parser.parse(line.data());
}

void CPCDataResponseXMLHandler::startElement(const char* name, const StringHashtable& attributes) {
  if (std::strcmp(name, "dataResponse") == 0) {
    if (std::optional<int32_t> id = ParseDecimal(Attribute(attributes, "id"))) {
      id_ = *id;
      has_id_ = true;
    }
  } else if (std::strcmp(name, "pureEvent") == 0) {
    if (const char* s = Attribute(attributes, "subnode")) subnode_ = s;
  } else if (std::strcmp(name, "attrGroup") == 0) {
    if (const char* g = Attribute(attributes, "name")) {
      group_ = g;
      has_group_ = true;
    }
  } else if (std::strcmp(name, "error") == 0) {
    const char* rc = Attribute(attributes, "rc");
    error_code_ = rc ? rc : "";
    error_ = true;
  } else if (std::strcmp(name, "in") == 0 || std::strcmp(name, "instance") == 0) {
    rows_.emplace_back();
    // The values that follow go to the newest row, so the pointer is set again each time a row is
    // added.
    current_ = &rows_.back();
  } else if (std::strcmp(name, "a") == 0 || std::strcmp(name, "attr") == 0) {
    // A value before any row element has no row to join and is dropped.
    const char* v = Attribute(attributes, name[1] == '\0' ? "v" : "value");
    // A missing value is stored as empty text so that the later values of the row keep their
    // positions.
    if (current_ != nullptr) current_->push_back(v ? v : "");
  } else if (std::strcmp(name, "taskResponse") == 0) {
    if (std::optional<int32_t> rc = ParseDecimal(Attribute(attributes, "rc"))) {
      task_rc_ = *rc;
      has_rc_ = true;
    }
    if (std::optional<int32_t> id = ParseDecimal(Attribute(attributes, "id"))) {
      id_ = *id;
      has_id_ = true;
    }
  } else if (std::strcmp(name, "output") == 0) {
    const char* value = Attribute(attributes, "value");
    const char* inst = Attribute(attributes, "inst");
    // Both lists grow together, with empty text for a missing attribute, because executeTask pairs
    // them by index.
    output_values_.push_back(value ? value : "");
    output_instances_.push_back(inst ? inst : "");
  }
}

void CPCDataResponseXMLHandler::fatalError(const char* message) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kError, "Data response parse error found: %s", message);
}

}  // namespace gnxhost::cpci
