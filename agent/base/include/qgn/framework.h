// Framework set-up and the small services the whole framework shares: time stamps,
// the time-zone offset, broken-down time, blank trimming, tokens, case and code pages.
#pragma once

#include <cstdint>
#include <ctime>

class MemPool;

// ---- Set-up ---------------------------------------------------------------------------

// Registers the console command, merges the environment and sets the framework up;
// runs once per process.
void Novem_InitializeFrameworkOnlyOnce();
// The set-up itself (time zone, dump settings, memory pools, code page); runs once.
void Novem_InitializeFramework();
// Makes sure the set-up has run (what the first lock or list does).
void Novem_EnsureFramework();
// Copies the environment of the base library's older runtime module into ours.
void MergeVC40Runtime();
// The hook the diagnostic console installs to register its command (null: none).
void Novem_SetConsoleRegistration(void (*registration)());

// Row-dump settings.
int Novem_DumpData();
int Novem_DumpMaxRows();

// The framework's memory pools (valid once the set-up has run).
MemPool* Novem_LockPool();
MemPool* Novem_TimerElementPool();
MemPool* Novem_ListElementPool();

// ---- Time -----------------------------------------------------------------------------

// Seconds to add to local time to get UTC (positive west of Greenwich), daylight saving
// included; computed for the given time.
void Novem_SetTimeZoneOffset(time_t* now);
// The offset, recomputed first when the daily check time has passed.
int32_t Novem_GetTimeZoneOffset();
// When the offset is recomputed next, and whether daylight saving was in effect.
time_t Novem_GetTimeCheck();
int Novem_GetDaylightState();

// The 16-character stamp "CYYMMDDhhmmss000" of local time, milliseconds before now;
// buffer holds 17 characters. Returns 16.
int Novem_GenerateTimeStamp(char* buffer, int milliseconds);
// The same stamp for a given time (local time).
int Novem_FormatTimeStamp(time_t when, char* buffer);

struct tm* QGN_localtime(time_t* when, struct tm* result);
struct tm* QGN_gmtime(time_t* when, struct tm* result);
char* QGN_asctime(struct tm* broken, char* buffer);
char* QGN_ctime(time_t* when, char* buffer);

// ---- Text -----------------------------------------------------------------------------

char* Novem_CopyUnpad(char* target, char* source, int length);
char* Novem_GetToken(char* target, char* source, const char* delimiters);
char* Novem_NextTokenFromOption(char* target, char* position, const char* delimiters);
char* Novem_ConvertToLower(char* text);
char* Novem_ConvertToUpper(char* text);
int Novem_CaseCompare(const char* a, const char* b);

// ---- Code pages -----------------------------------------------------------------------

int Novem_GetDefaultCodePage();
int Novem_GetDefaultLanguage();
int Novem_CheckSystemCommandCodepage(int codePage, int language);
