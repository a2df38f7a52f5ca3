// Test controls of the fake metafile engine.
//
// The fake engine stands in for the engine library that the log monitor loads at run time.
// It is built as one core library (libfake_log_engine.so) that holds the engine's
// process-wide state and these controls, and several thin engine libraries that export the
// five QAVP_* entries and forward them to the core:
//
//   libabcudp.so  libxdpudp.so  libkxdudp.so   all five entries
//   libnosudp.so                               no QAVP_StopCommonProvider
//
// All of them lie in one directory, which tests receive as the compile definition
// LOG_MONITOR_FAKE_ENGINE_DIR (use it as QUENDAL_LIB_DIR). Every engine library of a
// process shares the core's state, as the log monitor shares one provider handle.
//
// In-process tests link the core (CMake: log_monitor_use_fake_engine(<target>)) and call
// the controls below directly; the engine library that the log monitor loads resolves to
// the same core. The callbacks run on the engine's own thread; FakeEngine_SendRow and
// FakeEngine_SendStatus return after the callback has returned.
//
// Out-of-process control (a test driving the engine inside another program): when the
// environment variable FAKE_ENGINE_CONTROL names a path at the first engine call, the core
// listens there on a UNIX stream socket (mode 0600). Each request is one line of
// tab-separated fields; each gets one reply line, "ok <number>" or "error <reason>":
//
//   row<TAB>app<TAB>table<TAB>source<TAB>description[<TAB>name=value]...
//       a data callback; a pair written without "=" has a null value  -> ok 0
//   status<TAB>app<TAB>table<TAB>source<TAB>0|1
//       a status callback                                            -> ok 0
//   count<TAB>entry name      FakeEngine_CallCount of that entry     -> ok <calls>
//   loads                     FakeEngine_LoadCount                   -> ok <texts>
//
// A row or status reply comes after the callback has returned. fake_engine_remote.h is the
// test's side.
#pragma once

#include "gnxhost_logmonitor/log_monitor_engine.h"

#ifdef __cplusplus
#include <string>
#endif

extern "C" {

// Back to the state of a fresh process: no provider, no callbacks, no texts, no counts,
// no pending failures. Call it while no callback runs.
void FakeEngine_Reset(void);

// Successful QAVP_StartCommonProvider and QAVP_StopCommonProvider calls.
int FakeEngine_StartCount(void);
int FakeEngine_StopCount(void);
// Texts recorded by successful QAVP_LoadMetafile calls.
int FakeEngine_LoadCount(void);
// Calls of the named QAVP_* entry, failed ones included; -1 for an unknown name.
int FakeEngine_CallCount(const char* entry);

// The text of the index-th successful load (0 is the first, -1 the latest) copied into
// buffer (always terminated when size > 0). Returns the text's full length, or -1 when
// there is no such load.
int FakeEngine_Mdl(int index, char* buffer, int size);
// The engine library ("abcudp", ...) through which the latest entry call came, as for
// FakeEngine_Mdl; -1 before any call.
int FakeEngine_LastLibrary(char* buffer, int size);

// The next call of the named entry returns result without doing anything. Returns 0, or
// -1 for an unknown entry name.
int FakeEngine_FailNext(const char* entry, int result);

// Calls the data callback of the FILE provider on the engine's thread and waits for it.
// 0 once delivered; -1 when no FILE provider is started or no data callback is registered;
// -2 when count is negative or above the engine's 127 pairs.
int FakeEngine_SendRow(const char* application, const char* table, const char* source,
                       const char* description, const QAVP_AttributePair* pairs, int count);
// One row of FakeEngine_SendRows.
struct FakeEngine_Row {
  const char* source;
  const char* description;
  const QAVP_AttributePair* pairs;
  int count;
};
// Calls the data callback once for each row in turn, all in one turn of the engine thread
// (as the engine reports the records of a stretch of a log), and waits for the last. 0,
// -1 or -2 (for any row) as above; with -2 no row is sent.
int FakeEngine_SendRows(const char* application, const char* table, const FakeEngine_Row* rows,
                        int count);
// Calls the status callback likewise (status 1 online, 0 offline); 0 or -1 as above.
int FakeEngine_SendStatus(const char* application, const char* table, const char* source,
                          int status);

}  // extern "C"

#ifdef __cplusplus
namespace fake_engine {

// The text of a load as a string ("" when there is none).
inline std::string Mdl(int index = -1) {
  int length = FakeEngine_Mdl(index, nullptr, 0);
  if (length < 0) return "";
  std::string text(static_cast<size_t>(length) + 1, '\0');
  FakeEngine_Mdl(index, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

inline std::string LastLibrary() {
  char name[64] = "";
  FakeEngine_LastLibrary(name, sizeof name);
  return name;
}

}  // namespace fake_engine
#endif
