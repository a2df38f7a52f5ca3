#include "qbench/wrk.h"

#include <cstdio>
#include <cstring>

namespace qbench {

double WrkMicros(const char* text) {
  double value = 0;
  char unit[8] = "";
  if (sscanf(text, "%lf%7s", &value, unit) < 1) return 0;
  const std::string u = unit;
  if (u == "ms") return value * 1e3;
  if (u == "s") return value * 1e6;
  if (u == "m") return value * 60e6;
  return value;  // "us"
}

WrkLoad RunWrk(const std::string& command) {
  WrkLoad load;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    load.failure = "wrk could not be started";
    return load;
  }
  char line[512], figure[64];
  while (fgets(line, sizeof line, pipe)) {
    if (sscanf(line, " 50%% %63s", figure) == 1) load.p50_us = WrkMicros(figure);
    if (sscanf(line, " 99%% %63s", figure) == 1) load.p99_us = WrkMicros(figure);
    // %n is set only when the words after the number match too ("  50%   75.00us" does not).
    double count = 0;
    int matched = 0;
    if (sscanf(line, " %lf requests in%n", &count, &matched) == 1 && matched > 0)
      load.requests = count;
    sscanf(line, "Requests/sec: %lf", &load.rate);
    // "Non-2xx or 3xx responses: 12", "Socket errors: connect 0, read 3, write 0, timeout 0"
    if (load.failure.empty() &&
        (strstr(line, "Non-2xx") != nullptr || strstr(line, "Socket errors") != nullptr)) {
      load.failure = line;
      while (!load.failure.empty() && load.failure.back() == '\n') load.failure.pop_back();
    }
  }
  const int status = pclose(pipe);
  if (load.failure.empty() && load.rate == 0)
    load.failure = status == 0 ? "wrk gave no figures" : "wrk failed (is it installed?)";
  if (!load.failure.empty()) load.rate = 0;
  return load;
}

}  // namespace qbench
