// The process state (GlobalC started once) and each thread's locale object.
#pragma once

struct GCLocale;

namespace qlc {

// Makes sure the process state exists; GlobalC is started at the first call.
void ensureProcessState();

// 1 GlobalC initialised, -1 its start-up failed, 0 not started.
int processFlag();

// The calling thread's locale object slot (made at the thread's first call).
GCLocale* threadLocale();

// Makes the object the thread's locale, releasing the one it replaces.
void replaceThreadLocale(GCLocale* locale);

}  // namespace qlc
