#include "gnxhost_runtime/xml_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace gnxhost {

void XMLHandler::reportError(const char* format, const char* first, const char* second) {
  const char* a = first ? first : "";
  const char* b = second ? second : "";
  int size = std::snprintf(nullptr, 0, format, a, b);
  std::vector<char> message(static_cast<size_t>(size > 0 ? size : 0) + 1);
  std::snprintf(message.data(), message.size(), format, a, b);
  fatalError(message.data());
}

namespace {

// The UTF-8 bytes of a character reference's name ("#65", "#x41"), or 0 bytes when the
// name is no valid reference: digits missing or wrong, or a code point that XML text
// cannot hold (0, a surrogate, above U+10FFFF).
size_t characterReference(const std::string& name, char out[4]) {
  bool hex = name.size() > 1 && name[1] == 'x';
  size_t first = hex ? 2 : 1;
  if (first >= name.size()) return 0;
  uint32_t code = 0;
  for (size_t i = first; i < name.size(); ++i) {
    char c = name[i];
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      digit = static_cast<uint32_t>(c - 'A' + 10);
    else
      return 0;
    code = code * (hex ? 16 : 10) + digit;
    if (code > 0x10FFFF) return 0;
  }
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

}  // namespace

// One pass from front to back: each byte is moved at most once, whatever the number of
// references.
bool SimpleXMLParser::decodeEntities(XMLHandler* handler, char* text) {
  char* out = text;
  const char* in = text;
  while (const char* amp = std::strchr(in, '&')) {
    const char* semi = std::strchr(amp + 1, ';');
    if (!semi) break;
    size_t kept = static_cast<size_t>(amp - in);
    if (out != in) std::memmove(out, in, kept);
    out += kept;
    std::string name(amp + 1, semi);
    char replacement[4];
    size_t length = 1;
    if (name.empty()) {
      if (handler) handler->reportError("Entity name cannot be empty");
      return false;
    } else if (name == "lt") {
      replacement[0] = '<';
    } else if (name == "gt") {
      replacement[0] = '>';
    } else if (name == "amp") {
      replacement[0] = '&';
    } else if (name == "quot") {
      replacement[0] = '"';
    } else if (name == "apos") {
      replacement[0] = '\'';
    } else if (name.size() >= 2 && name[0] == '#') {
      length = characterReference(name, replacement);
      if (length == 0) {
        if (handler) handler->reportError("Invalid character reference: %s", name.c_str());
        return false;
      }
    } else {
      if (handler) handler->reportError("Unrecognized entity: %s", name.c_str());
      return false;
    }
    // The reference text (at least 3 bytes) is never shorter than what replaces it.
    std::memcpy(out, replacement, length);
    out += length;
    in = semi + 1;
  }
  if (out != in) std::memmove(out, in, std::strlen(in) + 1);
  return true;
}

bool SimpleXMLParser::fail(const char* format, const char* first, const char* second) {
  noteErrorLine();
  if (handler_) handler_->reportError(format, first, second);
  return false;
}

void SimpleXMLParser::noteErrorLine() {
  // The parser writes NULs over delimiters only, never over a line feed.
  error_line_ = 1 + static_cast<uint32_t>(std::count(document_, at_, '\n'));
}

bool SimpleXMLParser::open(char* name) {
  if (open_elements_.size() >= kMaxDepth)
    return fail("Elements nested deeper than %s levels: %s", std::to_string(kMaxDepth).c_str(),
                name);
  if (handler_) handler_->startElement(name, attributes_);
  open_elements_.add(name);
  return true;
}

bool SimpleXMLParser::parse(char* document) {
  bool ok = false;
  char* p = document;
  char* end = document + std::strlen(document);
  document_ = document;
  error_line_ = 0;
  while (true) {
    at_ = p;
    char* lt = std::strchr(p, '<');
    if (!lt) {
      at_ = end;
      if (open_elements_.size() > 0)
        fail("Missing end tag for element: %s", static_cast<const char*>(open_elements_.lastElement()));
      else
        ok = true;
      break;
    }
    if (lt > p && handler_) {
      *lt = '\0';
      if (!decodeEntities(handler_, p)) {
        noteErrorLine();
        break;
      }
      handler_->characters(p);
    }
    char* q = lt + 1;
    if (std::strncmp(q, "!--", 3) == 0) {
      char* close = std::strstr(q + 3, "-->");
      if (!close) {
        fail("Unfinished comment found");
        break;
      }
      p = close + 3;
      continue;
    }
    if (*q == '?') {
      char* close = std::strstr(q + 1, "?>");
      if (!close) {
        fail("Unfinished declaration found");
        break;
      }
      p = close + 2;
      continue;
    }
    p = q;
    at_ = lt;
    if (!parseTag(p, end)) break;
  }
  open_elements_.removeAll();
  attributes_.removeAll();
  return ok;
}

bool SimpleXMLParser::parseTag(char*& p, char* end) {
  char* name = p;
  char* name_end = std::strpbrk(name, " />");
  if (name_end == name) name_end = std::strpbrk(name, " >");
  if (!name_end) return fail("Cannot find end of tag");
  char ender = *name_end;
  *name_end = '\0';
  if (ender == '/') {
    if (name_end[1] != '>') return fail("Incorrect end of tag");
    if (name[0] == '/') return fail("Self terminated tag for end tag: %s", name);
    if (handler_) {
      handler_->startElement(name, attributes_);
      handler_->endElement(name);
    }
    p = name_end + 2;
    return true;
  }
  if (ender == '>') {
    p = name_end + 1;
    if (name[0] != '/') return open(name);
    if (open_elements_.size() == 0) return fail("Unbalanced end tag found:");
    auto* open = static_cast<const char*>(open_elements_.removeLast());
    if (std::strcmp(open, name + 1) != 0) return fail("Mismatched end tag found: %s != %s", name + 1, open);
    if (handler_) handler_->endElement(name + 1);
    return true;
  }
  if (name[0] == '/') return fail("Element ending tags cannot have attributes");
  p = name_end + 1;
  return readAttributes(name, p, end);
}

bool SimpleXMLParser::readAttributes(char* name, char*& p, char* end) {
  while (true) {
    while (*p == ' ') ++p;
    if (p >= end || *p == '\0') return fail("Cannot find end of tag or start of attribute");
    if (*p == '>') {
      ++p;
      if (!open(name)) return false;
      break;
    }
    if (*p == '/') {
      if (p[1] != '>') return fail("Incorrect end of tag found");
      if (handler_) {
        handler_->startElement(name, attributes_);
        handler_->endElement(name);
      }
      p += 2;
      break;
    }
    char* equals = std::strchr(p, '=');
    if (!equals) return fail("Cannot find start of attribute value");
    *equals = '\0';
    char* attribute = p;
    if (equals[1] != '"') return fail("Attribute value does not start with quote");
    char* value = equals + 2;
    char* close = std::strchr(value, '"');
    if (!close) return fail("Cannot find end of attribute value");
    *close = '\0';
    if (!decodeEntities(handler_, value)) {
      noteErrorLine();
      return false;
    }
    attributes_.put(attribute, value);
    p = close + 1;
  }
  attributes_.removeAll();
  return true;
}

}  // namespace gnxhost
