// The title, META charset and object references of a fetched page.
#include "xdpudp/url_page_text.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "url_trace.h"
#include "xdpudp/codepage.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/url_management.h"

namespace {

RAS1_EPB page_trace = {"url_page_text", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr const char* kObjectPatterns[] = {".jpg", ".gif", ".swf", ".jar"};

size_t FindCaseBlind(std::string_view text, std::string_view what, size_t from) {
  if (what.size() > text.size()) return std::string_view::npos;
  for (size_t i = from; i + what.size() <= text.size(); ++i)
    if (strncasecmp(text.data() + i, what.data(), what.size()) == 0) return i;
  return std::string_view::npos;
}

bool HighBit(unsigned char c) { return (c & 0x80) != 0; }

// The length of text cut to at most limit bytes without splitting a UTF-8 character.
size_t Utf8Cut(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// The start of the object text of an occurrence at o, or npos when there is none.
size_t ObjectTextStart(std::string_view page, size_t o, size_t end) {
  char after = end < page.size() ? page[end] : '\0';
  if (after == '"' || after == '\'') {
    for (size_t i = o; i-- > 0;)
      if (page[i] == '"' || page[i] == '\'' || page[i] == '=') return i + 1;
    return std::string_view::npos;
  }
  for (size_t i = o; i-- > 0;) {
    if (page[i] == '=') return i + 1;
    if (page[i] == ':') {
      if (i < 4 || page.compare(i - 4, 5, "http:") != 0) return std::string_view::npos;
      return i - 4;
    }
  }
  return std::string_view::npos;
}

}  // namespace

namespace xdpudp {

std::string PageTitle(const char* page, size_t size) {
  if (page == nullptr) return kNoPageTitle;
  std::string_view text(page, size);
  size_t open = FindCaseBlind(text, "<TITLE>", 0);
  if (open == std::string_view::npos) return kNoPageTitle;
  size_t begin = open + strlen("<TITLE>");
  while (begin < text.size() && strchr("\n\r\t ", text[begin]) != nullptr && text[begin] != '\0')
    ++begin;
  size_t close = FindCaseBlind(text, "</TITLE>", begin);
  if (close == std::string_view::npos || close == begin) return kNoPageTitle;
  std::string title(text.substr(begin, close - begin));
  while (!title.empty() && (title.back() == '\r' || title.back() == '\n')) title.pop_back();
  title.resize(std::min(title.size(), kPageTitleLimit));
  size_t stop = title.find_first_of("\n\r\t");
  if (stop != std::string::npos) title.resize(stop);
  if (title.empty()) return kNoPageTitle;
  return title;
}

std::string CharsetFromPage(const char* page, size_t size) {
  if (page == nullptr) return "";
  std::string_view text(page, size);
  size_t position = 0;
  for (;;) {
    size_t upper = text.find("<META ", position);
    size_t lower = text.find("<meta ", position);
    size_t tag = std::min(upper, lower);
    if (tag == std::string_view::npos) return "";
    size_t tagEnd = text.find('>', tag);
    if (tagEnd == std::string_view::npos) return "";
    size_t word = tag;
    for (;;) {
      size_t blank = text.find(' ', word + 1);
      size_t next =
          blank != std::string_view::npos && blank < tagEnd ? blank : text.find(';', word + 1);
      if (next == std::string_view::npos || next >= tagEnd) break;
      word = next + 1;
      while (word < tagEnd && text[word] == ' ') ++word;
      if (word + 8 <= tagEnd && strncasecmp(text.data() + word, "charset=", 8) == 0) {
        size_t from = word + 8;
        while (from < tagEnd && (text[from] == ' ' || text[from] == '"' || text[from] == '\''))
          ++from;
        size_t to = from;
        while (to < tagEnd && strchr(" \";'", text[to]) == nullptr) ++to;
        if (to > from) return std::string(text.substr(from, to - from));
      }
    }
    position = tagEnd + 1;
  }
}

bool ConvertTitleToUTF8(const std::string& charset, std::string* title) {
  if (charset.empty() || title->empty()) return false;
  size_t first = 0;
  while (first < title->size() && !HighBit(static_cast<unsigned char>((*title)[first]))) ++first;
  if (first == title->size()) return true;
  char16_t* unicode = nullptr;
  int32_t units = 0;
  std::string rest = title->substr(first);
  if (QAV0_ConvertDataToUnicode(charset.c_str(), rest.data(), static_cast<int32_t>(rest.size()),
                                &unicode, &units) == 0 ||
      unicode == nullptr) {
    URL_TRACE(page_trace, "***Error: Page title data conversion to Unicode failed\n");
    return false;
  }
  std::string utf8(static_cast<size_t>(units) * 3 + 4, '\0');
  int32_t length =
      QAV0_ConvertUnicodeToUTF8(unicode, units, utf8.data(), static_cast<int32_t>(utf8.size()));
  QAV0_FreeStorage(reinterpret_cast<char**>(&unicode));
  if (length <= 0) {
    URL_TRACE(page_trace, "***Error: Page title conversion to UTF8 failed\n");
    return false;
  }
  std::string converted = title->substr(0, first) + utf8.substr(0, static_cast<size_t>(length));
  converted.resize(Utf8Cut(converted, kPageTitleLimit));
  *title = converted;
  return true;
}

std::string ObjectBaseURL(const std::string& url) {
  size_t slash = url.size() > 7 ? url.find('/', 7) : std::string::npos;
  if (slash == std::string::npos) return url + "/";
  return url.substr(0, slash + 1);
}

std::vector<std::string> PageObjectReferences(const char* page, size_t size,
                                              const std::string& pageURL) {
  std::vector<std::string> found;
  if (page == nullptr) return found;
  std::string_view text(page, size);
  std::string base = ObjectBaseURL(pageURL);
  for (const char* pattern : kObjectPatterns) {
    size_t position = 0;
    while (position < text.size()) {
      size_t o = text.find(pattern, position);
      if (o == std::string_view::npos) break;
      position = o + 1;
      size_t end = o + strlen(pattern);
      size_t start = ObjectTextStart(text, o, end);
      if (start == std::string_view::npos || start > o) continue;
      std::string object(text.substr(start, end - start));
      if (object.find_first_of("<>!") != std::string::npos) continue;
      object.erase(0, object.find_first_not_of(' '));
      if (object.compare(0, 5, "http:") == 0) {
        found.push_back(object);
        continue;
      }
      object.erase(0, object.find_first_not_of("/.\""));
      std::erase_if(object, [](char c) { return c == '\n' || c == '\r'; });
      found.push_back(base + object);
    }
  }
  return found;
}

bool RequestedObjects::Add(const std::string& url) {
  if (std::find(kept_.begin(), kept_.end(), url) != kept_.end()) return false;
  if (list_.size() + url.size() <= kObjectListLimit) {
    list_ += url;
    kept_.push_back(url);
  }
  return true;
}

}  // namespace xdpudp

std::string QAVP_ExtractCharsetFromContent(URLrequestEntry* entry) {
  if (entry == nullptr) return "";
  if (!entry->Charset.empty()) return entry->Charset;
  if (entry->PageBuffer == nullptr) return "";
  std::string charset = xdpudp::CharsetFromPage(
      entry->PageBuffer, static_cast<size_t>(std::max<int64_t>(entry->PageSize, 0)));
  if (charset.empty())
    URL_TRACE(page_trace, "No charset declaration found in page content\n");
  else
    URL_TRACE(page_trace, "Page charset is <%s>\n", charset.c_str());
  return charset;
}

void QAVP_ConvertInternationalPageTitle(URLrequestEntry* entry, int titleLength) {
  if (entry == nullptr || entry->Charset.empty() || titleLength <= 0) return;
  std::string title(entry->PageTitle,
                    std::min(static_cast<size_t>(titleLength), strnlen(entry->PageTitle, 255)));
  if (!xdpudp::ConvertTitleToUTF8(entry->Charset, &title)) return;
  memcpy(entry->PageTitle, title.data(), title.size());
  entry->PageTitle[title.size()] = '\0';
  URL_TRACE(page_trace, "Page title conversion successful\n");
}
