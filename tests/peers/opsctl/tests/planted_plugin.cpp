// A plug-in planted where the driver double must never look: loading it leaves a marker
// file (OPSCTL_PLANTED_MARKER) before any of its functions is called.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void MarkLoaded() {
  const char* marker = std::getenv("OPSCTL_PLANTED_MARKER");
  if (marker == nullptr) return;
  if (std::FILE* file = std::fopen(marker, "w")) std::fclose(file);
}

}  // namespace

extern "C" int enumwatch() { return 0; }
