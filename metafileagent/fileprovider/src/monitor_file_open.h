// The one way the file and script providers open a file that a metafile names.
#pragma once

#include <cstdio>
#include <string>

namespace xdpudp::file {

// The file for binary reading when it is a regular file (a link to one is followed); a
// FIFO, a device or a directory at the path is refused at once with a trace and errno
// EINVAL, so that no server thread waits on it. Null with errno on failure.
FILE* OpenMonitorFile(const std::string& name);

}  // namespace xdpudp::file
