/* Notifications in the requesting process: the server's notice that a sample of an
 * asynchronous request is done, and a server-side object's notification entry reached
 * through its alias. */
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

extern "C" {

/* The target of a kind-3 notification: the owner waits on the condition until posted. */
struct SQL1_Event {
  std::condition_variable condition;
  std::mutex mutex;
  int32_t status;
  int32_t posted;
};

/* The target of a kind-2 notification; its result is not used. */
using SQL1_ExitRoutine = void (*)(int32_t status, uintptr_t parameter);

/* Performs the notification a block asks for: 0 when it names a live request of this
 * process (by kind, target and parameter), else 2 with nothing done. */
int32_t sql1lnr(const unsigned char* block, int32_t status);
/* Calls entry 7 of the object behind an alias with the argument; 1 for a kind other than 1. */
int32_t prb1nots(uint32_t word1, uint32_t word2, const uint32_t* alias, int32_t kind,
                 int32_t argument);

/* Waits until the event is posted and takes its status (the posted mark is cleared). */
int32_t SQL1_WaitEvent(SQL1_Event* event);

}  // extern "C"
