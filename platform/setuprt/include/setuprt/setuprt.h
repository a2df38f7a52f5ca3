// The installer runtime's interface: its parameter record, which the caller fills before
// each run, and its two entry points, bound by name from the loaded library.
#pragma once

#include <cstdint>

extern "C" {

// Takes one text to log.
typedef void (*SETUPRT_LogFunction)(const char16_t* text);

// The record DllRunParms hands out; the fields the caller writes stand where the original
// layout's 32-bit offsets put them (8, 12, 20, 24, 28, 36, 44), the others are the library's.
struct SETUPRT_RunParms {
  uint32_t library0;
  uint32_t library4;
  SETUPRT_LogFunction logMessage;  // "setuprt.dll::LogMesg " and the text
  uint32_t mode;
  uint32_t library16;
  uint32_t optionA;
  uint32_t optionB;
  const char16_t* settingsFile;
  uint32_t library32;
  const char16_t* target;
  uint32_t library40;
  SETUPRT_LogFunction logLine;  // the text as a line of the caller's log
};

// The record, or null.
typedef SETUPRT_RunParms* (*SETUPRT_DllRunParms)(void);
// operation: 0 a run, 1 or 2 a removal (parameters null). 0 on success.
typedef int (*SETUPRT_DllRun)(const char16_t* component, const char16_t* target, int operation,
                              int reserved, const char16_t* parameters);

inline constexpr int SETUPRT_RUN = 0;
inline constexpr int SETUPRT_REMOVE = 1;
inline constexpr int SETUPRT_REMOVE_KEEP = 2;

}  // extern "C"
