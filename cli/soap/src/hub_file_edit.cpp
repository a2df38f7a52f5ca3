// The line edits of the hub list file: a hub inserted before the list's end tag, hubs
// removed by their place in the file. Lines are whole lines, however long (up to
// kMaxHubLine); every value written is XML-escaped.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qfn/xml_text.h"
#include "qsoap/hub_list.h"

namespace wsql {

namespace {

// Splits into lines, each with its line feed (the last may have none); false when one is
// longer than the cap.
bool Lines(const std::string& text, std::vector<std::string_view>* lines) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    if (end - start > kMaxHubLine) return false;
    lines->emplace_back(text.data() + start, end - start);
    start = end;
  }
  return true;
}

bool StartsNoCase(std::string_view text, size_t at, const char* word) {
  const size_t n = std::char_traits<char>::length(word);
  return at + n <= text.size() && strncasecmp(text.data() + at, word, n) == 0;
}

bool Empty(std::string_view line) {
  for (char c : line)
    if (c != '\n' && c != '\r') return false;
  return true;
}

std::string Element(const char* tag, const std::string& value) {
  return std::string("<") + tag + ">" + qfn::XmlEscaped(value, qfn::kXmlQuote) + "</" + tag + ">\n";
}

// The next "#n" of the list from *at: n, or 0 when none is left.
long NextOrdinal(const char* ordinals, size_t* at) {
  const std::string_view list = ordinals != nullptr ? ordinals : "";
  if (*at >= list.size() || list[*at] != '#') return 0;
  size_t digits = *at + 1;
  long value = 0;
  while (digits < list.size() && std::isdigit(static_cast<unsigned char>(list[digits])) &&
         value < 1000000)
    value = value * 10 + (list[digits++] - '0');
  *at = digits;
  return value;
}

}  // namespace

int InsertHub(const std::string& current, const std::string& name, const std::string& service,
              const std::string& alias, std::string* next) {
  std::vector<std::string_view> lines;
  if (!Lines(current, &lines)) return 1;
  next->clear();
  for (std::string_view line : lines) {
    const size_t tag = line.find('<');
    if (tag == std::string_view::npos || !StartsNoCase(line, tag + 1, "/ENTERPRISE")) {
      next->append(line);
      continue;
    }
    // Text before the end tag stays on a line of its own.
    if (tag > 0) {
      next->append(line.substr(0, tag));
      next->push_back('\n');
    }
    next->append("<HUB>\n");
    next->append(Element("MALVO_Name", name));
    next->append(Element("Service_Name", service));
    next->append(Element("Alias", alias));
    next->append("</HUB>\n\n");
    next->append(line.substr(tag));
  }
  return 0;
}

int RemoveHubs(const std::string& current, const char* ordinals, std::string* next) {
  std::vector<std::string_view> lines;
  if (!Lines(current, &lines)) return 1;
  next->clear();
  size_t at = 0;
  long ordinal = NextOrdinal(ordinals, &at);
  long count = 0;
  bool blankWritten = false;
  for (std::string_view line : lines) {
    const size_t tag = line.find('<');
    if (tag != std::string_view::npos && StartsNoCase(line, tag + 1, "HUB")) {
      if (++count == ordinal) continue;
    } else if (ordinal != 0 && count == ordinal && tag != std::string_view::npos) {
      if (StartsNoCase(line, tag + 1, "/HUB")) ordinal = NextOrdinal(ordinals, &at);
      continue;
    }
    if (Empty(line)) {
      if (blankWritten) continue;
      blankWritten = true;
    } else {
      blankWritten = false;
    }
    next->append(line);
  }
  return 0;
}

}  // namespace wsql
