// Fuzz entry of the configuration stream parser: arbitrary UTF-16 text (the input's bytes
// taken two by two, little-endian) is parsed; whatever it accepts is written and parsed
// again, and must give the same configuration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../deploy/config/tests/config_equal.h"
#include "qplprobe/config_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::vector<char16_t> units(size / 2);
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  QPL::String text;
  text.assign(units.data(), static_cast<unsigned int>(units.size()));

  QPL::AgentConfig first;
  if (!QPL::ConfigDataStreamParser(text).parse(first)) return 0;
  QPL::String written;
  if (!QPL::ConfigDataStreamWriter(&first, true).write(written)) std::abort();
  QPL::AgentConfig second;
  if (!QPL::ConfigDataStreamParser(written).parse(second)) std::abort();
  std::string why;
  if (!qpltest::SameConfiguration(first, second, &why)) std::abort();
  return 0;
}
