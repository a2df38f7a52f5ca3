// First-failure reports: two trace lines, then (for the throwing forms) a fault.
#include "qgn/ffdc.h"

#include <ctime>

#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/framework.h"

namespace {

// The current time in ctime form, without its line end.
void CurrentTime(char* text) {
  time_t now = time(nullptr);
  text[0] = '\0';
  if (QGN_ctime(&now, text) != nullptr) {
    for (char* p = text; *p != '\0'; ++p) {
      if (*p == '\n') *p = '\0';
    }
  }
}

}  // namespace

void vexo_ras_no_throw_sa(int status, const char* file, int line) {
  RAS1_DECLARE("QGN");
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR) {
    char now[32];
    CurrentTime(now);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Vexo FFDC Report: %s\n", now);
    RAS1_Printf(&RAS1__EPB_, __LINE__,
                "The Vexo method in file %s at line %d detected the error condition: %d\n", file,
                line, status);
  }
}

void vexo_ras_throw_sa(int status, const char* file, int line) {
  vexo_ras_no_throw_sa(status, file, line);
  PFM1__Raise(PFM1_Thread(), static_cast<uint32_t>(status));
}

void vexo_throw_invariant(const char* expression, const char* file, int line) {
  RAS1_DECLARE("QGN");
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR) {
    char now[32];
    CurrentTime(now);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Vexo Invariant Violated: %s\n", now);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Invariant (%s) in file %s at line %d.", expression, file,
                line);
  }
  PFM1__Raise(PFM1_Thread(), VEXO_STATUS_INVARIANT);
}
