// archenumsets: lists the attribute groups of a product type through the history
// configuration tool.
#include "qcladmin/admin.h"
#include "qclcore/connection.h"

extern "C" __attribute__((visibility("default"))) int archenumsets(
    int argc, char** argv, char** request, const char* /*response*/, int /*status*/, int* /*phase*/,
    char* done, char* query, QCL_Connection* /*connection*/) {
  return qcladmin::RunNamedCommand("archenumsets", argc, argv, request, done, query);
}
