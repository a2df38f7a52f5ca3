// A script's standard output cut into rows: line ends, a partial last line kept for the
// next piece (with its 10-second timer), record sets gathered from several lines, and XML
// lines handed to the source's parser.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

struct SourceEntry;
struct IOEntry;
struct ScriptMonitorEntry;

namespace xdpudp {

// The largest piece the launch hands over: a pending partial row joined with new output.
inline constexpr int kScriptCombinedBufferSize = 8192;

// What became of a row handed to the delivery.
enum class ScriptRowResult { kSent, kNotSent, kStop };

struct ScriptOutputTarget {
  SourceEntry* source = nullptr;  // its table's RecordSetInfo, its rule, flags, XML area
  IOEntry* io = nullptr;          // UsingNewlineTerminator
  // PartialRowCount and partialRowStartTime: the partial row's timer, which lives from
  // piece to piece and from run to run.
  ScriptMonitorEntry* script = nullptr;
  std::function<time_t()> now;  // the clock of the partial-row timer
  // Hands one finished row on; the text is valid during the call only.
  std::function<ScriptRowResult(std::string_view row)> deliver;
  // The pause after every 10th row sent from one piece (50 ms by default).
  std::function<void()> pace;
};

// Cuts one piece of output (text, changed in place; length buffSize) into rows.
// totalBuffSize: what the pipe held when the piece was read (0: unknown). partialRow: the
// caller's pending partial row, which this call may set (the caller joins it with the next
// piece). recCount: lines since the last complete record set, kept by the caller. 0 when
// the target has no I/O entry or source, else 1.
int QAVP_ProcessScriptOutput(ScriptOutputTarget& target, char* text, std::string* partialRow,
                             int buffSize, int totalBuffSize, int32_t* recCount);

}  // namespace xdpudp
