// The operations log: one fixed-width record per line in "<host>.LG0", the previous
// run's log kept as "<host>.LG1".
#include "qgn/oplog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core_internal.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qgn/framework.h"
#include "qgn/node.h"

extern "C" {
char* primary_logfile = nullptr;
int oplog_msg2_enabled = 1;
}

namespace {

int32_t g_once = 0;
BSS1_Lock g_lock{};
std::string* g_primary = nullptr;
std::string* g_secondary = nullptr;

int InsertRecord(const char* messageId, const char* text, const char* originator);

void CreateProbeLog() {
  RAS1_DECLARE("QGN");
  const char* setting = BSS1_GetEnv("VEXO_LOG_PATH", nullptr);
  std::string directory;
  if (setting == nullptr || setting[0] == '\0') {
    directory = "./";
    RAS1_TRACE(RAS1_DETAIL, "No path was specified in the \"%s\" environment variable, using \"%s\".\n",
               "VEXO_LOG_PATH", directory.c_str());
  } else {
    directory = setting;
    if (directory.back() != '/' && directory.back() != '\\') directory += '/';
    if (directory.size() > 223) {
      RAS1_TRACE(RAS1_ERROR, "The path name \"%s\" is too long.\nThe current path will be used.\n",
                 setting);
      directory = "./";
    }
  }
  char name[33] = {};
  DetermineLocalHost(name, sizeof(name));
  CreateLogName(name, static_cast<int>(strlen(name)));
  if (name[0] == '\0') {
    RAS1_TRACE(RAS1_ERROR, "Error occurred getting local hostname for log filename.\n");
    qgn_copy(name, sizeof(name), "probelog");
  }
  RAS1_TRACE(RAS1_DETAIL, "Using \"%s\" as log filename.\n", name);
  g_primary = new std::string(directory + name + ".LG0");
  g_secondary = new std::string(directory + name + ".LG1");
  if (g_primary->size() > 259) g_primary->resize(259);
  if (g_secondary->size() > 259) g_secondary->resize(259);
  primary_logfile = g_primary->data();
  RAS1_TRACE(RAS1_DETAIL, "Primary VEXO log filename is \"%s\".\n", g_primary->c_str());
  RAS1_TRACE(RAS1_DETAIL, "Secondary VEXO log filename is \"%s\".\n", g_secondary->c_str());
  FILE* existing = qfn::OpenRegularStream(*g_primary);
  if (existing != nullptr) {
    fclose(existing);
    remove(g_secondary->c_str());
    if (rename(g_primary->c_str(), g_secondary->c_str()) != 0)
      RAS1_TRACE(RAS1_ERROR, "Error renaming log file from %s to %s.\n", g_primary->c_str(),
                 g_secondary->c_str());
  }
}

void InitializeLogs(void*) {
  RAS1_DECLARE("QGN");
  const char* enable = BSS1_GetEnv("NOVEM_OPLOG_MSG2_ENABLE", "Y");
  oplog_msg2_enabled = enable != nullptr && enable[0] == 'N' ? 0 : 1;
  CreateProbeLog();
  BSS1_InitializeLock(&g_lock);
  if (InsertRecord("QGNLOG000", "New log file created.", "Vexo_create_probe_log()") != 0)
    RAS1_TRACE(RAS1_ERROR, "Error writing to new logfile %s.\n", g_primary->c_str());
}

int InsertRecord(const char* messageId, const char* text, const char* originator) {
  RAS1_DECLARE("QGN");
  BSS1_GetLock(&g_lock);
  BSS1_Time now{};
  BSS1_GetTime(&now);
  char stamp[17] = {};
  Novem_GenerateTimeStamp(stamp, 0);
  // Owner-only: the log records what commands ran and why they failed.
  const int fd = open(g_primary->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  FILE* file = fd >= 0 ? fdopen(fd, "a") : nullptr;
  if (file == nullptr) {
    if (fd >= 0) close(fd);
    RAS1_TRACE(RAS1_ERROR, "Error opening output file %s, status = %d.\n", g_primary->c_str(), errno);
    BSS1_ReleaseLock(&g_lock);
    return 1;
  }
  char record[VEXO_LOG_RECORD + 2];
  memset(record, ' ', VEXO_LOG_RECORD);
  memcpy(record, stamp, 13);
  char millis[4];
  snprintf(millis, sizeof(millis), "%03u", (now.nanoseconds / 1000000u) % 1000u);
  memcpy(record + 13, millis, 3);
  qgn_field(record + 16, 10, messageId);
  qgn_field(record + 26, 255, text);
  qgn_field(record + 281, 32, originator);
  record[VEXO_LOG_RECORD] = '\n';
  if (fwrite(record, 1, VEXO_LOG_RECORD + 1, file) != VEXO_LOG_RECORD + 1)
    RAS1_TRACE(RAS1_ERROR, "Error writing to file: %s.\n", g_primary->c_str());
  fclose(file);
  BSS1_ReleaseLock(&g_lock);
  return 0;
}

}  // namespace

void CreateLogName(char* name, int length) {
  RAS1_DECLARE("QGN");
  if (name == nullptr || length < 1) {
    RAS1_TRACE(RAS1_ERROR, "Input parms are invalid! Can't create log filename.\n");
    if (name != nullptr) name[0] = '\0';
    return;
  }
  if (length > 32) length = 32;
  int i = 0;
  for (; i < length && name[i] != '\0'; ++i)
    if (!isalnum(static_cast<unsigned char>(name[i]))) name[i] = '_';
  name[i] = '\0';
}

int Vexo_create_probe_log() {
  BSS1_InitializeOnce(&g_once, &InitializeLogs, nullptr, __FILE__, __LINE__);
  return 0;
}

int Vexo_insert_log(const char* messageId, const char* text, const char* originator) {
  Vexo_create_probe_log();
  return InsertRecord(messageId, text, originator);
}

const char* Vexo_secondary_logfile() {
  Vexo_create_probe_log();
  return g_secondary->c_str();
}
