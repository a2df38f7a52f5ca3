// Sleeping and waking on a 32-bit word through the Linux futex call, for the locks and
// events written directly over it (the basic-services locks, the threads layer, the
// socket layer's events). Every call is process-private. The word is a 32-bit, 4-aligned
// word that its users change atomically (an std::atomic<uint32_t>, or a word used through
// std::atomic_ref).
#pragma once

#include <climits>
#include <cstdint>
#include <ctime>

namespace qfn {

// The count that wakes every sleeper of a word.
constexpr int kFutexWakeAll = INT_MAX;

// Sleeps while the word holds `expected`, until woken or until the relative time-out
// (null: none) has passed. 0, or -1 with errno (EAGAIN: the word held another value;
// ETIMEDOUT; EINTR). Callers loop: a wake may come without a change.
int FutexWait(void* word, uint32_t expected, const timespec* relative = nullptr);

// Wakes up to `count` sleepers of the word; the number woken, or -1 with errno.
int FutexWake(void* word, int count);

// The priority-inheriting lock of a word that holds its owner's thread id: the kernel's
// lock (or, with `try_only`, trylock) and unlock. 0, or -1 with errno.
int FutexLockPi(void* word, bool try_only);
int FutexUnlockPi(void* word);

}  // namespace qfn
