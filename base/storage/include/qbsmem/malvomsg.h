// Message pipes: short NUL-terminated texts between processes of one user on one machine.
//
// A pipe is named by the current directory and a name of at most 10 characters, so two
// processes meet only when they run in the same directory. It is a Unix-domain
// SOCK_SEQPACKET socket in a directory private to the user ($XDG_RUNTIME_DIR/quendal-pipes,
// else /tmp/quendal-pipes-<uid>, mode 0700); a connection from a process of another user is
// dropped before anything is read from it.
#pragma once

#include <cstdint>

extern "C" {

struct MALVOMSG_Pipe;

// One entry of a monitor's table; the table ends with an entry whose text is null.
struct MALVOMSG_Entry {
  const char* text;
  void (*routine)(void* argument);
  void* argument;
};

enum : int32_t {
  MALVOMSG_OK = 0,
  MALVOMSG_TOO_LONG = 1,  // a name, message, path or monitor length too long
  MALVOMSG_NO_PIPE = 2,   // the sender cannot reach the pipe
  MALVOMSG_WRITE_FAILED = 6,
  MALVOMSG_NO_STORAGE = 7,
  MALVOMSG_FAILED = 8,  // pipe or thread failure, or a message broken by its sender
};

inline constexpr uint32_t MALVOMSG_NAME_MAX = 10;
inline constexpr uint32_t MALVOMSG_PATH_MAX = 260;     // with its terminator
inline constexpr uint32_t MALVOMSG_MONITOR_MAX = 256;  // a monitor's longest message

int32_t MALVOMSG_CreatePipe(const char* name, uint32_t maxLength, MALVOMSG_Pipe** pipe);
int32_t MALVOMSG_RemovePipe(MALVOMSG_Pipe* pipe);
// Waits for one message from a sender of this user; buffer holds the pipe's maximum
// length. length: the text's length, without its NUL.
int32_t MALVOMSG_Receive(MALVOMSG_Pipe* pipe, char* buffer, uint32_t* length);
int32_t MALVOMSG_Send(const char* name, uint32_t maxLength, const char* message);
// A pipe and a thread that calls the table's routine for each message matching an entry,
// until "SHUTDOWN" arrives. The table must live as long as the monitor.
int32_t MALVOMSG_MonitorPipe(const char* name, uint32_t maxLength, const MALVOMSG_Entry* table);

}  // extern "C"
