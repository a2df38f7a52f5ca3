// What the end of a process leaves of the index-file service: every handle, control
// record and the pool dropped without a write, so that a test can open the files again
// as the next process would (after a kill, or after MemoryFileSystem::PowerLoss).
#pragma once

namespace qbsfiles::testing {

void EndIndexFileProcess();

}  // namespace qbsfiles::testing
