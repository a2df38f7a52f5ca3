// The Windows thread locale, as a per-thread Windows locale id.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero when the id was taken; 0 for an id that names no locale (0).
int SetThreadLocale(uint32_t windowsLocaleId);
// The calling thread's Windows locale id; 0x0409 until one is set.
uint32_t GetThreadLocale(void);

#ifdef __cplusplus
}
#endif
