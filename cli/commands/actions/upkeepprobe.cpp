// upkeepprobe: takes managed systems into maintenance (-o STOP) and out of it (-o START):
// every situation distributed to each system by its name is stopped or started at the
// monitoring server the system reports to. Single call: it checks the options, finds the
// systems of a host, and for each system checks that it is online, walks its thru-nodes
// to its monitoring server and sends one command per situation; then it evaluates the run.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "qclcore/messages.h"
#include "qclcore/statement.h"
#include "qclcore/table_output.h"
#include "qcltask/hub.h"
#include "qcltask/run_end.h"
#include "qcltask/upkeep.h"

namespace {

namespace task = qcl::task;
using task::Reply;

constexpr const char* kCatalogue = "qclupkeepprobeErr.xml";
// The run's success in start mode: 006I.
constexpr int kStarted = 1006;

enum Texts { kHostText, kHubText };

const std::vector<task::MessageEntry> kMessages = {
    {0, "005I", 'S', {}},   {kStarted, "006I", 'S', {}},
    {1, "001E", 'S', {}},   {2, "002E", 'S', {}},
    {3, "003E", 'S', {}},   {4, "004E", 'S', {}},
    {5, nullptr, 'S', {}},  {6, nullptr, 'S', {}},
    {7, nullptr, 'S', {}},  {8, "008E", 'S', {}},
    {9, nullptr, 'S', {}},  {10, "010E", 'S', {kHubText}},
    {11, "011E", 'S', {}},  {12, "012E", 'S', {kHostText, kHubText}},
    {13, nullptr, 'S', {}}, {14, "014E", 'C', {}},
    {97, "097E", 'S', {}},  {99, "099E", 'S', {}},
};

// The codes whose message the command prints itself, followed by the status list.
bool Printed(int code) { return code == 5 || code == 6 || code == 7 || code == 9 || code == 13; }

class Run : public task::CommandRun {
 public:
  using CommandRun::CommandRun;

  int Go() {
    int result = task::LoggedOn() ? 0 : Fail(8, 2);
    if (result == 0) result = CheckOptions();
    if (result == 0 && options_.hasHost) result = SystemsOnHost();
    if (result == 0) result = HandleSystems();
    if (result == 0) {
      const task::Verdict verdict = task::Evaluate(tally_, options_.hasHost, options_.stop);
      result = Fail(verdict.code == 0 && !options_.stop ? kStarted : verdict.code, verdict.result);
    }
    if (Printed(code_)) ShowStatus();
    return result;
  }

  std::string FinalMessage() const {
    return task::MessageFor(code_, kMessages, {options_.host, "HP"});
  }

 private:
  int CheckOptions() {
    options_ = task::ScanUpkeepOptions(argc_, argv_);
    return options_.result != 0 ? Fail(options_.code, options_.result) : 0;
  }

  int SystemsOnHost() {
    std::string host;
    if (!task::LiteralText(options_.host, &host)) return Fail(99, 8);
    const task::Answer answer =
        hub_.Query("SELECT NODE  FROM Y7SRV.INODESTS WHERE HOSTADDR LIKE '*&lt;NM&gt;" + host +
                       "&lt;/NM&gt;' OR HOSTADDR LIKE '*ip*#" + host +
                       "[' OR HOSTADDR LIKE '*ip6*" + host + "[' AND Y7ONLINE = 'Y'",
                   1);
    const int result = Names(answer, &options_.systems);
    return result == kNone ? Fail(10, 9) : result;
  }

  // The one-column rows of a select appended to names: 0; kNone for an answer without
  // rows; else the failure's result, with its code.
  static constexpr int kNone = -1;
  int Names(const task::Answer& answer, std::vector<std::string>* names) {
    switch (answer.reply) {
      case Reply::kFailed:
        return Fail(14, 4);
      case Reply::kEmpty:
        return kNone;
      case Reply::kException:
        return Fail(97, 7);
      case Reply::kTooLong:
        return Fail(99, 8);
      case Reply::kRows:
        break;
    }
    if (!answer.parsed || answer.rows.empty()) return Fail(99, 8);
    for (const auto& row : answer.rows) names->push_back(row[0]);
    return 0;
  }

