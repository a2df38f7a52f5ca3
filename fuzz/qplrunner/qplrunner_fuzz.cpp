// Fuzz entry of the translator's readers of outside text. The first byte picks:
//   0: a version value looked up in a product's service file;
//   1: the instance a managed system name (command line) names;
//   2: a configuration stream as the trace shows it (password fields masked).
// The lookup reports what it misses on standard error: fuzz with -close_fd_mask=2.
#include <cstddef>
#include <cstdint>
#include <string>

#include "agent_instances.h"
#include "command_line.h"
#include "passwords.h"
#include "qplprobe/config_files.h"
#include "qplprobe/config_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      std::string value = qplrunner::getProperty(text, "ZelVers", "Ver610");
      if (value.find('\n') != std::string::npos) __builtin_trap();
      break;
    }
    case 1: {
      std::optional<std::string> instance = qplrunner::InstanceOfMsn(text);
      if (instance &&
          (!qplrunner::IsSafeMsn(text) || !QPL::IsInstanceName(QPL::String(instance->c_str()))))
        __builtin_trap();
      break;
    }
    default: {
      // What the trace shows holds no value in a cipher's form.
      std::string shown = qplrunner::StreamForTrace(text);
      QPL::AgentConfig again;
      if (!QPL::ConfigDataStreamParser(QPL::String(shown.c_str())).parse(again)) break;
      QPL::Array<QPL::String> names = again.getInstanceNames();
      for (unsigned int i = 0; i < names.getSize(); ++i) {
        QPL::InstanceConfig* instance = again.getInstance(names[i]);
        for (unsigned int s = 0; s < instance->getNumSections(); ++s) {
          QPL::Array<QPL::String> keys = instance->getSection(s)->getEntryNames();
          for (unsigned int k = 0; k < keys.getSize(); ++k) {
            QPL::String value;
            instance->getSection(s)->getEntryValue(keys[k], value);
            std::string narrow = static_cast<const char*>(value.c_str());
            if (narrow.rfind("{DES:", 0) == 0 || narrow.rfind("{AES", 0) == 0) __builtin_trap();
          }
        }
      }
      break;
    }
  }
  return 0;
}
