// One run of the load generator wrk and the figures it printed, for the programs that time
// a web server against nginx. A run some of whose answers failed (a status other than 2xx
// or 3xx, a socket error) gives no rate, so that a server answering errors fast is not
// timed as a fast server.
#pragma once

#include <string>

namespace qbench {

struct WrkLoad {
  double rate = 0;    // requests per second; 0 when the run does not count
  double p50_us = 0;  // latency percentiles (with --latency)
  double p99_us = 0;
  double requests = 0;  // answers in the run
  std::string failure;  // why the run does not count, or ""
};

// Runs the wrk command line (its options and URL; stderr is read with stdout) and reads
// what it printed.
WrkLoad RunWrk(const std::string& command);

// A wrk latency figure ("850.00us", "1.23ms", "1.02s", "1.50m") in microseconds.
double WrkMicros(const char* text);

}  // namespace qbench
