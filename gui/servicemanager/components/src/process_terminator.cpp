#include "svccomponents/process_terminator.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "svcbase/log.h"

namespace svccomponents {

namespace {

class ProcessDescriptor {
 public:
  explicit ProcessDescriptor(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  ~ProcessDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProcessDescriptor(const ProcessDescriptor&) = delete;
  ProcessDescriptor& operator=(const ProcessDescriptor&) = delete;

  bool Open() const { return fd_ >= 0; }
  bool Signal(int number) const {
    return syscall(SYS_pidfd_send_signal, fd_, number, nullptr, 0) == 0;
  }
  // True once the process has ended, within the time.
  bool WaitForEnd(std::chrono::milliseconds time) const {
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
      // Rounded up, so that the wait is never shorter than asked.
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd watched{fd_, POLLIN, 0};
      int ready = ::poll(&watched, 1, static_cast<int>(std::max<long long>(0, left.count())));
      if (ready > 0) return true;
      if (ready == 0 || errno != EINTR) return false;
    }
  }

 private:
  int fd_;
};

}  // namespace

CProcessTerminator::CProcessTerminator(pid_t processId, unsigned long waitMilliseconds) {
  if (processId <= 0) throw 0;
  ProcessDescriptor process(processId);
  if (!process.Open()) throw 0;
  // A process that is gone or not ours to signal cannot be closed politely; the wait
  // and the kill tell whether it ends.
  process.Signal(SIGTERM);
  // At most a day, so that the poll's time fits.
  const unsigned long cap = 24UL * 3600 * 1000;
  if (process.WaitForEnd(std::chrono::milliseconds(std::min(waitMilliseconds, cap)))) return;
  if (!process.Signal(SIGKILL)) {
    svcbase::LogWrite("Process " + std::to_string(processId) + " could not be ended\n");
    throw 0UL;
  }
}

}  // namespace svccomponents
