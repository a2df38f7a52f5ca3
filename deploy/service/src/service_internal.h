// What the deploy service's parts share inside the library.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qgn/builtin_table.h"
#include "qpl/deploy_service.h"
#include "qpl/hash_maps.h"
#include "qpl/string.h"

namespace qpl_service {

inline std::string Narrow(const QPL::String& text) {
  return static_cast<const char*>(text.c_str());
}

using Column = BuiltinColumn;

// QPL.QNHREQT, 13 columns, 4196 bytes a row; RETVAL is the only integer column.
inline constexpr Column kRequestColumns[] = {
    {"originnode", "ORIGINNODE", 0, 64, IntfChar},
    {"transid", "TRANSID", 64, 84, IntfChar},
    {"command", "COMMAND", 148, 16, IntfChar},
    {"product", "PRODUCT", 164, 32, IntfChar},
    {"context", "CONTEXT", 196, 3072, IntfChar, true},
    {"optional", "OPTIONAL", 3268, 32, IntfChar},
    {"zjconfig", "ZJCONFIG", 3300, 32, IntfChar},
    {"zjscript", "ZJSCRIPT", 3332, 512, IntfChar},
    {"retval", "RETVAL", 3844, 4, IntfLong},
    {"version", "VERSION", 3848, 12, IntfChar},
    {"retmsgid", "RETMSGID", 3860, 16, IntfChar},
    {"retmsgparm", "RETMSGPARM", 3876, 256, IntfChar, true},
    {"targetmsn", "TARGETMSN", 4132, 64, IntfChar}};

// QPL.QNHDYST, 7 columns, 504 bytes a row.
inline constexpr Column kStatusColumns[] = {{"originnode", "ORIGINNODE", 0, 64, IntfChar},
                                            {"transid", "TRANSID", 64, 84, IntfChar},
                                            {"command", "COMMAND", 148, 16, IntfChar},
                                            {"retval", "RETVAL", 164, 4, IntfLong},
                                            {"retmsgid", "RETMSGID", 168, 16, IntfChar},
                                            {"retmsgparm", "RETMSGPARM", 184, 256, IntfChar, true},
                                            {"targetmsn", "TARGETMSN", 440, 64, IntfChar}};

// What a trace shows of a text that may carry configuration streams with passwords.
std::string ShownSecret(const std::string& text);

// ---- Request values that reach paths and command lines ----
bool IsProductCode(const std::string& product);  // two letters or digits, any case
bool IsVersionText(const std::string& version);  // 1 to 12 of [A-Za-z0-9._-]

// ---- The recorded exit code of an install after a restart ----
struct InstallResult {
  TASK_RC code;
  std::string parameter;  // RETMSGPARM when code is not 0
};
// From the file's content (null: it could not be read) and its path.
InstallResult ReadInstallResult(const char* content, const std::string& path);

// ---- Depot ----
// The service's depot: only MOVANTADEPLOY_AGENTDEPOT, never the installation home, a
// directory above it, or one inside its agent or installer directories. Ends with "/".
bool ServiceDepot(const char* home, std::string& depot);
// Whether the depot may be used now: a directory of this process's user (or root's) that
// neither group nor others may write. A refusal is traced.
bool DepotIsTrusted(const std::string& depot);

// ---- Task manager ----
void qpl_task_mgr_init();
bool TaskManagerStarted();
const std::string& AgentDepot();
std::vector<QPL::String> getSupportedTasks();
bool isSupportedTask(QPL::String command);
void queueTask(TaskQueueElem task);

// ---- Dispatch ----
TASK_RC runTask(TaskQueueElem* task);
TASK_RC processAsyncTask(TaskQueueElem* task);
TASK_RC completeInstallAfterRestart(TaskQueueElem* task);

// ---- Pauses (test hook) ----
int ProbePauseMs();
int CompleteInstallPauseMs();
int RestartReportPauseMs();

// ---- Install and uninstall ----
// A command text as traces and RETMSGPARM show it: secret NAME=value entries masked.
std::string MaskedCommand(const std::string& command);
// The text after an installer log's first "RC_INFO:", blanks around it removed; "" when
// the log has none.
std::string ReadRcInfo(const std::string& content);
// The install-only script for a depot (ending in "/") and product: runs its arguments,
// records their exit code in rc.txt, removes the unpacked bundles and itself. It opens no
// file: its standard streams are the outcome files below.
std::string InstallScript(const std::string& depot, const std::string& product);

// The outcome files of a restarting install in the depot, made anew by the service (any
// earlier rc.txt removed): the pending exit-code file, stdout.txt and stderr.txt, owner-only,
// created exclusively and never through a link. Closed when the object goes.
class OutcomeFiles {
 public:
  explicit OutcomeFiles(const std::string& depot);
  OutcomeFiles(const OutcomeFiles&) = delete;
  OutcomeFiles& operator=(const OutcomeFiles&) = delete;
  ~OutcomeFiles();
  bool ok() const;
  int exitCode() const { return fds_[0]; }
  int output() const { return fds_[1]; }
  int errors() const { return fds_[2]; }

