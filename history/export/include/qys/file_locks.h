// In-process locks on short-term history files, by file name: one holder, any number of
// waiters. The agent's history writer and the history exports of one process share them.
#pragma once

#include <cstdint>

extern "C" {
// operation must be 0. Both return 0, 1 (bad argument), 3 (no lock table) or 4 (the
// file's record is missing, or an unlock without a lock). *reserved becomes 0.
uint32_t QYS_LockHistoryFile(uint32_t operation, const char* fileName, uint32_t* reserved);
uint32_t QYS_UnlockHistoryFile(uint32_t operation, const char* fileName, uint32_t* reserved);
}

int initFileAccessMgr();
