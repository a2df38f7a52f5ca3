/*
 * Appends one text line per message to a log file of the process's own, named by its pid.
 * movantaOpsLogInit opens the file under g_lock, and a repeated call finds it open and returns 0.
 * movantaOpsLogMsg builds its line before taking the lock, then writes and flushes under it, so
 * that lines of several threads do not mix; without an open file it returns 1.
 */
#include "qemjournal/opslog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "qfn/bss1.h"
#include "qfn/path.h"
#include "qfn/utf8.h"

namespace {

std::mutex g_lock;
std::FILE* g_file = nullptr;

}  // namespace

extern "C" {

int32_t movantaOpsLogInit(const char* mode) {
  if (!mode || !*mode) return 1;
  std::lock_guard guard(g_lock);
  if (g_file) return 0;
  const char* directory = BSS1_GetEnv("QUENDAL_OPSLOG_DIR", nullptr);
  std::string path = (directory ? qfn::NativePath(directory) : qfn::InstallPath("logs")) + "/opslog-" +
                     std::to_string(getpid()) + ".log";
  // Owner-only, as every log of operational detail.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  g_file = fd >= 0 ? fdopen(fd, "a") : nullptr;
  // A successful fdopen takes over the descriptor; after a failed one it is still ours to close.
  if (!g_file && fd >= 0) ::close(fd);
  return g_file ? 0 : 2;
}

int32_t movantaOpsLogMsg(const char* mode, int32_t severity, const char* resource_bundle, const char* message_id, ...) {
  std::string line = std::string(mode ? mode : "") + " " + std::to_string(severity) + " " +
                     (resource_bundle ? resource_bundle : "") + " " + (message_id ? message_id : "");
  va_list parameters;
  va_start(parameters, message_id);
  // At most ten parameters are ever passed; the bound guards a missing end.
  for (int i = 0; i < 10; ++i) {
    const char16_t* parameter = va_arg(parameters, const char16_t*);
    if (!parameter) break;
    line += " \"" + qfn::Utf16ToUtf8(parameter) + "\"";
  }
  va_end(parameters);
  std::lock_guard guard(g_lock);
  if (!g_file) return 1;
  std::fprintf(g_file, "%s\n", line.c_str());
  std::fflush(g_file);
  return 0;
}

}  // extern "C"
