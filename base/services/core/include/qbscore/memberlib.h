// Member libraries: a named set of text files (members) gathered from up to
// three directories, listed in name order and read line by line.
#pragma once
#include <cstdint>
#include <ctime>

struct qbs_library_t;
struct qbs_member_seq_t;
struct qbs_member_file_t;

// Record buffer descriptor of qbsqprdf.
struct qbs_record_t {
  char* buffer;
  int16_t length;    // buffer length
  int16_t returned;  // length handed back
};

enum QbsMemberStatus : uint32_t {
  QBSQP_OK = 0,
  QBSQP_BAD_ARGUMENT = 1,
  QBSQP_BAD_HANDLE = 2,
  QBSQP_NOT_FOUND = 5,
  QBSQP_CUT = 7,
  QBSQP_SYSTEM = 8,
  QBSQP_NO_MEMBER = 11,
};

uint32_t qbsqpopd(const char* name, int access, qbs_library_t** library);
uint32_t qbsqprdd(qbs_library_t* library, char* name /*256*/, qbs_member_seq_t** sequence);
uint32_t qbsqpqdr(qbs_member_seq_t* sequence, char* name /*256*/, char* directory /*260*/, char* drive /*2*/);
uint32_t qbsqpopf(qbs_member_seq_t* sequence, const char* member, qbs_member_file_t** file);
uint32_t qbsqprdf(qbs_member_file_t* file, qbs_record_t* record);
uint32_t qbsqpclf(qbs_member_file_t* file);
uint32_t qbsqpcld(qbs_library_t* library);

// Wrappers of the C library's time conversions; results live in the C
// library's storage.
struct tm* qbsreltm(const time_t* value);
struct tm* qbsregtm(const time_t* value);
char* qbsrectm(const time_t* value);
char* qbsreatm(const struct tm* value);
