#include "qbs_anchor.h"

#include <cstring>

#include "qfn/anc1.h"

namespace qbs {

unsigned anchor_locate_create(const char* name, std::size_t size, void** address) {
  return static_cast<unsigned>(
      ANC1_LocateCreateAnchor(name, static_cast<uint16_t>(std::strlen(name)), size, address));
}

unsigned anchor_locate(const char* name, void** address) {
  return static_cast<unsigned>(ANC1_LocateAnchorAddress(name, static_cast<uint16_t>(std::strlen(name)), address));
}

unsigned anchor_forget(const char* name) {
  return static_cast<unsigned>(ANC1_ForgetAnchorAddress(name, static_cast<uint16_t>(std::strlen(name))));
}

}  // namespace qbs
