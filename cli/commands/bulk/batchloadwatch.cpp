// batchloadwatch: imports situations from the files of the bulk directory tree into the hub, by
// product type, by name, by a list file of names or all of them.
#include "qclbulk/import_run.h"
#include "qclcore/connection.h"

extern "C" __attribute__((visibility("default"))) int batchloadwatch(
    int argc, char** argv, char** request, const char* /*response*/, int /*status*/, int* state,
    char* processed, char* send, QCL_Connection* connection) {
  return qcl::bulk::RunImport(qcl::bulk::kSituationImport, argc, argv, request, state, processed,
                              send, connection);
}
