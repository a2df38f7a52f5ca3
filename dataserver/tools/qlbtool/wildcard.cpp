#include "wildcard.h"

namespace qlbtool {

bool MatchMemberName(std::string pattern, const std::string& name) {
  size_t p = 0, n = 0;
  size_t savedP = 0, savedN = 0;
  bool star = false;
  bool saveRequested = true;
  bool match = true;
  auto save = [&] {
    if (star && saveRequested) {
      savedP = p;
      savedN = n;
      saveRequested = false;
    }
  };
  while (p < pattern.size() && match) {
    const char c = pattern[p];
    if (c == '?') {
      save();
      if (n >= name.size()) {
        match = false;
      } else {
        ++p;
        ++n;
      }
    } else if (c == '*') {
      saveRequested = true;
      star = true;
      ++p;
      if (p < pattern.size()) {
        if (pattern[p] == '?') {
          if (n >= name.size())
            match = false;
          else
            pattern[p] = '*';
        } else if (pattern[p] != '*') {
          const size_t at = name.find(pattern[p], n);
          if (at == std::string::npos)
            match = false;
          else
            n = at;
        }
      }
    } else {
      save();
      if (n >= name.size()) {
        match = false;
      } else if (c == name[n]) {
        ++p;
        ++n;
      } else if (star) {
        p = savedP;
        n = savedN + 1;
        savedN = n;
        saveRequested = true;
        if (n > name.size()) match = false;
      } else {
        match = false;
      }
    }
  }
  return match;
}

}  // namespace qlbtool
