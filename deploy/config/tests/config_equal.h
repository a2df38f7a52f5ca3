// Whether two agent configurations hold the same instances, sections (in order) and
// entries; shared by the stream tests and the stream fuzz entry.
#pragma once

#include <string>

#include "qplprobe/config_model.h"

namespace qpltest {

inline bool SameSection(const QPL::ConfigSection& a, const QPL::ConfigSection& b, std::string* why) {
  if (a.getName() != b.getName() || a.getID() != b.getID()) return *why = "section name or id", false;
  QPL::Array<QPL::String> keys = a.getEntryNames();
  if (keys.getSize() != b.getEntryNames().getSize()) return *why = "entry count", false;
  for (unsigned int k = 0; k < keys.getSize(); ++k) {
    QPL::String va, vb;
    if (!a.getEntryValue(keys[k], va) || !b.getEntryValue(keys[k], vb) || va != vb)
      return *why = "entry value", false;
  }
  return true;
}

inline bool SameConfiguration(const QPL::AgentConfig& a, const QPL::AgentConfig& b, std::string* why) {
  QPL::Array<QPL::String> names = a.getInstanceNames();
  if (names.getSize() != b.getInstanceNames().getSize()) return *why = "instance count", false;
  for (unsigned int i = 0; i < names.getSize(); ++i) {
    const QPL::InstanceConfig* ia = a.getInstance(names[i]);
    const QPL::InstanceConfig* ib = b.getInstance(names[i]);
    if (!ib) return *why = "instance missing", false;
    if (ia->getNumSections() != ib->getNumSections()) return *why = "section count", false;
    for (unsigned int s = 0; s < ia->getNumSections(); ++s)
      if (!SameSection(*ia->getSection(s), *ib->getSection(s), why)) return false;
  }
  return true;
}

}  // namespace qpltest
