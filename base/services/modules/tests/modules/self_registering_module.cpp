// A module that registers its own component when the loader opens it. The
// component is named like the module so that the loader finds it by path.
#include <cstring>

#include "qbscore/cnt1.h"

namespace {

int gamma_routine() { return 33; }

int g_opened = 0;

}  // namespace

extern "C" int qbs_selfreg_opened() { return g_opened; }

extern "C" void cnt1entd(int32_t* status) {
  ++g_opened;
  static CNT1_entry_t entries[1];
  std::strcpy(entries[0].name, "gamma");
  entries[0].address = reinterpret_cast<void*>(&gamma_routine);
  static CNT1_component_t component;
  std::strcpy(component.name, "libqbs_selfreg.so");
  component.entries = entries;
  component.count = 1;
  *status = static_cast<int32_t>(qbscnmnt(&component, nullptr));
}
