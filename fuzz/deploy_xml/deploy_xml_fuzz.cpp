// Fuzz entry of the deploy library's readers of outside text. The first byte picks one:
//   0: an XML document through the DOM parser and, when it parses, the descriptor builder;
//   1: a resource bundle file (through a memory file);
//   2: a reserved column.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "qpl/dom.h"
#include "qpl/resource_bundle.h"
#include "qpl/util.h"
#include "qplprobe/descriptor_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      QPL::DOMParser parser(text.c_str());
      if (parser.parse()) {
        QPL::Agent agent;
        QPL::MetaDataBuilder(parser.getDocument()).buildAgent(agent);
        QPL::String dumped;
        parser.getDocument()->dump(dumped);
      }
      break;
    }
    case 1: {
      int fd = memfd_create("bundle", 0);
      if (fd < 0) return 0;
      if (write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        try {
          QPL::ResourceBundle bundle(QPL::String(path.c_str()), '*');
          QPL::Array<QPL::String> keys = bundle.getKeys();
          for (unsigned int i = 0; i < keys.getSize(); ++i)
            if (!bundle.getValue(keys[i])) __builtin_trap();  // every listed key has a value
        } catch (const QPL::ResourceBundleException&) {
        }
      }
      close(fd);
      break;
    }
    default: {
      QPL::String a, b, c, d, e;
      QPL::Util::parseReserved(QPL::String(text.c_str()), a, b, c, d, e);
      break;
    }
  }
  return 0;
}
