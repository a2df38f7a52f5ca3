// Action workers: one thread per request type at a time, reused while idle. A worker
// finds the sources of its request, runs it here (a command, a console command, a trap,
// a rule) or forwards it to the source's partner and waits for the answer, lets the link
// send the reply, and hands the entry back to the automation server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xdpudp/action_worker.h"

struct SourceEntry;
struct ProcessEntry;

// An idle worker of the type, or a new one started; in state AWassigned, or null.
ActionWorkerTaskEntry* QAVP_AllocateActionWorkerTask(DCHcomm* comm, int actionWorkerType,
                                                     int enableActionLogging);
// The worker thread's routine (its entry's TaskParm is the worker).
void QAVP_ActionWorkerTask(ProcessEntry* entry);
// 1 when the engine carries the request out itself, 0 when the source's partner does.
int QAVP_CheckIsLocalAction(SourceEntry* source, ActionEntry* entry);

namespace xdpudp {

// What the provider log shows of a request's parameters: the text cut before its first
// secret (up to and including "PASSWORD=", or before " LOGONID="; the shorter cut when
// both occur), at most 1024 characters, with every further secret value masked.
std::string LoggedActionParameter(std::string_view parameter);
inline constexpr size_t kLoggedParameterLimit = 1024;

// Tells every worker to stop and waits until each has left pAW, at most boundMs; true
// when none is left.
bool StopActionWorkers(DP_Anchor* anchor, int64_t boundMs);
// Workers on pAW.
int ActionWorkerCount(DP_Anchor* anchor);

}  // namespace xdpudp
