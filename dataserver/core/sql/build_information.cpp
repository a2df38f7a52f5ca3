// The build-information record of this library. The compiler dates it, from
// SOURCE_DATE_EPOCH when that is set, so that a build can be repeated byte for byte; the
// build may name its level, build number and label.
#include "qlbcore/requester.h"

#ifndef QLB_BUILD_LEVEL
#define QLB_BUILD_LEVEL ""
#endif
#ifndef QLB_BUILD_NUMBER
#define QLB_BUILD_NUMBER ""
#endif
#ifndef QLB_BUILD_LABEL
#define QLB_BUILD_LABEL ""
#endif

namespace {

const QLB_BuildInfo kBuildInfo = {__DATE__, __TIME__,         QLB_BUILD_LEVEL,
                                  "qlb",    QLB_BUILD_NUMBER, QLB_BUILD_LABEL};

}  // namespace

extern "C" const QLB_BuildInfo* QLB_BuildInformation(void) { return &kBuildInfo; }