 private:
  int fds_[3] = {-1, -1, -1};
};

// Runs an installer command; true once it was started and waited for.
bool RunInstaller(const QPL::String& command, int& exitCode);
// Runs the install-only script command with the outcome files as its standard streams.
bool RunInstallScript(const QPL::String& command, int& exitCode);

// ---- Tables ----
uint32_t registerRequestTable();
uint32_t registerStatusTable();
uint32_t registerInventoryTable();

// ---- The inventory program's output ----
struct InventoryProduct {
  std::string product, description, platform, version, release;
};
// The distinct product lines after the header, the version rule applied.
std::vector<InventoryProduct> ReadInventory(const std::string& output);
int StatusEventArrived(char* rows, int count);

// The installation home as start-up read it (null when unset).
const char* InstallationHome();
// <home>/MUDARN6, native, where every agent's programs and files are.
std::string AgentsDirectory();

// ---- Command lines run without a command interpreter ----
// The value as one word of a command line: unchanged when it is plain, else in double
// quotation marks with what would end or change the word escaped.
std::string CommandArgument(const std::string& value);

// ---- Files of NAME=value lines ----
// The whole file; empty when it is empty or cannot be read (readable tells which).
std::string ReadWholeFile(const std::string& path, bool* readable);
// The lines between line feeds; a run of line feeds is one separator.
std::vector<std::string> LinesOf(const std::string& content);
// The settings in file order: lines trimmed, comments and lines without a name or a value
// passed over.
std::vector<std::pair<std::string, std::string>> ReadKeyValueLines(const std::string& content,
                                                                   char comment);
// The metafile agent's environment file with its startup provider list set: each line
// naming QAVA_STARTUP_DP replaced, or the setting added when none does.
std::string RewriteStartupParms(const std::string& content, const std::string& list);

}  // namespace qpl_service

// ---- Product and translator lookups ----
QPL::String getProductArch(const QPL::String& product);
QPL::String getProductArchDir(const QPL::String& architecture, const QPL::String& product);
bool getTwoWayTranslator(QPL::String& translator);

// ---- Configuration tasks through the translator ----
TASK_RC setConfig(TaskQueueElem* task);
TASK_RC removeInstance(TaskQueueElem* task);
TASK_RC getConfig(TaskQueueElem* task);
QPL::String getInstanceName(const QPL::String& product, const QPL::String& msn);
QPL::StrStrMap populateHashMapFromFile(const QPL::String& path, char comment);

// ---- The metafile agent ----
QPL::String getZjInstanceName(const QPL::String& msn);
QPL::String getZjConfigFileName(const QPL::String& instance);
bool changeZjStartupParms(QPL::String file, QPL::String list, QPL::String instance);
TASK_RC setZjconfig(TaskQueueElem* task);
