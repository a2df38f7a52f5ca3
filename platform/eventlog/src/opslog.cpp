#include "qemjournal/opslog.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "qfn/bss1.h"
#include "qfn/path.h"

namespace {

std::mutex g_lock;
std::FILE* g_file = nullptr;

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf8_of(const char16_t* text) {
  std::string out;
  for (std::size_t i = 0; text && text[i]; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

extern "C" {

int32_t movantaOpsLogInit(const char* mode) {
  if (!mode || !*mode) return 1;
  std::lock_guard guard(g_lock);
  if (g_file) return 0;
  const char* directory = BSS1_GetEnv("QUENDAL_OPSLOG_DIR", nullptr);
  std::string path = (directory ? qfn::NativePath(directory) : qfn::InstallPath("logs")) + "/opslog-" +
                     std::to_string(getpid()) + ".log";
  g_file = std::fopen(path.c_str(), "a");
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
    line += " \"" + utf8_of(parameter) + "\"";
  }
  va_end(parameters);
  std::lock_guard guard(g_lock);
  if (!g_file) return 1;
  std::fprintf(g_file, "%s\n", line.c_str());
  std::fflush(g_file);
  return 0;
}

}  // extern "C"
