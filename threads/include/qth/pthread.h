// The threads layer: POSIX-style threads, mutexes, condition variables and
// thread-specific keys for every library of the suite.
//
// Two API generations live side by side:
//   - the older functions (pthread_create, pthread_detach, pthread_join, the
//     mutex, condition and key functions) give 0, or -1 with errno set;
//   - the functions ending in _6201 and the attribute functions return the
//     error number itself (pthread_getspecific_6201 returns the value).
//
// The names are those of the C library, so they live in namespace qth. The C
// library defines pthread_cleanup_push and pthread_cleanup_pop as macros; call
// ours with the name in parentheses: (qth::pthread_cleanup_push)(routine, arg).
//
// Threads that the layer did not start (the main thread, threads of other
// components) get a thread block on their first call and count as detached.
#pragma once

#include <cstdint>

#include "qfn/bss1.h"

namespace qth {

// Handles. A thread, attribute set or condition is a resource handle; a mutex
// is the address of its block; a key is a number starting at 1.
using pthread_t = std::uint32_t;
using pthread_attr_t = std::uint32_t;
using pthread_cond_t = std::uint32_t;
struct QTHT_MCB;
using pthread_mutex_t = QTHT_MCB*;
using pthread_key_t = std::uint32_t;

// An absolute deadline on the basic-services clock (BSS1_GetTime).
using pthread_deadline_t = BSS1_Time;

using pthread_startroutine_t = void* (*)(void* argument);
using pthread_cleanup_t = void (*)(void* argument);
using pthread_destructor_t = void (*)(void* value);

// Detach states of an attribute set.
inline constexpr int kDetached = 0;
inline constexpr int kJoinable = 1;

// ---- Threads ----------------------------------------------------------------------------

// Starts a joinable thread whatever the attributes say. 0, or -1 with errno
// (EINVAL without a start routine, ENOMEM, or the system's error number).
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                   pthread_startroutine_t start, void* argument);

// Starts a thread with the given attributes, detached without any. 0; EINVAL
// for an invalid attribute handle; the system's error number when the thread
// cannot be started; -1 with errno EINVAL (no start routine) or ENOMEM.
int pthread_create_6201(pthread_t* thread, const pthread_attr_t* attributes,
                        pthread_startroutine_t start, void* argument);

// 0, or -1 with errno EINVAL (invalid handle or already detached).
int pthread_detach(pthread_t* thread);

// 0; EINVAL when already detached; -1 with errno EINVAL for an invalid handle.
int pthread_detach_6201(pthread_t thread);

// Waits until the thread's clean-up is done. The status is never written.
// 0, or -1 with errno EINVAL, EDEADLK (the caller), ESRCH (detached), ENOSYS.
int pthread_join(pthread_t thread, void** status);

// Runs the caller's clean-up and ends the thread; the status is not read.
[[noreturn]] void pthread_exit(void* status);

// The caller's handle (registering the caller first), or 0.
pthread_t pthread_self();

void pthread_yield();

// Clean-up handlers, run newest first when the thread ends.
void(pthread_cleanup_push)(pthread_cleanup_t routine, void* argument);
void(pthread_cleanup_pop)(int execute);

// Nothing is delivered: -1 with errno ENOSYS.
int pthread_cancel(pthread_t thread);
int pthread_kill(pthread_t thread, int signal);

// Interruption settings (0 or 1): the previous setting; EINVAL for another
// value; ENOSYS when the caller has no thread block. errno is not touched.
int pthread_setintr(int state);
int pthread_setintrtype(int type);
void pthread_testintr();

// ---- Attributes (return the error number) -------------------------------------------------

int pthread_attr_init(pthread_attr_t* attributes);
int pthread_attr_destroy(pthread_attr_t* attributes);
int pthread_attr_setdetachstate(pthread_attr_t* attributes, int state);
int pthread_attr_getdetachstate(const pthread_attr_t* attributes, int* state);

// The stack of the threads created with these attributes, in bytes. 0 (as set by
// pthread_attr_init) gives them the creating thread's size, 131072 by default; EINVAL
// for a size below kMinimumStackSize.
inline constexpr std::uint32_t kMinimumStackSize = 16384;
int pthread_attr_setstacksize(pthread_attr_t* attributes, std::uint32_t bytes);
int pthread_attr_getstacksize(const pthread_attr_t* attributes, std::uint32_t* bytes);

// Runs routine once per gate (a zero-filled word). 0.
int pthread_once_stub__np(std::int32_t* gate, void (*routine)(), const char* file, int line);

// ---- Mutexes (0, or -1 with errno) ------------------------------------------------------
//
// Recursive: the owner may lock again and must unlock as often. A mutex whose
// owner ended while holding it passes to the next locker.

int pthread_mutex_init(pthread_mutex_t* mutex, const void* attributes);
int pthread_mutex_destroy(pthread_mutex_t* mutex);
int pthread_mutex_lock(pthread_mutex_t* mutex);
int pthread_mutex_trylock(pthread_mutex_t* mutex);
int pthread_mutex_unlock(pthread_mutex_t* mutex);

// ---- Condition variables (0, or -1 with errno) ------------------------------------------
//
// Waiters are woken first in, first out. A signal with no waiter is not
// remembered; callers test their predicate again after every wait. All waiters
// of one condition at a time use the same mutex.

int pthread_cond_init(pthread_cond_t* condition, const void* attributes);
int pthread_cond_destroy(pthread_cond_t* condition);
int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex);
// EAGAIN when the deadline has passed, on entry or during the wait.
int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                           const pthread_deadline_t* deadline);
int pthread_cond_signal(pthread_cond_t* condition);
int pthread_cond_broadcast(pthread_cond_t* condition);

// ---- Thread-specific keys ---------------------------------------------------------------

// 0, or -1 with errno ENOMEM.
int pthread_key_create(pthread_key_t* key, pthread_destructor_t destructor);
// 0, or -1 with errno ENOSYS, EBUSY (the caller's clean-up has begun), EINVAL, ENOMEM.
int pthread_setspecific(pthread_key_t key, const void* value);
// 0 and the value (null when none was stored), or -1 with errno ENOSYS or EINVAL.
int pthread_getspecific(pthread_key_t key, void** value);
// The value, or null; errno is not touched.
void* pthread_getspecific_6201(pthread_key_t key);

}  // namespace qth
