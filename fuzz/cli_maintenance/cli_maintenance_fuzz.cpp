// The maintenance and clean-up commands' pieces on any input, one line each: lines holding
// '|' are node status rows "NODE|PRODUCT|THRUNODE" ("!" as the product: the hub answers
// that node with an exception, "?" with rows that cannot be read), the others are
// command-line words. The words go through both option scans; the rows answer the walk
// from the first row's node to its monitoring server, which must end within 16 hops
// without asking for a node twice; the evaluation must give one of its codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qcltask/purge.h"
#include "qcltask/upkeep.h"

namespace task = qcl::task;

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(separator, at);
    if (end == std::string_view::npos) end = text.size();
    pieces.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

// The node a walk statement asks for: its quoted literal after "NODE =", quotes undoubled.
std::string AskedNode(const std::string& statement) {
  const size_t open = statement.find("NODE =");
  if (open == std::string::npos) return "";
  size_t at = statement.find('\'', open);
  std::string node;
  while (at != std::string::npos && ++at < statement.size()) {
    if (statement[at] == '\'') {
      if (at + 1 >= statement.size() || statement[at + 1] != '\'') break;
      ++at;
    }
    node += statement[at];
  }
  return node;
}

void CheckScans(std::vector<std::string>& words) {
  std::vector<char*> argv = {const_cast<char*>("opsctl"), const_cast<char*>("upkeepprobe")};
  for (std::string& word : words) argv.push_back(word.data());
  const int argc = static_cast<int>(argv.size());
  const task::UpkeepOptions upkeep = task::ScanUpkeepOptions(argc, argv.data());
  static const std::set<std::pair<int, int>> kOutcomes = {{0, 0}, {1, 6}, {2, 1}, {3, 1}, {11, 1}};
  Require(kOutcomes.count({upkeep.code, upkeep.result}) == 1);
  Require(upkeep.host.find('*') == std::string::npos && upkeep.hasHost == !upkeep.host.empty());
  if (upkeep.result == 0) Require(upkeep.hasMode && (upkeep.hasHost != !upkeep.systems.empty()));
  for (const std::string& name : upkeep.systems) Require(name.empty() || name[0] != '-');
  const task::PurgeOptions purge = task::ScanPurgeOptions(argc, argv.data());
  for (const std::string& name : purge.names) Require(name.empty() || name[0] != '-');
}

void CheckWalk(const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return;
  std::map<std::string, std::vector<std::string>> nodes;
  for (const auto& row : rows) nodes.emplace(row[0], row);
  std::set<std::string> asked;
  size_t queries = 0;
  const task::Query query = [&](const std::string& statement, int columns) {
    Require(columns == 2);
    ++queries;
    const std::string node = AskedNode(statement);
    // The walk never asks for a node twice.
    Require(asked.insert(node).second);
    task::Answer answer;
    const auto found = nodes.find(node);
    if (found == nodes.end()) {
      answer.reply = task::Reply::kEmpty;
    } else if (found->second[1] == "!") {
      answer.reply = task::Reply::kException;
    } else {
      answer.reply = task::Reply::kRows;
      answer.parsed = found->second[1] != "?";
      if (answer.parsed) answer.rows.push_back({found->second[1], found->second[2]});
    }
    return answer;
  };
  std::string server;
  int code = 0, result = 0;
  const task::Walk walk =
      task::FindMonitoringServer(query, rows.front()[0], &server, &code, &result);
  Require(queries <= 1 + task::kMostHops);
  if (walk == task::Walk::kFailed) {
    static const std::set<std::pair<int, int>> kFailures = {{14, 4}, {97, 7}, {99, 8}};
    Require(kFailures.count({code, result}) == 1);
  }
}

void CheckEvaluation(const uint8_t* data, size_t size) {
  if (size < 4) return;
  task::Tally tally;
  tally.total = data[0] % 8;
  tally.valid = tally.total == 0 ? 0 : data[1] % (tally.total + 1);
  tally.noSituation = tally.valid == 0 ? 0 : data[2] % (tally.valid + 1);
  tally.handled = (data[3] & 1) != 0;
  const task::Verdict verdict = task::Evaluate(tally, (data[3] & 2) != 0, (data[3] & 4) != 0);
  static const std::set<std::pair<int, int>> kVerdicts = {{0, 0}, {4, 9}, {5, 11}, {6, 9},
                                                          {7, 8}, {9, 8}, {12, 9}, {13, 11}};
  Require(kVerdicts.count({verdict.code, verdict.result}) == 1);
  if (verdict.result == 0) Require(tally.handled && tally.valid == tally.total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words;
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line :
       Split(std::string_view(reinterpret_cast<const char*>(data), size), '\n')) {
    if (line.find('|') == std::string::npos) {
      words.push_back(line);
      continue;
    }
    std::vector<std::string> fields = Split(line, '|');
    fields.resize(3);
    rows.push_back(fields);
  }
  CheckScans(words);
  CheckWalk(rows);
  CheckEvaluation(data, size);
  return 0;
}
