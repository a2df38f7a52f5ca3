// archenable: configures history collection for attribute groups through the history
// configuration tool.
#include "qcladmin/admin.h"
#include "qclcore/connection.h"

extern "C" __attribute__((visibility("default"))) int archenable(
    int argc, char** argv, char** request, const char* /*response*/, int /*status*/, int* /*phase*/,
    char* done, char* query, QCL_Connection* /*connection*/) {
  return qcladmin::RunNamedCommand("archenable", argc, argv, request, done, query);
}
