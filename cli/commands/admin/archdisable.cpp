// archdisable: removes the history configuration of attribute groups through the history
// configuration tool.
#include "qcladmin/admin.h"
#include "qclcore/connection.h"

extern "C" __attribute__((visibility("default"))) int archdisable(
    int argc, char** argv, char** request, const char* /*response*/, int /*status*/, int* /*phase*/,
    char* done, char* query, QCL_Connection* /*connection*/) {
  return qcladmin::RunNamedCommand("archdisable", argc, argv, request, done, query);
}
