// The link's step for one queued source, by the source's state: register, online, data,
// offline and unregister send their requests and move the source to its next state; the
// states that no step serves are traced and completed unchanged.
#pragma once

#include <cstdint>

struct DCHcomm;
struct ProcessEntry;
struct ApplicationEntry;
struct SourceEntry;

namespace xdpudp {

// What the link does with the source after its step.
enum class StepOutcome {
  kComplete,         // complete it and wake its owner
  kProcessAgain,     // run the step of its new state, without waking its owner
  kCompleteAndFree,  // a parked copy taken off the offline queue: complete, then free it
};

// The follow-ups a step remembers for the same source: the online step after the
// registration that its "application not found" asked for, and the row after the online
// step that a "synchronization required" asked for. They never carry over to the next
// source.
struct LinkFollowUps {
  bool onlineAfterRegister = false;
  bool dataAfterOnline = false;
};

// link is the link task's entry (its stop request sends offline requests at once).
StepOutcome RunLinkStep(DCHcomm* comm, ProcessEntry* link, SourceEntry* source,
                        LinkFollowUps& followUps);

// One registration covers the application: the source and every other source of it that
// awaits the registration take the state (the source alone when it has no application).
// A source already online (a registration tried again after a time-out, while a partner's
// source went online meanwhile) or in the middle of a request keeps its state, so that
// the registration does not take it offline behind its owner's back.
void SetApplicationState(ApplicationEntry* application, SourceEntry* source, int state);

// The pause after a successful dp_online, in milliseconds: 100 with the in-process
// collector; otherwise 250 for database, file, SNMP and API sources and 1000 for others.
int64_t OnlinePauseMs(int commType, char sourceType);

}  // namespace xdpudp
