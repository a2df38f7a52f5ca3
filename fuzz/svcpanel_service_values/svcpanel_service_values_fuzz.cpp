// Fuzz entry of a service key's values: the input as an ImagePath text, split into the
// program and its arguments as a start splits it, and as a multi-string value's data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "qfn/command_line.h"
#include "qfn/safety.h"
#include "qreg/multi_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  // Words quoted again split into the same words.
  if (auto words = qfn::SplitCommandLine(text)) {
    std::string line;
    for (const std::string& word : *words)
      line += (line.empty() ? "" : " ") + qfn::ShellQuote(word);
    auto again = qfn::SplitCommandLine(line);
    if (!again || *again != *words) abort();
  }

  // Names are never empty and never hold a NUL, and make the same names again.
  const size_t cap = size % 2 == 0 ? 4096 : 3;
  std::vector<std::string> names = qreg::ReadMultiString(text, cap);
  if (names.size() > cap) abort();
  for (const std::string& name : names)
    if (name.empty() || name.find('\0') != std::string::npos) abort();
  auto made = qreg::MakeMultiString(names);
  if (!made || qreg::ReadMultiString(*made, cap) != names) abort();
  return 0;
}
