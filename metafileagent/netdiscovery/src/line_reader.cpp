// The bounded line reader, over the utility library's record reader.
#include "line_reader.h"

#include <cstring>
#include <vector>

#include "xdpudp/text_records.h"

namespace qavsnmp {

Record ReadRecord(FILE* file, size_t limit, std::string& line) {
  std::vector<char> buffer(limit + 3);
  line.clear();
  bool overLong = false;
  for (;;) {
    if (QAV0_fgets(buffer.data(), static_cast<int>(buffer.size()), file) == nullptr) {
      if (line.empty() && !overLong) return Record::kEnd;
      break;
    }
    size_t length = strlen(buffer.data());
    bool ended = length > 0 && buffer[length - 1] == '\n';
    if (!overLong) line.append(buffer.data(), length);
    if (line.size() > limit + 2) overLong = true;
    if (ended) break;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (overLong || line.size() > limit) return Record::kOverLong;
  return Record::kLine;
}

}  // namespace qavsnmp
