#include "script_stderr_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "fileprovider_trace.h"
#include "xdpudp/model.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace xdpudp {
namespace {

RAS1_EPB stderr_trace = {"script_stderr", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr size_t kStderrRead = 256;  // one provider-log message per read of at most this
// Reads once the run is over, at most: four pipes' worth, so what the run left waiting is
// read, while a grandchild that keeps writing cannot hold the run.
constexpr int kReadsWhenFinishing = 1024;

}  // namespace

ScriptStderrReader::ScriptStderrReader(DP_Anchor* anchor, SourceEntry* source, int fd)
    : anchor_(anchor), source_(source), fd_(fd) {
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { Run(); });
}

ScriptStderrReader::~ScriptStderrReader() {
  Finish();
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void ScriptStderrReader::Finish() {
  if (!thread_.joinable()) return;
  if (wake_[1] >= 0) {
    char one = 1;
    ssize_t ignored = ::write(wake_[1], &one, 1);
    (void)ignored;
  }
  thread_.join();
}

void ScriptStderrReader::Run() {
  if (fd_ < 0) {
    FILE_ERROR(stderr_trace,
               "*****Error: Unable to log standard error output, read handle is NULL in "
               "LogStderrInfo object "
               "@%p\n",
               static_cast<void*>(this));
    return;
  }
  bool finishing = false;
  int readsLeft = kReadsWhenFinishing;
  for (;;) {
    if (finishing && readsLeft-- <= 0) return;
    pollfd waits[2] = {{fd_, POLLIN, 0}, {finishing ? -1 : wake_[0], POLLIN, 0}};
    int ready = poll(waits, 2, finishing ? 0 : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      FILE_ERROR(stderr_trace, "ReadFile exited with %ld\n", static_cast<long>(errno));
      return;
    }
    if (ready == 0) return;  // finishing and nothing more is waiting
    if ((waits[1].revents & POLLIN) != 0) {
      finishing = true;
      continue;
    }
    if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buffer[kStderrRead + 1];
    ssize_t got = ::read(fd_, buffer, kStderrRead);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) FILE_ERROR(stderr_trace, "ReadFile exited with %ld\n", static_cast<long>(errno));
      return;  // the end of the pipe: every writer has closed it
    }
    buffer[got] = '\0';
    if (got > 1) QAV0_RemoveCRandLF(buffer, 'B');
    FILE_ERROR(stderr_trace, "*****Error: Standard Error Output <%s>\n", buffer);
    if (buffer[0] != '\0')
      QAVP_SendDPlogMessage(anchor_, 139,
                            source_->pSourceString != nullptr ? source_->pSourceString : "", buffer,
                            nullptr, nullptr, source_);
  }
}

}  // namespace xdpudp
