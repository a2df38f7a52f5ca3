// Fuzz entry of the node list files: a mutated file is read through the record reader and
// the keyword and node-name parsers. Whatever the file, the list name stays within 16
// characters, ports within 0 to 65535, names without blanks and the node count within the
// list's cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "gnxhost_ping/node_list_file.h"
#include "qfuzz/silent_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  gnxhost::NodeListText list = gnxhost::ParseNodeList(in, "fuzz.lst");
  if (list.list_name.size() > gnxhost::kMaxListNameLength) std::abort();
  if (list.nodes.size() > gnxhost::kMaxNodesPerList) std::abort();
  if (list.filter_mode < gnxhost::kNoFilter || list.filter_mode > gnxhost::kEoidFilter)
    std::abort();
  for (const gnxhost::NodeName& node : list.nodes) {
    if (node.port < 0 || node.port > 65535 || node.name.empty()) std::abort();
    if (node.name.find(' ') != std::string::npos) std::abort();
  }
  return 0;
}
