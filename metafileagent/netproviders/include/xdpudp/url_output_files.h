// URL monitoring's local files: the statistics file (one line per monitored URL), and
// copies of pages and page objects in one directory per web host below the output
// directory. Names made from URLs keep only letters, digits, ".", "-" and "_" and must
// resolve inside the output directory; otherwise nothing is written.
#pragma once

#include <cstdint>
#include <string>

struct URLmanagementBlock;
struct URLrequestEntry;

// Rewrites the statistics file when statistics output is on.
void QAVP_OutputURLstat(URLmanagementBlock* block);
// Makes the entry's object output directory when it has none; 1 when it is there.
int QAVP_CreateURLoutputDir(URLmanagementBlock* block, URLrequestEntry* entry);
// Writes the entry's page buffer to its page file.
void QAVP_OutputURLpage(URLmanagementBlock* block, URLrequestEntry* entry);
// Writes one object's body to its object file.
void QAVP_OutputURLobject(URLmanagementBlock* block, URLrequestEntry* entry, const char* objectURL,
                          const char* data, int64_t length);

namespace xdpudp {

// The directory name of a URL's host (with its port), "" when none can be made.
std::string HostDirectoryName(const std::string& url);
// The page file name of a URL within its host directory, "" when none can be made.
std::string PageFileName(const std::string& url);
// The object file name of an object URL, "" when none can be made.
std::string ObjectFileName(const std::string& objectURL);
// The statistics file's content for the block's entries (titles are cut and their commas
// replaced in the entries, as the file shows them).
std::string URLstatisticsText(URLmanagementBlock* block);

}  // namespace xdpudp
