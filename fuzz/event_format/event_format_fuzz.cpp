// Fuzz entry of message formatting: the input is a catalogue file followed, after a NUL,
// by insertion strings separated by NULs. Every message of the catalogue is formatted
// with them; the output must stay within its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "qevtlog/message_catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string_view catalogue = input.substr(0, split);
  std::vector<std::string> strings;
  if (split != std::string_view::npos) {
    std::string_view rest = input.substr(split + 1);
    while (!rest.empty() && strings.size() < 120) {
      size_t end = rest.find('\0');
      strings.emplace_back(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  // Any text formats as a message of its own too.
  if (qevt::FormatMessageFromString(catalogue, strings).size() > qevt::kMaxMessageOutput) abort();
  std::optional<qevt::MessageModule> module = qevt::MessageModule::Parse(catalogue);
  if (!module) return 0;
  for (uint32_t number = 0; number < 64; ++number)
    if (std::optional<std::string> message = module->Message(number))
      if (qevt::FormatMessageFromString(*message, strings).size() > qevt::kMaxMessageOutput)
        abort();
  return 0;
}
