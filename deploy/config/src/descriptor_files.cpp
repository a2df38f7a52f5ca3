// QPL::DuvezUvudavi: finding the newest descriptor file and reading one.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qfn/fsi1.h"
#include "qpl/util.h"
#include "qplprobe/descriptor_builder.h"
#include "trace.h"

namespace QPL {
namespace {

std::string Narrow(const String& text) { return static_cast<const char*>(text.c_str()); }

// Byte by byte; a version that is the beginning of the other is the smaller.
bool Newer(const std::string& candidate, const std::string& best) {
  size_t n = candidate.size() < best.size() ? candidate.size() : best.size();
  int order = std::memcmp(candidate.data(), best.data(), n);
  if (order != 0) return order > 0;
  return candidate.size() > best.size();
}

}  // namespace

signed char DuvezUvudavi::buildAgent(const String& path, Agent& agent) {
  QPLPROBE_TRACE_DECLARE();
  std::string native = Narrow(path);
  RAS1_TRACE(RAS1_DETAIL, "Parsing file: %s\n", native.c_str());
  char* buffer = nullptr;
  int status = Util::readFile(native.c_str(), &buffer);
  std::unique_ptr<char, decltype(&std::free)> text(buffer, &std::free);
  if (!text) {
    RAS1_TRACE(RAS1_ERROR, "Error reading file: %s. Error: %s\n", native.c_str(), std::strerror(status));
    return -2;
  }
  DOMParser parser(text.get());
  text.reset();
  if (!parser.parse()) {
    RAS1_TRACE(RAS1_ERROR, "Error parsing xml: %s\n", parser.getErrorMessage() ? parser.getErrorMessage() : "");
    return -1;
  }
  return MetaDataBuilder(parser.getDocument()).buildAgent(agent) ? 0 : -3;
}

bool DuvezUvudavi::getAgentMetaFile(const String& directory, const String& product, String& name) {
  QPLPROBE_TRACE_DECLARE();
  FSI1_List* list = nullptr;
  int status = FSI1_NewList(&list, Narrow(directory).c_str(), 0);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "FSI1_NewList error %d\n", status);
    return name.length() > 0;
  }
  std::string prefix = Narrow(product) + "_dd_";
  RAS1_TRACE(RAS1_DETAIL, "Looking for files with name: %s*\n", prefix.c_str());
  const std::string suffix = ".xml";
  std::string best, best_version;
  FSI1_Entry entry;
  while ((status = FSI1_FetchList(list, &entry)) == 0) {
    if (entry.directory) continue;
    std::string file = entry.name;
    size_t slash = file.find_last_of("/\\");
    if (slash != std::string::npos) file = file.substr(slash + 1);
    if (file.size() < prefix.size() + suffix.size() || file.compare(0, prefix.size(), prefix) != 0 ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string version = file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
    if (best.empty() || Newer(version, best_version)) {
      best = file;
      best_version = version;
    }
  }
  if (status != FSI1_END) RAS1_TRACE(RAS1_ERROR, "FSI1_FetchList error %d\n", status);
  if ((status = FSI1_DeleteList(list)) != 0) RAS1_TRACE(RAS1_ERROR, "FSI1_DeleteList error %d\n", status);
  if (!best.empty()) RAS1_TRACE(RAS1_DETAIL, "Latest version is: %s\n", best.c_str());
  name = String(best.c_str());
  return name.length() > 0;
}

}  // namespace QPL
