// One run of an export command (batchdumpwatch, batchdumpplan): the log-in and options,
// the base directory, the selection of objects, one file per object, the final message.
#pragma once

#include "qclbulk/bulk_format.h"
#include "qclcore/connection.h"

namespace qcl::bulk {

// What the two commands differ in.
struct ExportKind {
  ObjectKind kind;
  const char* command;       // also the validation file's command
  const char* catalogue;     // "qcl<command>Err.xml"
  const char* listField;     // the validation pattern of a list file's names
  const char* selection;     // the description columns' SELECT, without WHERE
  const char* affinities;    // the affinity collection
  const char* nameWhere;     // before the first name condition
  const char* nameColumn;    // "(SITNAME = " ...
  const char* affinityTail;  // after a selection per affinity
  int columns;
  const char* notFound;     // a name with no row
  const char* noneForType;  // a type with no rows
};

extern const ExportKind kSituationExport;
// A policy's activity rows, followed by the name as a literal.
inline constexpr const char* kActivitySelection =
    "SELECT PCYNAME,ACTINFO,ACTINFO2,ACTNAME,ATTRIBUTES,AUTOSOPT,CCTKEY,CMD,LOCFLAG,PREDSPECS,"
    "SOURCE,TYPESTR,LSTDATE,NOCOL,NOCOL1,RESERVED FROM Y7SRV.TACTYPCY WHERE PCYNAME= ";
extern const ExportKind kPolicyExport;

// The step function's work: every statement sent through issueSoapRequest, the final
// message request in *request, *processed 'Y' and *send 'N'. Returns the result code.
int RunExport(const ExportKind& kind, int argc, char** argv, char** request, int* sent,
              char* processed, char* send, const QCL_Connection* connection);

}  // namespace qcl::bulk
