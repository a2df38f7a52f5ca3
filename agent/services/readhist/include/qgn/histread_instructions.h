// The instruction text of a history read-back request:
// HISTREAD(TABLE(name) COLS(col:offset,...)) with NLDIST() anywhere for the node-list
// prefilter.
#pragma once

#include <string>
#include <vector>

struct HistreadColumn {
  std::string name;  // 1 to 12 characters
  int rowOffset;     // 0 to 9999: where the column goes in the result row
};

struct HistreadInstructions {
  std::string table;  // [A-Za-z0-9_]{1,12}: it names a file in the history directory
  std::vector<HistreadColumn> columns;
  bool nodeListPrefilter = false;
};

inline constexpr size_t kHistreadMaxColumns = 1024;

// Reads a request's instructions (null: none); 0, or 1 with the reason traced when they
// name no table or no columns in the form above.
int ParseHistreadInstructions(const char* instructions, HistreadInstructions* out);
