#include "src/report.h"

#include <sys/time.h>
#include <time.h>

#include <cstdio>

#include "qfn/system_error.h"

namespace qwdc {

void Report(const char* source, const std::string& message, int64_t code) {
  std::printf("%s: \t%s\tRC:(%llx)\n", source, message.c_str(),
              static_cast<unsigned long long>(static_cast<uint32_t>(code)));
  if (code < 0) {
    std::printf("Error (%llx):  %s\n", static_cast<unsigned long long>(static_cast<uint32_t>(code)),
                qfn::SystemErrorText(static_cast<int>(code & 0xFFFF)).c_str());
  }
  std::fflush(stdout);
}

std::string LocalTimeStamp() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[64];
  std::snprintf(text, sizeof(text), "%04d%s%02d%s%02d%s%02d%s%02d%s%02d%s%03d",
                local.tm_year + 1900, ".", local.tm_mon + 1, ".", local.tm_mday, ".", local.tm_hour,
                ".", local.tm_min, ".", local.tm_sec, ".", static_cast<int>(now.tv_usec / 1000));
  return text;
}

}  // namespace qwdc
