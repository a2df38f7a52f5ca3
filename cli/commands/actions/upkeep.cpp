/*
 * Supports starting and stopping work on systems: it reads the options, finds the monitoring
 * server behind a system, formats status lines and picks the final code. FindMonitoringServer
 * sends its queries through a function passed in and follows thru-nodes from the system upwards.
 * FirstRow turns each reply into a row or into the code and result to report. Evaluate condenses
 * the tally of all systems into one verdict.
 */
#include "qcltask/upkeep.h"

#include <strings.h>

#include <algorithm>

#include "qclcore/statement.h"
#include "qclcore/step.h"

namespace qcl::task {
namespace {

constexpr qcl::OptionName kMode = {"-o", "--option"};
constexpr qcl::OptionName kSystems = {"-m", "--system"};
constexpr qcl::OptionName kHost = {"-h", "--host"};
constexpr const char* kMonitoringServer = "GV";

// The row of a node in the walk: its product and thru-node.
struct NodeRow {
  std::string product, thruNode;
};

// The first row of a two-column answer; false with the code and result otherwise.
bool FirstRow(const Answer& answer, NodeRow* row, bool* offline, int* code, int* result) {
  *offline = false;
  switch (answer.reply) {
    case Reply::kFailed:
      *code = 14, *result = 4;
      return false;
    case Reply::kException:
      *code = 97, *result = 7;
      return false;
    // An empty reply shares its code with other bad replies, but the offline flag lets the caller
    // treat it differently.
    case Reply::kEmpty:
      *offline = true;
      *code = 99, *result = 8;
      return false;
    case Reply::kTooLong:
      *code = 99, *result = 8;
      return false;
    case Reply::kRows:
      break;
  }
  if (!answer.parsed || answer.rows.empty() || answer.rows.front().size() < 2) {
    *code = 99, *result = 8;
    return false;
  }
  *row = {answer.rows.front()[0], answer.rows.front()[1]};
  return true;
}

}  // namespace

UpkeepOptions ScanUpkeepOptions(int argc, char* const* argv) {
  UpkeepOptions options;
  for (int at = 2; at < argc; ++at) {
    const char* word = argv[at];
    if (qcl::IsOption(word, kMode)) {
      options.hasMode = true;
      // Taking the value with ++at keeps it from being scanned as an option. A missing value
      // becomes "", which is refused like any other unknown mode.
      const char* value = at + 1 < argc ? argv[++at] : "";
      if (strcasecmp(value, "STOP") == 0 || strcasecmp(value, "START") == 0) {
        options.stop = strcasecmp(value, "STOP") == 0;
      } else {
        // The scan goes on, but a later valid mode does not clear this code.
        options.code = 1, options.result = 6;
      }
    } else if (qcl::IsOption(word, kSystems)) {
      int next = at + 1;
      for (std::string& name : qcl::OptionValues(argc, const_cast<char**>(argv), at + 1,
                                                 qcl::ListEnd::kLeadingHyphen, &next))
        options.systems.push_back(std::move(name));
      // The loop's own increment then lands on next, the word after the list.
      at = next - 1;
    } else if (qcl::IsOption(word, kHost)) {
      // A host holding one of the hub's LIKE wildcards would name other nodes too.
      const std::string host = at + 1 < argc ? argv[++at] : "";
      // An empty or refused host counts as not given, so without systems it ends in code 3. A
      // later host option replaces an earlier one.
      options.hasHost = !host.empty() && qcl::LikeText(host).has_value();
      options.host = options.hasHost ? host : "";
    }
  }
  // A bad mode outranks the checks on which options were combined.
  if (options.result != 0) return options;
  if (!options.systems.empty() && options.hasHost)
    options.code = 11, options.result = 1;
  else if (options.systems.empty() && !options.hasHost)
    options.code = 3, options.result = 1;
  else if (!options.hasMode)
    options.code = 2, options.result = 1;
  return options;
}

// Gives the value as it stands inside a literal, without the outer quotes, because the queries
// below write their own.
bool LiteralText(const std::string& value, std::string* text) {
  const auto literal = Quoted(value);
  if (!literal || literal->size() < 2) return false;
  *text = literal->substr(1, literal->size() - 2);
  return true;
}

// Starts from the system's row and moves from thru-node to thru-node until a row has the
// monitoring server product. If the system itself has that product, the loop is skipped and its
// own thru-node is the answer.
Walk FindMonitoringServer(const Query& query, const std::string& system, std::string* server,
                          int* code, int* result) {
  std::string name;
  if (!LiteralText(system, &name)) {
    *code = 99, *result = 8;
    return Walk::kFailed;
  }
  NodeRow row;
  bool offline = false;
  if (!FirstRow(query("SELECT PRODUCT, THRUNODE FROM Y7SRV.INODESTS WHERE NODE ='" + name +
                          "' AND Y7ONLINE = 'Y'",
                      2),
                &row, &offline, code, result))
    return offline ? Walk::kOffline : Walk::kFailed;
  std::string candidate = row.thruNode;
  std::vector<std::string> visited = {system};
  for (size_t hops = 0; row.product != kMonitoringServer; ++hops) {
    // The chain ends at a monitoring server within kMostHops, never twice at a node.
    if (hops == kMostHops ||
        std::find(visited.begin(), visited.end(), candidate) != visited.end() ||
        !LiteralText(candidate, &name)) {
      *code = 99, *result = 8;
      return Walk::kFailed;
    }
    visited.push_back(candidate);
    if (!FirstRow(
            query("SELECT PRODUCT, THRUNODE FROM Y7SRV.INODESTS WHERE NODE = '" + name + "'", 2),
            &row, &offline, code, result))
      return Walk::kFailed;
    // The candidate must stay when its own row shows a monitoring server. If A leads to B and B
    // has product GV, the answer is B, not B's thru-node.
    if (row.product != kMonitoringServer) candidate = row.thruNode;
  }
  *server = candidate;
  return Walk::kFound;
}

std::string StatusLine(const std::string& system, const std::string& status) {
  std::string line = system;
  // Shorter names are padded so the colons line up; longer ones are kept whole.
  if (line.size() < kStatusNameWidth) line.append(kStatusNameWidth - line.size(), ' ');
  return line + ": " + status;
}

// Returns code and result, and the order of tests matters: no valid system comes first, then
// nothing handled, then full or partial success. With total 3, valid 3, one without a situation
// and the others handled, the verdict is 5 and 11, or 13 and 11 with a host.
Verdict Evaluate(const Tally& tally, bool withHost, bool stop) {
  if (tally.valid == 0) return {4, 9};
  if (!tally.handled) {
    // This applies only if every valid system lacked a situation; a mix with nothing handled gets
    // the stop or start code below.
    if (tally.noSituation == tally.valid) return {withHost ? 12 : 6, 9};
    return {stop ? 7 : 9, 8};
  }
  if (tally.valid == tally.total && tally.noSituation == 0) return {0, 0};
  return {withHost ? 13 : 5, 11};
}

}  // namespace qcl::task
