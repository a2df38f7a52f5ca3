// The metafile server of the newer build: the task and its routines only trace that no
// metafile server is supported. The older build has its own in place of this file.
#include "qfn/ras1.h"
#include "xdpudp/anchor.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB metaserver_stubs_trace = {"metafile_server_stubs", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

void Attempted(const char* what) {
  RAS1_Printf(&metaserver_stubs_trace, __LINE__,
              "Someone is attempting to %s... not supported with duvez uvudavi.", what);
}

void GiveUpEntry(ProcessEntry* entry) {
  if (entry != nullptr) QAVP_ReleaseProcessResources(entry->pDPAB, entry);
}

}  // namespace

// Kept by name; each gives up its process entry, so that a provider's task count stays
// right should one be started.
void QAVP_MetaServerSockServerRoutine(ProcessEntry* entry) {
  Attempted("start a MetaFile Server");
  GiveUpEntry(entry);
}

void QAVP_MetaServerRPCServerRoutine(ProcessEntry* entry) {
  Attempted("start a MetaFile RPC Server");
  GiveUpEntry(entry);
}

void QAVP_MetaServerSockClientRoutine(ProcessEntry* entry) {
  Attempted("start a MetaFile Server client");
  GiveUpEntry(entry);
}

void QAVP_MetaServerRPCClientRoutine(ProcessEntry* entry) {
  Attempted("start a MetaFile Server RPC client");
  GiveUpEntry(entry);
}

void QAVP_MetaServerTask(ProcessEntry* entry) {
  Attempted("start a MetaFile Server Task");
  // The creator waits for this answer; without it the provider's start would hang.
  qth::pthread_mutex_lock(&entry->TaskMutex);
  entry->ThreadControl = 1;
  qth::pthread_cond_signal(&entry->TaskCondition);
  qth::pthread_mutex_unlock(&entry->TaskMutex);
}
