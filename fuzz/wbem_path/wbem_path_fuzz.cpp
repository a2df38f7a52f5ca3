// Fuzz entry of the WMI stand-in's object paths: any text, read as a path a reference
// property may hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/object_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto path = qwbem::internal::ParseObjectPath(text);
  if (!path) return 0;
  // A path names a class, and its relative part starts with it and ends the text.
  if (path->class_name.empty() ||
      path->relative.compare(0, path->class_name.size(), path->class_name) != 0)
    abort();
  if (text.size() < path->relative.size() ||
      text.compare(text.size() - path->relative.size(), std::string::npos, path->relative) != 0)
    abort();
  if (!path->server.empty() && path->name_space.empty()) abort();
  return 0;
}
