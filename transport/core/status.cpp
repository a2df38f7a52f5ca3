// QTR0_Code: the path every failure takes back to the caller, so that it is
// traced with its symbolic name.
#include <cstdarg>
#include <cstring>

#include "base.h"
#include "status_table.h"

namespace qtr {

namespace {

// The system's text for an error number, cut at the first line end.
void SystemText(int error, char* text, size_t size) {
  text[0] = '\0';
  // The GNU strerror_r may return a static text instead of filling ours.
  const char* message = strerror_r(error, text, size);
  if (message != text) snprintf(text, size, "%s", message);
  if (char* lf = strchr(text, '\n')) *lf = '\0';
  if (char* cr = strchr(text, '\r')) *cr = '\0';
}

}  // namespace

void TraceDumpf(RAS1_EPB* block, int line, const void* address, uint32_t length,
                const char* format, ...) {
  char title[256];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(title, sizeof title, format, arguments);
  va_end(arguments);
  RAS1_Dump(block, line, address, length, title);
}

}  // namespace qtr

extern "C" QTR1_stc_t QTR0_Code(RAS1_EPB* block, int line, QTR1_stc_t code, int system_error) {
  static RAS1_EPB own = RAS1_EPB_INIT("QTR");
  if (!(RAS1_Sync(&own) & RAS1_ERROR)) return code;
  const qtr::StatusRow& row = qtr::StatusLookup(code);
  if (system_error == 0) {
    RAS1_Printf(block, line, "Status %08X=%s\n", code, row.name);
  } else {
    char text[1024];
    qtr::SystemText(system_error, text, sizeof text);
    RAS1_Printf(block, line, "Status %08X=%s=%d: %s\n", code, row.name, system_error, text);
  }
  return code;
}
