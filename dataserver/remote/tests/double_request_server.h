// The server of the request base's request tests when they run over the remote requester:
// the data-server double in its own process, answering from the test's SQLite file as a
// server of the settings' version and representation, and what its record shows of the
// requests, in the form the data-manager stand-in reports it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data_manager.h"
#include "double_record.h"
#include "qlbcore/path.h"
#include "qtest/child_process.h"

namespace qlbreq_test {

class DoubleRequestServer {
 public:
  // A creation sends the server its option and interval, not the caller's extra word.
  static constexpr bool kSeesExtraWord = false;
  // Starts the double and makes the path to it through the request base.
  int32_t Start(const datamanager::Settings& settings, SQL1_HANDLE* path) {
    End();
    double_ = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{
        QLB_DATASERVER_DOUBLE, "-db", settings.database, "-sender",
        settings.bigEndianEbcdic ? "ebcdic" : "le", "-version", std::to_string(settings.version)});
    const std::string ready = double_->WaitFor("READY port=", 20);
    if (ready.empty()) {
      ADD_FAILURE() << "the data-server double did not start";
      return -1;
    }
    SQL1_Credentials logon{};
    std::memcpy(logon.userId, settings.userId.data(), settings.userId.size());
    std::memcpy(logon.password, settings.password.data(), settings.password.size());
    const std::string text = "RPX:{SOCKET=ip:127.0.0.1[" +
                             ready.substr(std::strlen("READY port=")) + "]} JQ/DS:{SERVER=SRVR01}";
    const int32_t status = qlbsqcrp(text.c_str(), &logon, path, 128, &StartPackages, &EndPackages);
    Counts();  // the path's calls are not the requests'
    record_.clear();
    return status;
  }
  void End() {
    if (double_) double_->Send("quit");
    double_.reset();
  }
  ~DoubleRequestServer() { End(); }

  // The requests' calls since the start, as the double's record shows them.
  datamanager::RequestCounts Counts() {
    if (!double_) return {};
    for (const std::string& line : DoubleRecord(*double_)) record_.push_back(line);
    datamanager::RequestCounts counts;
    for (const std::string& line : record_) {
      unsigned statements = 0, option = 0, interval = 0, sampled = 0;
      const size_t at = line.find(" statements=");
      if (line.rfind("CREATE ", 0) == 0 && at != std::string::npos &&
          std::sscanf(line.c_str() + at, " statements=%u values=%u,%u", &statements, &option,
                      &interval) == 3)
        counts.creates.push_back({statements, option, interval, 0});
      if (std::sscanf(line.c_str(), "SAMPLE a=%u", &sampled) == 1)
        counts.sampleOptions.push_back(sampled);
    }
    counts.destroyed = Calls(record_, kDestroyRequest);
    counts.accesses = Calls(record_, kAccessRowsets);
    counts.releases = Calls(record_, kReleaseRowsets);
    return counts;
  }

 private:
  static constexpr int kDestroyRequest = 7;
  static constexpr int kAccessRowsets = 9;
  static constexpr int kReleaseRowsets = 10;
  std::unique_ptr<qtest::ChildProcess> double_;
  std::vector<std::string> record_;
};

}  // namespace qlbreq_test
