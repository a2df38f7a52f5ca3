// Security exits: installation checks of commands, resources, data and
// requests, configured by the setting QBS_SEC1. Each exit is an entry point of
// the installation's exit library "qbssecux.dll" or a program started with the
// request as its arguments (never through a command interpreter).
//
// QBS_SEC1 words: VALEXIT:name VALPGM:path DATAEXIT:name DATAPGM:path
// REQEXIT:name REQPGM:path ENCODEEXIT:name CLASS(caller:exit,...).
#pragma once

#include <cstdint>

extern "C" {

// Results of every check.
enum : int32_t {
  SEC1_ALLOWED = 0,
  SEC1_REFUSED = 1,  // invalid request or denied
  SEC1_FAILED = 8,   // no anchor, exit not usable or failing
  SEC1_OTHER = 11,   // any other answer of the exit
};

// Functions and operations of SEC1_Validate.
enum : int32_t {
  SEC1_COMMAND = 0,
  SEC1_RESOURCE = 1,
};

// One key of data and request validation.
struct SEC1_keyparm_t {
  const char* name;  // not terminated
  int32_t name_length;
  int32_t type;      // 0 text, 1 number
  const char* text;  // type 0, not terminated
  int32_t number;    // type 1
  int32_t text_length;
};

struct SEC1_keyparms_t {
  int32_t count;
  const SEC1_keyparm_t* entries;
};

// What the exit library's entry points look like (answers: 0 allow, 4 deny,
// 12 failure, anything else another refusal).
typedef int32_t (*SEC1_validation_exit_t)(int32_t function, int32_t operation, const char* user, const char* password,
                                          void* reserved1, const char* command, const char* resource_class,
                                          const char* resource, char* message, int32_t message_length,
                                          void* reserved2);
typedef int32_t (*SEC1_data_exit_t)(const char* user, const char* password, const char* application, const char* table,
                                    const SEC1_keyparms_t* keys, void* reserved);
// 0 when output (cleared, size bytes) holds the encoded password, terminated.
typedef int32_t (*SEC1_encode_exit_t)(const char* password, char* output, int32_t size);

int32_t SEC1_Validate(int32_t function, int32_t operation, const char* user, const char* password, void* reserved1,
                      const char* command, const char* resource_class, const char* resource, char* message,
                      int32_t message_length, void* reserved2);
int32_t SEC1_ValidateData(const char* user, const char* password, const char* application, const char* table,
                          const SEC1_keyparms_t* keys, void* reserved);
int32_t SEC1_ValidateRequest(const char* user, const char* password, const char* application, const char* table,
                             const SEC1_keyparms_t* keys, void* reserved);
// flags[0..2]: validation, request and data exit configured (1) or not (0).
int32_t SEC1_QueryInfo(int32_t* flags);

}  // extern "C"
