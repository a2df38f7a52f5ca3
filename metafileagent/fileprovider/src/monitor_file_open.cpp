/*
 * Opens a named file through qfn::OpenRegularStream and adds a trace line when that fails with
 * EINVAL.
 */
#include "monitor_file_open.h"

#include <cerrno>

#include "fileprovider_trace.h"
#include "qfn/regular_file.h"
#include "xdpudp/trace_component.h"

namespace xdpudp::file {
namespace {

RAS1_EPB open_trace = {"monitor_file_open", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

}  // namespace

FILE* OpenMonitorFile(const std::string& name) {
  FILE* file = qfn::OpenRegularStream(name);
  if (file == nullptr && errno == EINVAL) {
    FILE_ERROR(open_trace, "*** %s is not a regular file (a FIFO, device or directory), refused\n",
               name.c_str());
    // The trace call may have changed errno, which the caller reads.
    errno = EINVAL;
  }
  return file;
}

}  // namespace xdpudp::file
