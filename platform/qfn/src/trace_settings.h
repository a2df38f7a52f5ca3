// The trace settings (QFN_RAS1 syntax) and how it gives a block its levels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qfn/settings.h"

namespace qfn::detail {

// The trace file's settings besides QFN_RAS1. Read by the trace itself, before it can trace
// a refusal: bad text is noted in the trace file instead.
inline constexpr IntSetting kTraceLimitSetting{
    "QFN_TRACE_LIMIT", 64ll << 20, 64ll << 10, 1ll << 40,
    "bytes a trace file grows to; the next line rolls it to <file>.1 (the older .1 goes) and "
    "starts it anew"};

// Applies level words ("ERROR FLOW", "NONE ALL", "0x90") to levels: NONE clears, every
// other word adds its bits. False when a word is not a level word (levels unchanged).
bool ApplyLevelWords(std::string_view words, uint32_t& levels);

struct TraceSpec {
  struct Group {
    bool unit;         // UNIT: (prefix of the unit) or COMP: (the component)
    std::string name;
    std::string words;  // level words of the group
  };
  std::string defaults;  // level words before any group
  std::vector<Group> groups;
  std::string file;      // after ">", empty when none

  // The levels of the words before any group.
  uint32_t Defaults() const;
  // levels changed by the groups that match a block of this unit and component.
  uint32_t ApplyGroups(std::string_view unit, std::string_view component, uint32_t levels) const;
  // Levels of a block of this unit and component.
  uint32_t LevelsFor(std::string_view unit, std::string_view component) const {
    return ApplyGroups(unit, component, Defaults());
  }
};

// Parses trace settings; nothing when they are not well formed.
std::optional<TraceSpec> ParseTraceSpec(std::string_view text);

// The unit of a source file: base name without extension.
std::string_view UnitOf(std::string_view file);

}  // namespace qfn::detail
