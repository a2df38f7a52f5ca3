// Reports and starts through the monitoring-server double, read by request. The double
// prints a request's STARTED line once the agent's reply to the start comes back, and the
// agent may send the request's first sample before that reply: a report's SAMPLE line
// (with its rows) may come before its STARTED line, and other requests' samples come in
// between. The first SAMPLE after sending a report is therefore not always the report's,
// and a STARTED line read after it may still be the report's.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/report_line.h"

namespace qtest {

struct ReportRows {
  std::string started;            // the report's STARTED line; "" when none came in time
  std::string sample;             // the SAMPLE line of its first sample; "" when none came
  std::vector<std::string> rows;  // that sample's rows, "DECODED ..." or "ROW ..." lines
  // The rows of other requests' samples read meanwhile, by proxy (heartbeats' not).
  std::map<std::string, std::vector<std::string>> others;
  // Whether the report was started and all rows of its first sample came.
  bool complete = false;

  std::string proxy() const { return Field(started, "proxy"); }
  std::string status() const { return Field(started, "status"); }
};

// Sends command (a "report ..." line) and reads the double's lines until the report's
// STARTED line and every row of the first sample with its proxy are in, or its start
// failed, or seconds are up in all.
inline ReportRows SendReport(ChildProcess& hub, const std::string& command, int seconds = 30) {
  hub.Send(command);
  ReportRows report;
  std::map<std::string, std::string> samples;  // SAMPLE line of each request's first sample
  std::map<std::string, std::vector<std::string>> rows;
  std::string reading;  // the proxy of the sample whose rows follow, "" for none
  bool first = false;   // whether that sample is its request's first
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  auto complete = [&] {
    auto sample = samples.find(report.proxy());
    return report.status() == "0x00000000" && sample != samples.end() &&
           rows[report.proxy()].size() >= std::stoul(Field(sample->second, "rows"));
  };
  // A report whose start failed gets no sample: its STARTED line ends the wait.
  auto failed = [&] { return !report.started.empty() && report.status() != "0x00000000"; };
  while (!complete() && !failed()) {
    const auto left =
        std::chrono::ceil<std::chrono::seconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const std::string line = hub.ReadLine(static_cast<int>(left.count()));
    if (line.empty()) break;
    if (line.rfind("DECODED ", 0) == 0 || line.rfind("ROW ", 0) == 0) {
      if (!reading.empty() && first) rows[reading].push_back(line);
      if (!reading.empty() && reading != report.proxy()) report.others[reading].push_back(line);
      continue;
    }
    reading.clear();  // rows follow their SAMPLE line directly
    if (line.rfind("STARTED ", 0) == 0 && report.started.empty()) {
      report.started = line;
    } else if (line.rfind("SAMPLE ", 0) == 0) {
      reading = Field(line, "proxy");
      first = samples.emplace(reading, line).second;
    }
  }
  report.complete = complete();
  const std::string proxy = report.proxy();
  if (!proxy.empty()) {
    report.others.erase(proxy);
    if (samples.count(proxy) != 0) {
      report.sample = samples[proxy];
      report.rows = rows[proxy];
    }
  }
  return report;
}

// Sends command (a situation's "start ...", "event ..." or "sampled ..." line) and gives
// its STARTED line, "" when none came in time. A report's STARTED line is read by
// SendReport, so the next STARTED line after it is the situation's.
inline std::string StartSituation(ChildProcess& hub, const std::string& command, int seconds = 30) {
  hub.Send(command);
  return hub.WaitFor("STARTED ", seconds);
}

}  // namespace qtest
