// dropmember: deletes a user through the user administration tool.
#include "qcladmin/admin.h"
#include "qclcore/connection.h"

extern "C" __attribute__((visibility("default"))) int dropmember(
    int argc, char** argv, char** request, const char* /*response*/, int /*status*/, int* /*phase*/,
    char* done, char* query, QCL_Connection* /*connection*/) {
  return qcladmin::RunNamedCommand("dropmember", argc, argv, request, done, query);
}
