// What a wrk run's printout gives: its figures, and no rate where some answers failed, so
// that a server answering errors fast is never timed as a fast one. Each case feeds the
// reader wrk's printout of such a run.
#include "qbench/wrk.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char kAnswered[] =
    "Running 2s test @ http://127.0.0.1:8080/soap/\n"
    "  1 threads and 1 connections\n"
    "  Thread Stats   Avg      Stdev     Max   +/- Stdev\n"
    "    Latency    81.00us   20.00us   1.02ms   90.00%\n"
    "  Latency Distribution\n"
    "     50%   75.00us\n"
    "     75%   80.00us\n"
    "     90%   95.00us\n"
    "     99%    1.50ms\n"
    "  24000 requests in 2.00s, 3.00MB read\n";

// A number-led line after the count must not be taken for it.
std::string Printout(const std::string& middle, const std::string& rate = "12000.00") {
  return std::string(kAnswered) + middle + "Requests/sec:  " + rate +
         "\nTransfer/sec:      1.50MB\n  5 seconds of warm-up not counted\n";
}

// A command that prints text as wrk's printout, then exits with status.
std::string Printing(const std::string& text, int status = 0) {
  std::string quoted;
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "printf '%s' '" + quoted + "'; exit " + std::to_string(status);
}

TEST(WrkRun, AnsweredRunGivesItsFigures) {
  const qbench::WrkLoad load = qbench::RunWrk(Printing(Printout("")));
  EXPECT_EQ("", load.failure);
  EXPECT_DOUBLE_EQ(12000, load.rate);
  EXPECT_DOUBLE_EQ(75, load.p50_us);
  EXPECT_DOUBLE_EQ(1500, load.p99_us);
  EXPECT_DOUBLE_EQ(24000, load.requests);
}

TEST(WrkRun, RunsThatDoNotCountGiveNoRateAndSayWhy) {
  const struct {
    const char* name;
    std::string command;
    std::string failure;
  } cases[] = {
      {"failed answers", Printing(Printout("  Non-2xx or 3xx responses: 24000\n")),
       "  Non-2xx or 3xx responses: 24000"},
      {"socket errors",
       Printing(Printout("  Socket errors: connect 0, read 12, write 0, timeout 3\n")),
       "  Socket errors: connect 0, read 12, write 0, timeout 3"},
      {"no figures", Printing("unable to connect to 127.0.0.1:1 Connection refused\n"),
       "wrk gave no figures"},
      {"not installed", Printing("sh: 1: wrk: not found\n", 127), "wrk failed (is it installed?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qbench::WrkLoad load = qbench::RunWrk(c.command);
    EXPECT_EQ(c.failure, load.failure);
    EXPECT_EQ(0, load.rate);
  }
}

TEST(WrkRun, LatencyUnits) {
  for (const auto& [text, micros] : {std::pair<const char*, double>{"850.00us", 850},
                                     {"1.23ms", 1230},
                                     {"1.02s", 1020000},
                                     {"1.50m", 90000000},
                                     {"", 0}})
    EXPECT_DOUBLE_EQ(micros, qbench::WrkMicros(text)) << text;
}

}  // namespace
