// The build-information record of this library: date, time, file name, environment file,
// target directory, system directory, user, system release, system version, system type,
// machine, system machine, system, target, sequence number, component, serial number,
// driver. The build fills what it knows through compile definitions.
#include "base_block.h"

#ifndef QWB_BUILD_SEQNUM
#define QWB_BUILD_SEQNUM "1"
#endif
#ifndef QWB_BUILD_DRIVER
#define QWB_BUILD_DRIVER "quendal-dev"
#endif
#ifndef QWB_BUILD_SYSTEM
#define QWB_BUILD_SYSTEM "Linux"
#endif
#ifndef QWB_BUILD_MACHINE
#define QWB_BUILD_MACHINE "x86_64"
#endif
#ifndef QWB_BUILD_TARGETDIR
#define QWB_BUILD_TARGETDIR "lib"
#endif

namespace qwb {

const char* const kBuildInfo[kBuildInfoCount] = {
    __DATE__,              // date
    __TIME__,              // time
    "libQWB.so",           // file name
    "",                    // environment file
    QWB_BUILD_TARGETDIR,   // target directory
    "",                    // system directory
    "",                    // user
    "",                    // system release
    "",                    // system version
    QWB_BUILD_SYSTEM,      // system type
    QWB_BUILD_MACHINE,     // machine
    QWB_BUILD_MACHINE,     // system machine
    QWB_BUILD_SYSTEM,      // system
    "QWB",                 // target
    QWB_BUILD_SEQNUM,      // sequence number
    "http",                // component
    "",                    // serial number
    QWB_BUILD_DRIVER,      // driver
};

}  // namespace qwb
