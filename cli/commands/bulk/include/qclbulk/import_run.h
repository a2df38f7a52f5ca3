// One run of an import command (batchloadwatch, batchloadplan): the log-in and options,
// the base directory, the files chosen, each file's object put into the hub (asking before
// an existing one is replaced), the final message.
#pragma once

#include "qclbulk/bulk_format.h"
#include "qclcore/connection.h"

namespace qcl::bulk {

// What the two commands differ in.
struct ImportKind {
  ObjectKind kind;
  const char* command;    // also the validation file's command
  const char* catalogue;  // "qcl<command>Err.xml"
  const char* word;       // "situation" or "policy" in the error entries
  const char* traceHeader;
};

extern const ImportKind kSituationImport;
extern const ImportKind kPolicyImport;

// The step function's work: every statement sent through issueSoapRequest, the final
// message request in *request, *processed 'Y' and *send 'N'. Returns the result code.
int RunImport(const ImportKind& kind, int argc, char** argv, char** request, int* sent,
              char* processed, char* send, const QCL_Connection* connection);

}  // namespace qcl::bulk
