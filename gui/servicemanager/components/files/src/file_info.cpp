#include "svcfiles/file_info.h"

#include <strings.h>

#include "svcbase/method_trace.h"

namespace svcfiles {

namespace {

template <typename T>
void EraseAt(std::vector<T>& list, size_t index) {
  if (index < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

FileTime TimeAt(const std::vector<FileTime>& times, size_t index) {
  return index < times.size() ? times[index] : FileTime{};
}

}  // namespace

int CFileInfo::GetNewestIndex(const std::vector<FileTime>& times) {
  if (times.empty()) return -1;
  size_t newest = 0;
  for (size_t i = 1; i < times.size(); ++i)
    if (times[newest] < times[i]) newest = i;
  return static_cast<int>(newest);
}

void CFileInfo::EliminateDups(std::vector<std::string>& namesA, std::vector<std::string>& namesB,
                              std::vector<FileTime>& timesA, std::vector<FileTime>& timesB) {
  svcbase::MethodTrace trace("CFileInfo::EliminateDups");
  bool removed = true;
  while (removed) {
    removed = false;
    for (size_t i = 0; i < namesA.size() && !removed; ++i) {
      for (size_t j = 0; j < namesB.size() && !removed; ++j) {
        if (strcasecmp(namesA[i].c_str(), namesB[j].c_str()) != 0) continue;
        removed = true;
        if (TimeAt(timesA, i) < TimeAt(timesB, j)) {
          trace.Log("Entry " + namesA[i] + " duplicate removed - Date");
          EraseAt(namesA, i);
          EraseAt(timesA, i);
        } else {
          trace.Log("Entry " + namesB[j] + " duplicate removed - Same");
          EraseAt(namesB, j);
          EraseAt(timesB, j);
        }
      }
    }
  }
}

}  // namespace svcfiles
