// The agent-side deploy service: start-up, the task record that every deploy task takes,
// and the agent start and stop operations that command plug-ins call directly.
#pragma once

#include <cstdint>
#include <vector>

#include "qpl/string.h"

enum TASK_RC : int32_t {
  TASK_SUCCESS = 0,
  TASK_NO_COMMAND = 1001,
  TASK_NO_TRANSID = 1002,
  TASK_NO_PRODUCT = 1003,
  TASK_NO_CONTEXT = 1004,
  TASK_NO_TARGETMSN = 1005,
  TASK_NOT_SUPPORTED = 1006,
  TASK_NO_TRANSLATOR = 1007,
  TASK_TRANSLATOR_FAILED = 1008,
  TASK_TRANSLATOR_NOT_STARTED = 1009,
  TASK_NO_DEPOT = 1010,
  TASK_ZJ_NO_META_PATH = 1011,
  TASK_ZJ_NO_WORK_PATH = 1012,
  TASK_ZJ_NO_RB_PATH = 1013,
  TASK_ZJ_METAFILE_COPY_FAILED = 1014,
  TASK_ZJ_SCRIPT_COPY_FAILED = 1015,
  TASK_ZJ_IMPORT_FAILED = 1016,
  TASK_ZJ_DELETE_NOT_STARTED = 1017,
  TASK_ZJ_IMPORT_NOT_STARTED = 1018,
  TASK_ZJ_NOT_INSTALLED = 1019,
  TASK_ZJ_NO_CONFIG_FILE = 1020,
  TASK_ZJ_BAD_WORK_PATH = 1021,
  TASK_ZJ_GETDPTYPE_NOT_STARTED = 1022,
  TASK_ZJ_GETDPTYPE_FAILED = 1023,
  TASK_PROBE_FAILED = 1024,
  TASK_PROBE_NOT_STARTED = 1025,
  TASK_ZJ_START_FAILED = 1026,
  TASK_ZJ_STOP_FAILED = 1027,
  TASK_ZJ_STARTUP_PARMS_FAILED = 1028,
  TASK_NO_VERSION = 1029,
  TASK_INSTALL_NOT_STARTED = 1030,
  TASK_INSTALL_FAILED = 1031,
  TASK_UNINSTALL_NOT_STARTED = 1033,
  TASK_INSTALL_INFO = 1035,
};

inline constexpr uint32_t kRequestRowSize = 4196;
inline constexpr uint32_t kStatusRowSize = 504;

class TaskQueueElem {
 public:
  TaskQueueElem();
  TaskQueueElem(QPL::String originNode, QPL::String transId, QPL::String command,
                QPL::String product, QPL::String context, QPL::String optional,
                QPL::String zjConfig, QPL::String zjScript, QPL::String version,
                QPL::String targetMsn);
  TaskQueueElem(const TaskQueueElem& other);
  TaskQueueElem& operator=(const TaskQueueElem& other);
  ~TaskQueueElem();

  QPL::String getOriginNode() const { return ORIGINNODE; }
  QPL::String getTransId() const { return TRANSID; }
  QPL::String getCommand() const { return COMMAND; }
  QPL::String getProduct() const { return PRODUCT; }
  QPL::String getContext() const { return CONTEXT; }
  QPL::String getOptional() const { return OPTIONAL; }
  QPL::String getZjConfig() const { return ZJCONFIG; }
  QPL::String getZjScript() const { return ZJSCRIPT; }
  QPL::String getVersion() const { return VERSION; }
  QPL::String getTargetMsn() const { return TARGETMSN; }
  QPL::String getRetMsgId() const { return RETMSGID; }
  QPL::String getRetMsgParm() const { return RETMSGPARM; }

  void setOriginNode(QPL::String value) { ORIGINNODE = value; }
  void setTransId(QPL::String value) { TRANSID = value; }
  void setCommand(QPL::String value) { COMMAND = value; }
  void setProduct(QPL::String value) { PRODUCT = value; }
  void setContext(QPL::String value) { CONTEXT = value; }
  void setOptional(QPL::String value) { OPTIONAL = value; }
  void setZjConfig(QPL::String value) { ZJCONFIG = value; }
  void setZjScript(QPL::String value) { ZJSCRIPT = value; }
  void setVersion(QPL::String value) { VERSION = value; }
  void setTargetMsn(QPL::String value) { TARGETMSN = value; }
  void setRetMsgId(QPL::String value) { RETMSGID = value; }
  void setRetMsgParm(QPL::String value) { RETMSGPARM = value; }

  // Writes every column of the record's request-table row.
  void ReturnStatus(TASK_RC code);
  // Builds one status-table row and offers it to the table's event requests.
  void returnAsyncStatus(TASK_RC code);
  // Copies the request-table row into a buffer of kRequestRowSize bytes.
  void getRequestRow(char* row) const;
  // The status-table row returnAsyncStatus posts (kStatusRowSize bytes).
  void BuildStatusRow(char* row, TASK_RC code) const;

 private:
  QPL::String ORIGINNODE, TRANSID, COMMAND, PRODUCT, CONTEXT, OPTIONAL, ZJCONFIG, ZJSCRIPT, VERSION,
      TARGETMSN, RETMSGID, RETMSGPARM;
  char requestRow_[kRequestRowSize];
};

// Writes the value into a fixed-width column: blank-padded, never zero-terminated, cut
// (with an error trace) when longer. A secret column shows only its length in the trace.
void SetValueAndPad(char* destination, int width, const char* value, bool secret = false);

QPL::String getMsgId(TASK_RC code);
bool getDirFromPath(const QPL::String& path, QPL::String& directory);
QPL::String getFilenameFromPath(const QPL::String& path);
void removeChar(QPL::String& text, char16_t character);

TASK_RC launchProbe(const QPL::String& product, const QPL::String& instance, TaskQueueElem* task);
TASK_RC haltProbe(const QPL::String& product, const QPL::String& instance, TaskQueueElem* task);
TASK_RC relaunchProbe(const QPL::String& product, const QPL::String& instance, TaskQueueElem* task);

// INSTALL and UNINSTALL. The command template's tokens: "|DEPLOYDIR|" (the depot, the
// product and, except for "mx", the version), "|QUENDALHOME|" and "|DEPOTDIR|".
QPL::String replaceTokens(const QPL::String& command, const QPL::String& product,
                          const QPL::String& version);
TASK_RC install(TaskQueueElem* task);
TASK_RC uninstall(TaskQueueElem* task);
// Appends the names of the installer's *.log files.
void findLogFiles(std::vector<QPL::String>& logs);
// The outcome the installer's logs that are not in before tell.
TASK_RC checkInstallSuccess(TaskQueueElem* task, const QPL::String& command,
                            const std::vector<QPL::String>& before);
// Writes the install-only script into the depot and makes the command run through it.
void setupForRestart(QPL::String& command, TaskQueueElem* task);

extern "C" {
const char* Initialize_Quendal_Home();
void Initialize_Mgmt_Functions();
}

// Test hook: shortens the pause after each start or stop command (10 s), before the read
// of an install's recorded exit code (10 s) and before a restarting install reports (5 s).
// Not a setting: hosts keep the pauses.
void SetDeployWaitsForTest(int probePauseMs, int completeInstallPauseMs,
                           int restartReportPauseMs = 0);
