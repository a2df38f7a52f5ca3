#include "svcbase/show_file.h"

#include <strings.h>

#include <cstdio>
#include <vector>

#include "qfn/regular_file.h"
#include "svcbase/log.h"

namespace svcbase {

namespace {

std::string_view Trimmed(std::string_view line) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  size_t first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  size_t last = line.find_last_not_of(kBlanks);
  return line.substr(first, last - first + 1);
}

bool SameText(std::string_view a, const char* b) {
  std::string_view other(b);
  return a.size() == other.size() && strncasecmp(a.data(), b, a.size()) == 0;
}

}  // namespace

ShowFlags ParseShowText(std::string_view text) {
  ShowFlags flags;
  if (text.size() > kShowFileCap) {
    LogWrite("CRZDView::ReadShowFile - show file over " + std::to_string(kShowFileCap) +
             " bytes, the rest ignored\n");
    text = text.substr(0, kShowFileCap);
  }
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.size() > kShowLineCap) {
      LogWrite("CRZDView::ReadShowFile - a line over " + std::to_string(kShowLineCap) +
               " bytes, the rest of the show file ignored\n");
      break;
    }
    line = Trimmed(line);
    if (SameText(line, kShowServerLine)) flags.showServer = false;
    if (SameText(line, kShowPortalServerLine)) flags.showPortalServer = false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return flags;
}

ShowFlags ReadShowFile(const std::string& programDirectory) {
  std::string path = programDirectory + "/" + kShowFileName;
  qfn::RegularStream file(qfn::OpenRegularStream(path));
  if (!file) return {};
  // One byte past the cap tells the parser that the file went on.
  std::vector<char> buffer(kShowFileCap + 1);
  size_t got = fread(buffer.data(), 1, buffer.size(), file.get());
  return ParseShowText(std::string_view(buffer.data(), got));
}

}  // namespace svcbase
