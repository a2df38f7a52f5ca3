// Validation of a metafile without an agent: the metafile compiled in an anchor of its own,
// with every record echoed and every error shown, and the report of what it defines.
#include <cstdio>

#include "extras_trace.h"
#include "private_anchor.h"
#include "qavengine/extras.h"
#include "qfn/ras1.h"
#include "validation_report.h"
#include "xdpudp/compiler.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/validation.h"

namespace {
RAS1_EPB validation_trace = {"metafile_validation", __FILE__, "QAVENGINE", 0, 0};

int Validate(const char* metafileName) {
  if (metafileName == nullptr || metafileName[0] == '\0') {
    QAVP_DisplayValidationMessage(22, nullptr);
    return -1;
  }
  QAVENGINE_DETAIL(validation_trace, "Validating metafile <%s>\n", metafileName);
  // The provider rooms' routines describe sources as an agent would (a file source's
  // file name pattern among them); a host program has registered none of its own.
  xdpudp::RegisterRuntimeTable();
  qavengine::PrivateAnchor anchor(0);
  if (anchor.get() == nullptr) {
    QAVP_DisplayValidationMessage(21, nullptr);
    return -1;
  }
  int reason = 0;
  int alreadyDefined = 0;
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(anchor.get(), metafileName, -1, 1, &reason, &alreadyDefined, 0);
  if (application == nullptr) {
    QAVP_DisplayValidationMessage(88, nullptr);
    return -1;
  }
  QAVP_DisplayValidationMessage(0, nullptr);
  QAVP_ReportDataModel(application);
  return 0;
}
}  // namespace

int QAVP_ValidateMetaFile(const char* metafileName) {
  int result = Validate(metafileName);
  fflush(stdout);
  return result;
}
