// Host commands run through /bin/sh -c with a fixed, minimal environment, so
// that nothing of the calling process's environment reaches the command.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "qbs_trace.h"
#include "qbscore/host.h"

// The host-command control block (modules area).
void QBSHC_LocateCVT(void** cvt);

using qbs::kTraceFlow;

namespace {

int run_shell(const std::string& command) {
  char shell[] = "/bin/sh";
  char flag[] = "-c";
  std::string text = command;
  char* argv[] = {shell, flag, text.data(), nullptr};
  char path[] = "PATH=/usr/local/bin:/usr/bin:/bin";
  char lang[] = "LANG=C";
  char home[] = "HOME=/";
  char* envp[] = {path, lang, home, nullptr};
  pid_t child = 0;
  int rc = posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, envp);
  if (rc != 0) {
    QBS_TRACE(kTraceFlow, "Unable to start the command processor, errno %d", rc);
    return -1;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

uint32_t QBSHC1_Command(const char* command, uint32_t length, const QBSHC1_attribute_t* attributes,
                        uint32_t count) {
  void* cvt = nullptr;
  QBSHC_LocateCVT(&cvt);
  if (!command) return 3;
  std::size_t size = length == QBSHC1_OWN_LENGTH ? std::strlen(command) : strnlen(command, length);
  for (uint32_t i = 0; i < count; ++i) {
    if (!attributes || attributes[i].type >= 2) return 1;
    QBS_TRACE(kTraceFlow, "Attribute type %u\n", attributes[i].type);
    if (attributes[i].data) QBS_TRACE_DUMP(kTraceFlow, "Attribute", attributes[i].data, attributes[i].length);
  }
  std::string text(command, size);
  QBS_TRACE_DUMP(kTraceFlow, "Command String\n", text.data(), text.size());
  return run_shell(text) == 0 ? 0 : 4;
}
