// Threads, sleeping, pointer checks and small string operations of the engine.
#pragma once

#include <cstdint>

#include "qth/pthread.h"
#include "xdpudp/exports.h"

// Starts routine(argument) on a new thread of the threads layer; detach_state 0 keeps it
// joinable, 1 detaches it. 0, or -1 (also for any other detach state).
XDPUDP_EXPORT int QAV0_CreateThread(qth::pthread_startroutine_t routine, void* argument,
                                    int detach_state, qth::pthread_t* thread);
void QAV0_MilliSleep(uint32_t milliseconds);
// How the data provider was started (1: as a program of its own); 0 until set.
void QAV0_SetDPstartMode(int mode);
int QAV0_GetDPstartMode();

// 1 when the pointer is not null, else 0 (with an error trace). Memory is never probed.
int QAV0_IsValidBlockPointer(const void* pointer, int32_t size);
int QAV0_IsValidPointer(const void* pointer);

// Keeps the last maximum_length bytes of text when it is longer.
void QAV0_TruncateFromLeft(char* text, int current_length, int maximum_length);
// The position count UTF-8 characters into text (stops before invalid UTF-8 or at the
// end, with an error trace); null for a null or empty text.
char* QAV0_MoveStringPointerByChar(char* text, int count);
// strtok with one position per thread: tokenisations on different threads never
// disturb each other.
char* QAV0_strtok(char* text, const char* delimiters);
// Replaces every character other than letters, digits, '_', '*' and '-' by '_'.
void QAV0_SubValidNameCharacter(char* text);
// Dotted decimal text of count elements in new storage of 1024 bytes (free with
// QAV0_FreeStorage); elements that would pass 1,023 characters are left off.
char* QAV0_ConvertOIDtoString(const uint32_t* elements, int count);
