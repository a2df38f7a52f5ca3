// Which MIB-II interface types mark the networks routed through them as excluded from
// monitoring: a table of 36 flags, with the defaults changed by the exclusion file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

namespace qavsnmp {

inline constexpr int kInterfaceTypeCount = 36;
inline constexpr size_t kExclusionLineLimit = 256;
inline constexpr const char kExclusionFileName[] = "QAVSEXIF";

class InterfaceExclusions {
 public:
  // ppp (23), softwareLoopback (24) and serial-line IP (28) excluded, the others not.
  InterfaceExclusions();

  // One line of the file: "*" starts a comment; a type number 0 to 35, a blank and a
  // word beginning with 'E' or 'e' excludes the type, any other word includes it.
  // Anything else changes nothing.
  void ApplyLine(const std::string& line);
  // Every line of the file through the bounded line reader; an over-long line changes
  // nothing.
  void ReadFile(FILE* file);

  bool Excluded(int type) const;

 private:
  std::array<bool, kInterfaceTypeCount> excluded_{};
};

}  // namespace qavsnmp
