#include "qnetusers/local_accounts.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "qfn/spawn.h"

namespace qnetusers {

namespace {

constexpr auto kDeadline = std::chrono::seconds(30);

// Names the tools would read as options or that hold separators of the account files.
bool Acceptable(const std::string& name) {
  if (name.empty() || name.front() == '-') return false;
  for (char c : name)
    if (c == ':' || c == ',' || c == '\n' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// Runs the tool with input on its standard input; its exit code, or -errno.
int RunTool(const std::string& program, std::vector<std::string> argv, const std::string& input) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return -errno;
  qfn::SpawnRequest request;
  request.program = program;
  request.argv = std::move(argv);
  request.stdinFd = pipe[0];
  const qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  ::close(pipe[0]);
  if (child.error != 0) {
    ::close(pipe[1]);
    return -child.error;
  }
  // The input is a line or two: it fits the pipe, so writing cannot wait on the child.
  const ssize_t written = ::write(pipe[1], input.data(), input.size());
  ::close(pipe[1]);
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  for (;;) {
    int error = 0;
    if (const auto code = qfn::PollExitCode(child.pid, &error)) {
      if (written != static_cast<ssize_t>(input.size())) return -EIO;
      return *code;
    }
    if (error != 0) return -error;
    if (std::chrono::steady_clock::now() > end) {
      ::kill(-child.pid, SIGKILL);
      qfn::WaitForExitCode(child.pid, &error);
      return -ETIMEDOUT;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int Result(int code) { return code < 0 ? -code : code == 0 ? 0 : EIO; }

}  // namespace

int LookUpUser(const std::string& name) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  const int error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0) return error;
  return found != nullptr ? 0 : kUserNotFound;
}

int AddUser(const std::string& name, const std::string& password, const std::string& comment) {
  if (!Acceptable(name) || comment.find(':') != std::string::npos) return EINVAL;
  const int made =
      RunTool("/usr/sbin/useradd",
              {"useradd", "-M", "-s", "/usr/sbin/nologin", "-c", comment, "--", name}, "");
  if (made != 0) return Result(made);
  return SetPassword(name, password);
}

int SetPassword(const std::string& name, const std::string& password) {
  if (!Acceptable(name) || password.find('\n') != std::string::npos) return EINVAL;
  return Result(RunTool("/usr/sbin/chpasswd", {"chpasswd"}, name + ":" + password + "\n"));
}

int AddToGroup(const std::string& name, const std::string& group) {
  if (!Acceptable(name) || !Acceptable(group)) return EINVAL;
  struct group entry {};
  struct group* found = nullptr;
  std::vector<char> buffer(65536);
  if (::getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr)
    return kGroupNotFound;
  for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member)
    if (name == *member) return kAlreadyMember;
  return Result(RunTool("/usr/sbin/usermod", {"usermod", "-aG", group, "--", name}, ""));
}

}  // namespace qnetusers
