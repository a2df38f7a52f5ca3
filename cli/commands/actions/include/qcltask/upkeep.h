// The maintenance command's pieces: its options, the walk from a managed system to the
// monitoring server it reports to, the status lines and the final evaluation of a run.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "qcltask/hub.h"

namespace qcl::task {

// The longest managed system name; the width of a status line's name.
inline constexpr size_t kSystemNameLimit = 32;
inline constexpr size_t kStatusNameWidth = 33;
// The most thru-nodes the walk follows to a monitoring server.
inline constexpr size_t kMostHops = 16;

struct UpkeepOptions {
  bool hasMode = false;
  bool stop = true;
  bool hasHost = false;
  std::string host;
  std::vector<std::string> systems;  // the names of every -m option, in order
  int code = 0;                      // the scan's message code and result (0: none)
  int result = 0;
};

// The words from index 2 on: -o (--option) takes the next word, STOP or START in any case
// (another word, or none, is message 1 and result 6); -m (--system) the words up to one
// beginning with '-'; -h (--host) the next word (none, or a word holding the hub's LIKE
// wildcard '*', is no host). Then, without a code: names and a host 11, neither 3, no -o
// 2, each with result 1.
UpkeepOptions ScanUpkeepOptions(int argc, char* const* argv);

// A value as the text between the quotes of a hub literal (quotes doubled, markup as
// references); false for a value that cannot be sent.
bool LiteralText(const std::string& value, std::string* text);

// One query of the walk: a select and its columns, answered by the hub.
using Query = std::function<Answer(const std::string& statement, int columns)>;

enum class Walk { kFound, kOffline, kFailed };

// Whether the system is online and, when it is, the monitoring server it reports to: its
// own thru-node when it is a monitoring server ("GV"), else the first "GV" node of its
// chain of thru-nodes, at most kMostHops away and never a node twice. kFailed with the
// message code and result: 14 and 4 without an answer, 97 and 7 for a server exception,
// 99 and 8 for rows that cannot be read, a node without a row, a loop or a chain too long.
Walk FindMonitoringServer(const Query& query, const std::string& system, std::string* server,
                          int* code, int* result);

// "<system padded to 33>: <status>".
std::string StatusLine(const std::string& system, const std::string& status);

struct Tally {
  size_t total = 0;
  size_t valid = 0;
  size_t noSituation = 0;
  bool handled = false;
};

struct Verdict {
  int code;
  int result;
};

// The message code and result of a run whose systems were all gone through.
Verdict Evaluate(const Tally& tally, bool withHost, bool stop);

}  // namespace qcl::task