  int HandleSystems() {
    std::vector<std::string>& systems = options_.systems;
    std::sort(systems.begin(), systems.end());
    systems.erase(std::unique(systems.begin(), systems.end()), systems.end());
    tally_.total = tally_.valid = systems.size();
    const task::Query query = [this](const std::string& statement, int columns) {
      return hub_.Query(statement, columns);
    };
    for (const std::string& system : systems) {
      if (system.size() > task::kSystemNameLimit) {
        Status(system, "invalid system name. Exceeds 32 characters in length");
        --tally_.valid;
        continue;
      }
      std::string server;
      int code = 0, result = 0;
      switch (task::FindMonitoringServer(query, system, &server, &code, &result)) {
        case task::Walk::kOffline:
          Status(system, "system does not exist on the Halvex or is currently offline");
          --tally_.valid;
          continue;
        case task::Walk::kFailed:
          return Fail(code, result);
        case task::Walk::kFound:
          break;
      }
      if (const int failed = HandleSituations(system, server); failed != 0) return failed;
    }
    return 0;
  }

  int HandleSituations(const std::string& system, const std::string& server) {
    std::string node;
    if (!task::LiteralText(system, &node)) return Fail(99, 8);
    const task::Answer answer =
        hub_.Query("SELECT OBJNAME FROM Y7SRV.TOBJACCL WHERE OBJCLASS='5140' AND NODEL ='" + node +
                       "' ORDER BY OBJNAME ASC",
                   1);
    std::vector<std::string> situations;
    const int found = Names(answer, &situations);
    if (found == kNone) {
      ++tally_.noSituation;
      Status(system, "has no situations distributed to it");
      return 0;
    }
    if (found != 0) return found;
    std::sort(situations.begin(), situations.end());
    situations.erase(std::unique(situations.begin(), situations.end()), situations.end());

    const auto at = qcl::HubText(server, false);
    if (!at) return Fail(99, 8);
    size_t remaining = situations.size();
    bool done = false, stopped = false, notRunning = false;
    int result = 0;
    for (const std::string& situation : situations) {
      std::string name;
      if (!task::LiteralText(situation, &name)) {
        result = Fail(99, 8);
        break;
      }
      std::string text;
      const Reply reply =
          hub_.Change("INSERT INTO Y7SRV.QRMCOMMAND AT(" + *at +
                          " ) (COMMAND,OBJCLASS,OBJNAME,ORIGINNODE) VALUES('" +
                          (options_.stop ? "E" : "A") + "','5140','" + name + "','" + node + "')",
                      &text);
      if (reply == Reply::kFailed || reply == Reply::kTooLong) {
        // Nothing more of this system is tried; its status still counts what was done.
        result = reply == Reply::kFailed ? Fail(14, 4) : Fail(99, 8);
        break;
      }
      if (reply == Reply::kEmpty) {
        done = true;
      } else if (options_.stop && text.find("Unable to open request (2)") != std::string::npos) {
        stopped = true;
      } else if (options_.stop && text.find("Unable to open request (55)") != std::string::npos) {
        notRunning = true;
        --remaining;
      }
    }
    if (done || stopped) tally_.handled = true;
    if (done) {
      Status(system, options_.stop ? "situations were successfully stopped."
                                   : "situations were successfully started.");
    } else if (!options_.stop) {
      Status(system, "situations could not be started.");
    } else if (stopped) {
      Status(system, "situations were already in stopped state.");
    } else if (notRunning) {
      if (remaining == 0) ++tally_.noSituation;
      Status(system, "no active situations in the agent.");
    } else {
      Status(system, "situations could not be stopped.");
    }
    return result;
  }

  void Status(const std::string& system, const char* status) {
    statusLines_.push_back(task::StatusLine(system, status));
  }

  // The message of a printed code, then 014I and the status lines, one a line.
  void ShowStatus() {
    char id[5];
    std::snprintf(id, sizeof id, "%03dE", code_);
    displayMsg(id, nullptr, kCatalogue, 1, 0, 1);
    if (statusLines_.empty()) return;
    displayMsg("014I", nullptr, kCatalogue, 1, 0, 1);
    std::vector<char*> values;
    for (std::string& line : statusLines_) values.push_back(line.data());
    outputResourceData(nullptr, 1, 0, 0, kCatalogue, values.data(), 1,
                       static_cast<int>(values.size()));
  }

  task::UpkeepOptions options_;
  task::Tally tally_;
  std::vector<std::string> statusLines_;
};

}  // namespace

QCL_TASK_COMMAND(upkeepprobe, Run)
