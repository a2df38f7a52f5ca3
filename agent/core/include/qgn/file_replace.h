// Replacing a file of the agent's own (the start-up configuration, the persisted
// situations) so that a failure never leaves it half written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes bytes to a temporary file in path's directory (mode 0600), flushes it to disk
// and renames it over path. 0, or the errno of the step that failed; then path keeps its
// old content and the temporary file is removed.
int Novem_ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes);
