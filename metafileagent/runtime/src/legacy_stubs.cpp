// Operations of the older engine build kept by name: a trace line and a fixed result.
#include "xdpudp/legacy_stubs.h"

#include "qfn/ras1.h"
#include "xdpudp/anchor.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB stubs_trace = {"legacy_stubs", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// Written whatever trace classes are on: someone reached an operation this engine lacks.
void Attempted(const char* what) {
  RAS1_Printf(&stubs_trace, __LINE__,
              "Someone is attempting to %s... not supported with duvez uvudavi.", what);
}

void GiveUpEntry(ProcessEntry* entry) {
  if (entry != nullptr) QAVP_ReleaseProcessResources(entry->pDPAB, entry);
}

}  // namespace

int QAVP_GenerateMetaFile(DP_Anchor* /*anchor*/, SourceEntry* /*source*/) {
  Attempted("generate a ODBC MetaFile");
  return -1;
}

int QAVP_UnpackMetafileToText(DP_Anchor* /*anchor*/, const char* /*metafileName*/) {
  Attempted("unpack a Metafile");
  return -1;
}

int QAVP_ValidateMetaFile(DP_Anchor* /*anchor*/, const char* /*metafileName*/) {
  Attempted("Validate MetaFiles");
  return -1;
}

int QAVP_ConstructDPregisterBuffer(DP_Anchor* /*anchor*/, ApplicationEntry* /*application*/) {
  Attempted("Construct a DP register buffer");
  return -1;
}

int QAVP_GetApplNameFromMetafile(DP_Anchor* /*anchor*/, const char* /*metafileName*/,
                                 char* /*name*/) {
  Attempted("Get an Application Name from a Metafile on the harddrive");
  return -1;
}

void QAVP_ReportDataModel(DP_Anchor* /*anchor*/) {
  Attempted("generate a MetaFile Validation Report");
}

void QAVP_ODBCserverStub(ProcessEntry* entry) { GiveUpEntry(entry); }
