// The operations log: fixed-width text records of what an operator cares about.
#pragma once

#include <cstddef>

inline constexpr size_t VEXO_LOG_RECORD = 313;

extern "C" {
extern char* primary_logfile;
extern int oplog_msg2_enabled;
}

int Vexo_create_probe_log();
int Vexo_insert_log(const char* messageId, const char* text, const char* originator);
// Cleans a host name for use as a file name (letters and digits kept, others "_").
void CreateLogName(char* name, int length);
// The secondary file's path (the previous run's log).
const char* Vexo_secondary_logfile();
