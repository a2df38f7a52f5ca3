// Fuzz entry of the report tool's outside text. The input is up to three parts separated
// by NUL bytes: an attribute file (read through loadAttributeFile), an exported situation
// (its whole text through getSitChangeInfo) and a situation listing (through the name
// split). The export is rewritten with the file's names; a second rewrite of the result
// changes nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "watch_census/attribute_files.h"
#include "watch_census/file_lines.h"
#include "watch_census/situation_text.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

std::vector<std::string> Parts(const std::string& text) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (parts.size() < 2) {
    const size_t end = text.find('\0', at);
    if (end == std::string::npos) break;
    parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  parts.push_back(text.substr(at));
  parts.resize(3);
  return parts;
}

std::vector<std::string> AttributeNames(watch_census::ReportOutput& out, const std::string& text) {
  char dir[] = "/tmp/watch-census-fuzz-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return {};
  const std::string path = std::string(dir) + "/f.atr";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  auto names = watch_census::loadAttributeFile(out, dir, "f.atr");
  ::unlink(path.c_str());
  ::rmdir(dir);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace watch_census;
  ReportOutput out;  // no install root: nothing is traced
  const auto parts = Parts(std::string(reinterpret_cast<const char*>(data), size));
  const auto names = AttributeNames(out, parts[0]);
  for (const std::string& name : names) Check(!name.empty());

  parsedSitInfo info = getSitChangeInfo(parts[1]);
  checkAndChangeSitInfo(out, info, names);
  if (info.PDTChanged) Check(info.PDTMod.size() > info.PDTOrig.size());
  if (info.CMDChanged) Check(info.CMDMod.size() > info.CMDOrig.size());
  parsedSitInfo again;
  again.PDTOrig = info.PDTChanged ? info.PDTMod : info.PDTOrig;
  again.CMDOrig = info.CMDChanged ? info.CMDMod : info.CMDOrig;
  checkAndChangeSitInfo(out, again, names);
  Check(again.PDTChanged == 0 && again.CMDChanged == 0);
  Check(fixCharsToRealVals(info.PDTMod).size() <= info.PDTMod.size());

  for (const std::string& line : SplitLines(parts[2])) {
    const auto name = ListingName(line);
    if (!name) continue;
    Check(!name->empty() && name->find(',') == std::string::npos);
    if (UsableInFileName(*name)) Check(name->find('/') == std::string::npos && *name != "..");
  }
  return 0;
}
