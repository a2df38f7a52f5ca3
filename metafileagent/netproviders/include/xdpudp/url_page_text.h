// What URL monitoring reads in a fetched page: its title, the charset its META tags
// name, the title converted to UTF-8, and the page objects (images, flash files,
// applets) it refers to.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct URLrequestEntry;

inline constexpr const char* kNoPageTitle = "No page title available";

// Returns the entry's charset, else the one the page's META tags name ("" when none).
std::string QAVP_ExtractCharsetFromContent(URLrequestEntry* entry);
// Converts the first titleLength bytes of the entry's page title from its charset to
// UTF-8 in place.
void QAVP_ConvertInternationalPageTitle(URLrequestEntry* entry, int titleLength);

namespace xdpudp {

inline constexpr size_t kPageTitleLimit = 255;
inline constexpr size_t kObjectListLimit = 8000;

// The title text of the page (cut to 255 bytes and at its first line end or tab), or
// kNoPageTitle.
std::string PageTitle(const char* page, size_t size);
// The charset of the first META tag that names one, "" when none.
std::string CharsetFromPage(const char* page, size_t size);
// The title with the bytes from its first one above 127 converted from the charset to
// UTF-8 (cut to 255 bytes); false, title unchanged, when the conversion fails.
bool ConvertTitleToUTF8(const std::string& charset, std::string* title);
// The base of a page's relative objects: the URL up to and including the first "/" after
// its first seven characters, else the URL and "/".
std::string ObjectBaseURL(const std::string& url);
// Every object reference of the page (".jpg", ".gif", ".swf", ".jar" in this order), as
// absolute URLs, duplicates included.
std::vector<std::string> PageObjectReferences(const char* page, size_t size,
                                              const std::string& pageURL);

// The object URLs already asked for in one scan: at most 8,000 characters are kept.
class RequestedObjects {
 public:
  // False for an object asked for already; a new one is noted while it fits.
  bool Add(const std::string& url);

 private:
  std::string list_;
  std::vector<std::string> kept_;
};

}  // namespace xdpudp
