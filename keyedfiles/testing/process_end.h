// What the end of a process leaves of the index-file service: every handle, control
// record and the pool dropped without a write, so that a test can open the files again
// as the next process would. Call it after MemoryFileSystem::PowerLoss, whose dead files
// take no writes; on real files the pool would still write its dirty blocks back.
#pragma once

namespace qbsfiles::testing {

void EndIndexFileProcess();

}  // namespace qbsfiles::testing
