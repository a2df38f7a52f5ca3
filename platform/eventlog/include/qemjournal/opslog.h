// The operations-log library: messages recorded by id and parameters in a
// file of the process, "<dir>/opslog-<pid>.log", where dir is the setting
// QUENDAL_OPSLOG_DIR (default $QUENDAL_HOME/logs).
#pragma once

#include <cstdint>

extern "C" {

// Opens the log for the mode; 0, or non-zero when the mode is empty or the
// file cannot be opened.
int32_t movantaOpsLogInit(const char* mode);
// Records one message. The parameters that follow the id are UTF-16 strings
// (const char16_t*), ended by a null pointer. 0, or non-zero when the log is
// not open.
int32_t movantaOpsLogMsg(const char* mode, int32_t severity, const char* resource_bundle, const char* message_id, ...);

}  // extern "C"
