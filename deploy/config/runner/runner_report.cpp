// Error reports of the translator.
#include "runner_report.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace qplrunner {

void ReportError(RAS1_EPB* block, int line, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  va_copy(copy, arguments);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::vector<char> text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  std::fprintf(stderr, "Error line(%d): %s\n", line, text.data());
  std::fflush(stderr);
  if (RAS1_Sync(block) & RAS1_ERROR) RAS1_Printf(block, line, "%s\n", text.data());
}

}  // namespace qplrunner
