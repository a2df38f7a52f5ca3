// The configuration program and its private exchange files.
#include "config_program.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "qfn/safety.h"
#include "qpl/util.h"
#include "trace.h"

namespace QPL::detail {

PrivateFile::PrivateFile() {
  const char* base = std::getenv("TMPDIR");
  std::string directory = std::string(base && *base ? base : "/tmp") + "/qplprobe.XXXXXX";
  if (!mkdtemp(directory.data())) return;  // mode 0700
  std::string file = directory + "/exchange.XXXXXX";
  int fd = mkstemp(file.data());  // mode 0600
  if (fd < 0) {
    rmdir(directory.c_str());
    return;
  }
  close(fd);
  directory_ = directory;
  path_ = file;
}

PrivateFile::~PrivateFile() {
  if (!path_.empty()) unlink(path_.c_str());
  if (!directory_.empty()) rmdir(directory_.c_str());
}

bool PrivateFile::write(const std::string& bytes) const {
  int fd = open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == bytes.size() && fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

std::string ConfigProgram() {
  QPLPROBE_TRACE_DECLARE();
  String home;
  if (!Util::getQuendalHomeDir(home)) {
    RAS1_TRACE(RAS1_ERROR, "Could not get path to path to <%s>\n", "QUENDAL_HOME");
    return std::string();
  }
  std::string program = std::string(static_cast<const char*>(home.c_str())) + kInstallerDirectory + "/svcpanel";
  if (!Util::pathExists(String(program.c_str()))) {
    RAS1_TRACE(RAS1_ERROR, "config executable does not exist: %s\n", program.c_str());
    return std::string();
  }
  return program;
}

bool RunConfigProgram(const std::string& program, const std::string& argument, int& exit_code,
                      std::string* output) {
  QPLPROBE_TRACE_DECLARE();
  exit_code = -1;
  String out, err;
  std::string line = qfn::ShellQuote(program) + " " + qfn::ShellQuote(argument);
  if (!Util::runCommand(String(line.c_str()), exit_code, out, err, String(), false)) {
    RAS1_TRACE(RAS1_ERROR, "Unable to execute command to get config data\n");
    return false;
  }
  if (output) *output = static_cast<const char*>(out.c_str());
  return true;
}

}  // namespace QPL::detail
