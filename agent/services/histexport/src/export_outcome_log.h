// Failed warehouse exports in the operations log. The history client runs queued exports
// on a thread of its own and tells their outcome there; the agent records the first
// failure of a table with its status and why, and nothing more for that table until one
// of its exports succeeds again.
#pragma once

#include <cstdint>

namespace qgn_histexport {

// Installs the history client's outcome listener once per process.
void ListenToExportOutcomes();

// The listener itself: a status other than 0 (or no rows, an export in progress, a
// shut-down) is a failure.
void NoteExportOutcome(const char* applname, const char* tablename, uint32_t status);

}  // namespace qgn_histexport
