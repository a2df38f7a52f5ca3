// batchdumpplan: exports policies from the hub into the bulk directory tree, one file each, by
// product type, by name, by a list file of names or all of them.
#include "qclbulk/export_run.h"
#include "qclcore/connection.h"

extern "C" __attribute__((visibility("default"))) int batchdumpplan(
    int argc, char** argv, char** request, const char* /*response*/, int /*status*/, int* state,
    char* processed, char* send, QCL_Connection* connection) {
  return qcl::bulk::RunExport(qcl::bulk::kPolicyExport, argc, argv, request, state, processed, send,
                              connection);
}
